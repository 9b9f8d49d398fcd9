#include <cstdio>

#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

int run_file_mode(const CommandLine& line) {
  Name input;
  if (!store_name(line.arguments[kNameArgument], line.forms[kNameArgument], &input)) {
    return kExitFailed;
  }
  // The name the output will have, as typed; crop_one makes it again from the name as
  // it opened, which differs only for a name that opens only as UTF-8 (Windows).
  Name output;
  make_output_name(input, &output);
  print_filled(kInputNameLine, input.text, input.form);
  print_filled(kOutputNameLine, output.text, output.form);

  // The numbers are checked before the file is opened: a typing error is reported
  // first, whatever the file holds.
  CropJob job{};
  if (!parse_crop_rect(line, &job.rect)) return kExitFailed;
  job.sizes = SizeLines::kPrint;
  return crop_one(input, job) ? kExitOk : kExitFailed;
}
