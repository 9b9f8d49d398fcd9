// libFuzzer target: a command line built from arbitrary bytes (arguments split at NUL
// bytes, up to ten of them) through the entry's checks and either mode, in process. It
// checks, apart from the program's own code, what the entry must print for the argument
// count, the mode flag, a long name and each crop number, that status 0 comes only with
// a good command line, and that every output written is the right crop of its picture.
//
// The harness's folder holds the pictures and a list naming a.bmp; command lines that
// hold a "/", or name another file there as a list, are passed over, so that no run names
// a file outside it or reads a picture as a list.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "tessarune.h"

using harness::check;

// A crop number as the usage text describes it: decimal digits only, at most 2^31 - 1;
// -1 otherwise.
static std::int64_t number(const std::string& text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > 2147483647) return -1;
  }
  return value;
}

static std::string name_lines(const std::string& name) {
  return std::string(kInputNameLine, std::strlen(kInputNameLine) - 3) + name + "\n" +
         std::string(kOutputNameLine, std::strlen(kOutputNameLine) - 3) +
         name.substr(0, name.empty() ? 0 : name.size() - 1) + "\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness::set_up("command-line-fuzz");
  harness::write_file("list.txt", "a.bmp\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('/') != std::string::npos) return 0;
  std::vector<std::string> args = {"tessarune"};
  for (std::size_t start = 0; args.size() < 11;) {
    const std::size_t end = input.find('\0', start);
    args.push_back(input.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A list other than the harness's would be a picture read as a list.
  const bool lists = args.size() > 2 && (args[1] == "-L" || args[1] == "-l");
  if (lists && args[2] != "list.txt" && harness::exists(args[2].c_str())) return 0;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  harness::start_run();
  CommandLine line;
  take_command_line(static_cast<int>(args.size()), argv.data(), &line);
  const int status = run_tessarune(line);
  const std::string out = harness::printed();
  check(status == 0 || status == 1, "a status other than 0 and 1");

  const std::string usage = std::string(kUsageTitle) + kUsageHeading + kUsageFileMode +
                            kUsageListMode;
  if (args.size() < 7) {
    check(out == usage && status == 1, "too few arguments without the usage text");
    return 0;
  }
  const std::string& flag = args[1];
  const bool file_mode = flag == "-F" || flag == "-f";
  const bool list_mode = flag == "-L" || flag == "-l";
  if (!file_mode && !list_mode) {
    check(out == kModeMissing && status == 1, "a bad flag without its message", flag);
    return 0;
  }
  if (args[2].size() > 1023) {
    check(out == kNameTooLong && status == 1, "a long name without its message");
    return 0;
  }
  // File mode names its files first; list mode opens its list first.
  std::string expected = file_mode ? name_lines(args[2]) : "";
  if (list_mode && args[2] != "list.txt") {
    check(out == std::string(kReadError) + args[2] + "\n" && status == 1,
          "a missing list without its message");
    return 0;
  }
  const char* const bad[] = {kBadX, kBadY, kBadXS, kBadYS};
  std::int64_t rect[4];
  for (int i = 0; i < 4; ++i) {
    rect[i] = number(args[3 + i]);
    if (rect[i] >= 0) continue;
    std::string message = bad[i];
    message.replace(message.find("%s"), 2, args[3 + i]);
    check(out == expected + message && status == 1, "a bad number without its message",
          args[3 + i]);
    return 0;
  }
  check(status == 1 || out.compare(0, expected.size(), expected) == 0, "name lines");
  if (status == 0 && file_mode) {
    bool picture = false;
    for (const harness::Picture& p : harness::pictures()) picture |= args[2] == p.name;
    check(picture, "status 0 for a file that is not a picture", args[2]);
  }
  harness::check_outputs(rect[0], rect[1], rect[2], rect[3]);
  return 0;
}
