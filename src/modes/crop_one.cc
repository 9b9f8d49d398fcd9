#include <cstdio>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

bool crop_one(const Name& input, const CropRect& rect, SizeLines sizes, const FileId* list) {
  Picture picture;
  bool ok = load_bitmap(input, &picture) == LoadResult::kOk;
  if (ok && sizes == SizeLines::kPrint) {
    // Printed before the fit check, so that a rectangle that sticks out can be compared
    // with the picture's size.
    std::printf(kInputWidthLine, input_width(picture));
    std::printf(kInputHeightLine, input_height(picture));
    std::printf(kOutputWidthLine, rect.XS);
    std::printf(kOutputHeightLine, rect.YS);
  }
  ok = ok && check_fit(picture, rect) == FitResult::kOk;
  if (ok) {
    // From the name as it opened: on Windows one that opened only as UTF-8 loses its
    // whole last character.
    Name output;
    make_output_name(picture.name, &output);
    ok = crop_bitmap(picture, output, rect, list);
  }
  close_bitmap(&picture);
  return ok;
}
