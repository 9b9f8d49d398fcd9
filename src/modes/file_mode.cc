#include <cstdio>

#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

int run_file_mode(const CommandLine& line) {
  Name input;
  if (!take_name_argument(line, &input)) return kExitFailed;
  Name output;
  make_output_name(input, &output);
  print_filled(kInputNameLine, input);
  print_filled(kOutputNameLine, output);

  // The numbers are checked before the file is opened: a typing error is reported
  // first, whatever the file holds.
  CropJob job{};
  if (!parse_crop_rect(line, &job.rect)) return kExitFailed;
  job.sizes = SizeLines::kPrint;
  return crop_one(input, output, job) ? kExitOk : kExitFailed;
}
