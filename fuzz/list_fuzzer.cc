// libFuzzer target: arbitrary bytes as a list file, run through list mode in process
// against the few small pictures the harness lays down. It checks, apart from the
// program's own code, that what is printed is the batch the list makes: the echo of
// every line that names a picture, in order (comments and empty lines passed over, and
// nothing else), then the finish line, or one failure's message (with a name as read
// where it takes one) and the abort line; status 0 only with the finish line; and that
// every output written is the right crop of its picture.
//
// Input layout: four bytes for X, Y, XS and YS (each taken modulo 16, so that the small
// pictures fit many rectangles), then the list. Lists that hold a "/" are passed over,
// so that no run names a file outside the harness's folder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "tessarune.h"

using harness::check;

// The list as list mode must see it, worked out apart from it: UTF-16 after FF FE (up
// to where it stops decoding), bytes otherwise (less a UTF-8 mark), each line with its
// line end (an LF, a CR LF or a CR alone) but a last one without.
struct ListText {
  std::vector<std::string> lines;
  bool utf16 = false;
  bool stops = false;    // a UTF-16 list that stops decoding after the lines
  std::string stopped;   // what decoded of the line where it stopped
};

static ListText text_of(const std::string& list) {
  ListText list_text;
  std::string text;
  if (list.compare(0, 2, "\xff\xfe") == 0) {
    list_text.utf16 = true;
    std::size_t i = 2;
    for (; i + 1 < list.size(); i += 2) {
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
    // Every unit decoded, or not: a byte left over, a surrogate without its partner.
    list_text.stops = i < list.size();
  } else {
    text = list.compare(0, 3, "\xef\xbb\xbf") == 0 ? list.substr(3) : list;
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find_first_of("\r\n", start);
    std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end != std::string::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    list_text.lines.push_back(text.substr(start, next - start));
    start = next;
  }
  // The line that stops decoding is no line of the list: it is where reading fails.
  if (list_text.stops && !list_text.lines.empty() && list_text.lines.back().back() != '\n' &&
      list_text.lines.back().back() != '\r') {
    list_text.stopped = list_text.lines.back();
    list_text.lines.pop_back();
  }
  return list_text;
}

// A comment or an empty line: only the first byte decides.
static bool passed_over(const std::string& line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

// The most a line holds, its LF included: the longest name, a CR and an LF.
constexpr std::size_t kLongestLine = 1023 + 2;

// Whether a line that names a picture is longer than any line list mode holds, its line
// end included. An 8-bit line is read a byte at a time up to that length, and one that
// fills it without a line end is too long even where the list ends right after; a UTF-16
// line's UTF-8 form must fit.
static bool too_long(const std::string& line, bool utf16) {
  if (line.size() > kLongestLine) return true;
  return !utf16 && line.size() == kLongestLine && line.back() != '\n' && line.back() != '\r';
}

static bool starts_with(const std::string& text, std::size_t at, const std::string& part) {
  return text.compare(at, part.size(), part) == 0;
}

// Whether out from at on is one failure's message, the name it gives where it takes one,
// then the abort line, and nothing more.
static bool one_failure(const std::string& out, std::size_t at,
                        const std::vector<std::string>& names) {
  const std::string aborted = kAborted;
  const std::string rest = out.substr(at);
  if (rest.size() < aborted.size() || rest.compare(rest.size() - aborted.size(),
                                                   aborted.size(), aborted) != 0) {
    return false;
  }
  const std::string message = rest.substr(0, rest.size() - aborted.size());
  for (const char* m : {kNotBitmap, kUnsupportedBitmap, kTooWide, kTooTall, kDataShort,
                        kImageTooLarge, kNameTooLong}) {
    if (message == m) return true;
  }
  for (const char* m : {kReadError, kOpenError, kWriteError}) {
    const std::string text = m;
    if (!starts_with(message, 0, text) || message.back() != '\n') continue;
    const std::string name = message.substr(text.size(), message.size() - text.size() - 1);
    for (const std::string& n : names) {
      if (n == name) return true;
    }
  }
  return false;
}

// Whether out is what list mode must print for the list: for each line in turn, nothing
// for a comment or an empty line; for any other, its echo (up to its first NUL, its line
// ended) and then
// either the next line's turn, or one failure's message and the abort line; a line too
// long is refused without an echo. After the last line, the finish line, or where a UTF-16
// list stops decoding, the list's read error (or a line too long, where the line that
// stops was one before it stopped). The closing line is stored in *ending.
static bool reads_as_the_batch(const std::string& out, const ListText& list,
                               const std::vector<std::string>& names, std::string* ending) {
  const std::string finished = kFinished;
  const std::string aborted = kAborted;
  *ending = aborted;
  std::size_t at = 0;
  for (std::size_t l = 0;; ++l) {
    while (l < list.lines.size() && passed_over(list.lines[l])) ++l;
    if (l == list.lines.size()) {
      if (!list.stops) {
        *ending = finished;
        return out.compare(at, std::string::npos, finished) == 0;
      }
      const std::string& part = list.stopped;
      if (!part.empty() && !passed_over(part) && part.size() > kLongestLine) {
        return out.compare(at, std::string::npos, std::string(kNameTooLong) + aborted) == 0;
      }
      return out.compare(at, std::string::npos,
                         std::string(kReadError) + "list.txt\n" + aborted) == 0;
    }
    const std::string& line = list.lines[l];
    if (too_long(line, list.utf16)) {
      return out.compare(at, std::string::npos, std::string(kNameTooLong) + aborted) == 0;
    }
    // The echo ends its line: an LF after what it shows, where that does not end in one.
    std::string echo = line.substr(0, line.find('\0'));
    if (!echo.empty() && echo.back() != '\n') echo += '\n';
    if (!starts_with(out, at, echo)) return false;
    at += echo.size();
    if (one_failure(out, at, names)) return true;
  }
}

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
  const ListText text = text_of(list);
  std::vector<std::string> names = {"list.txt"};
  for (const std::string& line : text.lines) {
    const std::string name = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    names.push_back(name);
    if (!name.empty()) names.push_back(name.substr(0, name.size() - 1));
  }
  // What was printed must be the batch the list makes: every line that names a picture
  // echoed in turn, none passed over, and after the last echo either the finish or one
  // failure and the abort line.
  std::string ending;
  check(reads_as_the_batch(out, text, names, &ending),
        "printed what is not the batch the list makes", out);
  check((status == 0) == (ending == kFinished), "the status does not match the closing line");
  harness::check_outputs(rect[0], rect[1], rect[2], rect[3]);
  return 0;
}
