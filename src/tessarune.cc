#include "tessarune.h"

#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "output/output.h"

static bool is_flag(const char* argument, const char* upper, const char* lower) {
  return std::strcmp(argument, upper) == 0 || std::strcmp(argument, lower) == 0;
}

static int run_mode(const CommandLine& line) {
  // The count comes first: too few arguments get the usage text whatever the flag says.
  if (line.count < kArgumentsNeeded) {
    print_usage();
    return kExitFailed;
  }
  if (is_flag(line.arguments[kModeArgument], "-F", "-f")) return run_file_mode(line);
  if (is_flag(line.arguments[kModeArgument], "-L", "-l")) return run_list_mode(line);
  print_message(kModeMissing);
  return kExitFailed;
}

int run_tessarune(const CommandLine& line) {
  end_runs_on_signals();
  const int status = run_mode(line);
  // Messages are the run's only report: a run whose messages could not all be written
  // (a full device, a closed standard output) has not completed, whatever it cropped.
  const bool shown = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return shown ? status : kExitFailed;
}
