#include "platform/platform.h"
#include "tessarune.h"

// On Windows the entry takes the command line in UTF-16, before any code page has
// best-fitted one name into another.
#if defined(_WIN32)
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
  CommandLine line;
  take_command_line(argc, argv, &line);
  const int status = run_tessarune(line);
  // A window opened for this run alone would close with its text unread.
  keep_own_window_open();
  return status;
}
