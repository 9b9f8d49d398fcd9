#include <cstdio>

#include "bitmap/bitmap.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "output/output.h"

// Prints the picture's size and the rectangle's, before the fit check, so that a
// rectangle that sticks out can be compared with the picture.
static void print_sizes(const Picture& picture, const CropRect& rect) {
  const PictureSize size = picture_size(picture.kind);
  print_number_line(kInputWidthLine, size.width);
  print_number_line(kInputHeightLine, size.height);
  print_number_line(kOutputWidthLine, rect.XS);
  print_number_line(kOutputHeightLine, rect.YS);
}

// Cuts the loaded picture into a new output, and puts it in place or removes it.
static bool write_crop(const Picture& picture, const RowSpan& span, const Name& name,
                       const CropJob& job) {
  KeptFiles keep = job.keep;
  keep.files[keep.count++] = picture.id;
  Output output;
  if (!open_output(name, keep, output_length(picture.kind, job.rect), &output)) return false;
  if (!crop_bitmap(picture, job.rect, span, &output)) {
    abandon_output(&output);
    return false;
  }
  return finish_output(&output);
}

bool crop_one(const Name& input, const Name& output, const CropJob& job) {
  Picture picture;
  RowSpan span{};
  bool ok = load_bitmap(input, &picture) == LoadResult::kOk;
  if (ok && job.sizes == SizeLines::kPrint) print_sizes(picture, job.rect);
  // A log shows how far a batch got, even when a signal ends it during this crop. A
  // failure to write it out shows at the end of the run (tessarune.h).
  if (ok) std::fflush(stdout);
  ok = ok && check_fit(picture, job.rect, &span) == FitResult::kOk &&
       write_crop(picture, span, output, job);
  close_bitmap(&picture);
  return ok;
}
