#include <cstdio>

#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

int run_file_mode(const char* const argv[]) {
  Name input;
  if (!store_name(argv[2], NameForm::kBytes, &input)) return kExitFailed;
  // The name the output will have, as typed; crop_one makes it again from the name as
  // it opened, which differs only for a name that opens only as UTF-8 (Windows).
  Name output;
  make_output_name(input, &output);
  std::printf(kInputNameLine, input.text);
  std::printf(kOutputNameLine, output.text);

  // The numbers are checked before the file is opened: a typing error is reported
  // first, whatever the file holds.
  CropRect rect;
  if (!parse_crop_rect(argv + 3, &rect)) return kExitFailed;
  return crop_one(input, rect, SizeLines::kPrint, nullptr) ? kExitOk : kExitFailed;
}
