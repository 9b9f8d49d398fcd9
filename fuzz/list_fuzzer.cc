// libFuzzer target: arbitrary bytes as a list file, run through list mode in process
// against the few small pictures the harness lays down. It checks, apart from the
// program's own code, that everything printed is an echo of a list line, one of the
// program's messages or a name as read; that the batch ends with exactly one finish or
// abort line, and status 0 only with the finish line; and that every output written is
// the right crop of its picture.
//
// Input layout: four bytes for X, Y, XS and YS (each taken modulo 16, so that the small
// pictures fit many rectangles), then the list. Lists that hold a "/" are passed over,
// so that no run names a file outside the harness's folder.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tessarune.h"

using harness::check;

// The list's lines as list mode must see them, worked out apart from it: UTF-16 after
// FF FE (up to where it stops decoding), bytes otherwise (less a UTF-8 mark), each line
// with its LF.
static std::vector<std::string> lines_of(const std::string& list) {
  std::string text;
  if (list.compare(0, 2, "\xff\xfe") == 0) {
    for (std::size_t i = 2; i + 1 < list.size(); i += 2) {
      std::uint32_t code = static_cast<unsigned char>(list[i]) |
                           static_cast<unsigned char>(list[i + 1]) << 8;
      if (code >= 0xdc00 && code <= 0xdfff) break;
      if (code >= 0xd800 && code <= 0xdbff) {
        if (i + 3 >= list.size()) break;
        const std::uint32_t low = static_cast<unsigned char>(list[i + 2]) |
                                  static_cast<unsigned char>(list[i + 3]) << 8;
        if (low < 0xdc00 || low > 0xdfff) break;
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        i += 2;
      }
      if (code < 0x80) {
        text += static_cast<char>(code);
      } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3f));
      } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | code >> 12);
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
      } else {
        text += static_cast<char>(0xf0 | code >> 18);
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
      }
    }
  } else {
    text = list.compare(0, 3, "\xef\xbb\xbf") == 0 ? list.substr(3) : list;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

static bool starts_with(const std::string& text, std::size_t at, const std::string& part) {
  return text.compare(at, part.size(), part) == 0;
}

struct Reader {
  const std::string& out;
  const std::vector<std::string>& lines;
  const std::vector<std::string>& names;
  std::set<std::pair<std::size_t, std::size_t>> failed;  // (at, next line) tried in vain

  // Whether out from at on reads as echoes of lines from next_line on and messages, then
  // one closing line, which it stores in *ending.
  bool parse(std::size_t at, std::size_t next_line, std::string* ending) {
    for (const char* closing : {kFinished, kAborted}) {
      if (out.size() - at == std::strlen(closing) && starts_with(out, at, closing)) {
        *ending = closing;
        return true;
      }
    }
    if (at >= out.size() || failed.count({at, next_line}) != 0) return false;
    for (std::size_t l = next_line; l < lines.size(); ++l) {
      const std::string echo = lines[l].substr(0, lines[l].find('\0'));
      if (!echo.empty() && starts_with(out, at, echo) &&
          parse(at + echo.size(), l + 1, ending)) {
        return true;
      }
    }
    for (const char* m : {kReadError, kOpenError, kWriteError}) {
      const std::size_t length = std::strlen(m);
      if (!starts_with(out, at, m)) continue;
      const std::size_t end = out.find('\n', at + length);
      if (end == std::string::npos) continue;
      const std::string name = out.substr(at + length, end - at - length);
      bool listed = false;
      for (const std::string& n : names) listed |= n == name;
      if (listed && parse(end + 1, next_line, ending)) return true;
    }
    for (const char* m : {kNotBitmap, kUnsupportedBitmap, kTooWide, kTooTall, kDataShort,
                          kImageTooLarge, kNameTooLong}) {
      if (starts_with(out, at, m) && parse(at + std::strlen(m), next_line, ending)) {
        return true;
      }
    }
    failed.insert({at, next_line});
    return false;
  }
};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness::set_up("list-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string list(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (list.find('/') != std::string::npos) return 0;
  const int rect[4] = {data[0] % 16, data[1] % 16, data[2] % 16, data[3] % 16};
  std::string numbers[4];
  for (int i = 0; i < 4; ++i) numbers[i] = std::to_string(rect[i]);
  harness::start_run();
  harness::write_file("list.txt", list);
  const char* argv[] = {"tessarune", "-l", "list.txt", numbers[0].c_str(), numbers[1].c_str(),
                        numbers[2].c_str(), numbers[3].c_str(), nullptr};
  CommandLine line;
  take_command_line(7, argv, &line);
  const int status = run_tessarune(line);
  const std::string out = harness::printed();

  // Names a message may give: the list's, or a line's name (to its first CR, LF or NUL)
  // or that name less its last byte.
  const std::vector<std::string> lines = lines_of(list);
  std::vector<std::string> names = {"list.txt"};
  for (const std::string& line : lines) {
    const std::string name = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    names.push_back(name);
    if (!name.empty()) names.push_back(name.substr(0, name.size() - 1));
  }
  // What was printed must be a sequence of echoes, in the list's order and each a line up
  // to its first NUL (a line may be passed over: a comment, an empty line, one too long to
  // echo), and messages, then one closing line. An echo may look like the start of a
  // message, so every way of reading it is tried.
  Reader reader{out, lines, names, {}};
  std::string ending;
  check(reader.parse(0, 0, &ending), "printed what is neither an echo nor a message", out);
  check((status == 0) == (ending == kFinished), "the status does not match the closing line");
  harness::check_outputs(rect[0], rect[1], rect[2], rect[3]);
  return 0;
}
