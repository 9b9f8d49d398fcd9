#include <cstdio>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

int run_file_mode(const char* const argv[]) {
  if (!store_name(input_name, argv[2])) return kExitFailed;
  make_output_name(input_name);
  std::printf(kInputNameLine, input_name);
  std::printf(kOutputNameLine, output_name);

  // The numbers are checked before the file is opened: a typing error is reported
  // first, whatever the file holds.
  CropRect rect;
  if (!parse_crop_rect(argv + 3, &rect)) return kExitFailed;
  if (load_bitmap(input_name) != LoadResult::kOk) return kExitFailed;

  // Printed before the fit check, so that a rectangle that sticks out can be compared
  // with the picture's size.
  std::printf(kInputWidthLine, input_width());
  std::printf(kInputHeightLine, input_height());
  std::printf(kOutputWidthLine, rect.XS);
  std::printf(kOutputHeightLine, rect.YS);

  if (check_fit(rect) != FitResult::kOk) return kExitFailed;
  if (!crop_bitmap(input_name, output_name, rect)) return kExitFailed;
  return kExitOk;
}
