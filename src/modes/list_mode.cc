#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "platform/platform.h"

// One list line: the longest name, a CR and an LF after it, and the NUL. A line is
// always read whole, so a long name is refused instead of being split into pieces. A
// UTF-16 list's lines are held in their UTF-8 form.
constexpr std::size_t kLineBufferSize = kMaxNameLength + 2 + 1;
static char line_buffer[kLineBufferSize];

// The byte-order marks a list may start with: UTF-8's, which is skipped, and UTF-16
// little-endian's, which makes it a UTF-16 list.
constexpr unsigned char kUtf8Mark[] = {0xef, 0xbb, 0xbf};
constexpr unsigned char kUtf16Mark[] = {0xff, 0xfe};

// Whether the list is UTF-16; otherwise its lines are bytes.
static bool utf16_list = false;
// The bytes read while looking for a mark that turned out not to be one: the start of the
// first line, handed out before the rest of the list.
static int pending[sizeof kUtf8Mark];
static std::size_t pending_count = 0;
static std::size_t pending_next = 0;

enum class LineResult {
  kLine,       // a whole line, with its LF unless it is the last of the file
  kEnd,        // the end of the list, nothing read
  kTooLong,    // the buffer filled before the line ended
  kReadError,  // reading failed, or a UTF-16 list does not decode
};

static int next_byte(std::FILE* list) {
  return pending_next < pending_count ? pending[pending_next++] : std::getc(list);
}

// Whether the bytes read so far could still be the start of mark.
static bool could_be(const unsigned char* mark, std::size_t length) {
  if (pending_count > length) return false;
  for (std::size_t i = 0; i < pending_count; ++i) {
    if (pending[i] != mark[i]) return false;
  }
  return true;
}

// Reads the list's first bytes and, where they are a byte-order mark, takes it away: a
// UTF-8 mark is not part of the first line, a UTF-16 one makes the list UTF-16 and its
// stream binary. Any other bytes stay for the first line. Returns the stream to read on,
// or nullptr when the list could not be reopened for UTF-16.
static std::FILE* take_byte_order_mark(std::FILE* list) {
  for (;;) {
    const bool utf8 = could_be(kUtf8Mark, sizeof kUtf8Mark);
    const bool utf16 = could_be(kUtf16Mark, sizeof kUtf16Mark);
    if (utf8 && pending_count == sizeof kUtf8Mark) {
      pending_count = 0;
      return list;
    }
    if (utf16 && pending_count == sizeof kUtf16Mark) {
      pending_count = 0;
      utf16_list = true;
      use_utf8_names(true);
      return reopen_binary(list, list_name, sizeof kUtf16Mark);
    }
    if (!utf8 && !utf16) return list;
    const int c = std::getc(list);
    if (c == EOF) return list;
    pending[pending_count++] = c;
  }
}

static LineResult read_byte_line(std::FILE* list) {
  std::size_t length = 0;
  int c = 0;
  while (length < kLineBufferSize - 1 && (c = next_byte(list)) != EOF) {
    line_buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line_buffer[length] = '\0';
  if (std::ferror(list)) return LineResult::kReadError;
  if (length == 0) return LineResult::kEnd;
  if (line_buffer[length - 1] == '\n' || std::feof(list)) return LineResult::kLine;
  return LineResult::kTooLong;
}

enum class CodeResult { kCode, kEnd, kBad };

// Reads one character of a UTF-16LE list into *code. kBad: the list ends inside a code
// unit, a surrogate has no partner, or reading failed.
static CodeResult read_code(std::FILE* list, std::uint32_t* code) {
  auto unit = [list]() -> long {
    const int low = std::getc(list);
    if (low == EOF) return -1;
    const int high = std::getc(list);
    return high == EOF ? -2 : low | high << 8;
  };
  const long first = unit();
  if (std::ferror(list)) return CodeResult::kBad;
  if (first == -1) return CodeResult::kEnd;
  if (first < 0 || (first >= 0xdc00 && first <= 0xdfff)) return CodeResult::kBad;
  if (first < 0xd800 || first > 0xdbff) {
    *code = static_cast<std::uint32_t>(first);
    return CodeResult::kCode;
  }
  const long second = unit();
  if (std::ferror(list) || second < 0xdc00 || second > 0xdfff) return CodeResult::kBad;
  *code = 0x10000 + (static_cast<std::uint32_t>(first - 0xd800) << 10) +
          static_cast<std::uint32_t>(second - 0xdc00);
  return CodeResult::kCode;
}

// Stores code as UTF-8 at to, where room bytes are free. Returns the bytes stored, or 0
// when they do not fit.
static std::size_t put_utf8(std::uint32_t code, char* to, std::size_t room) {
  const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  if (length > room) return 0;
  if (length == 1) {
    to[0] = static_cast<char>(code);
    return 1;
  }
  // The lead byte carries as many ones as the character has bytes, then its top bits.
  to[0] = static_cast<char>((0xff00 >> length) | (code >> (6 * (length - 1))));
  for (std::size_t i = 1; i < length; ++i) {
    to[i] = static_cast<char>(0x80 | ((code >> (6 * (length - 1 - i))) & 0x3f));
  }
  return length;
}

static LineResult read_utf16_line(std::FILE* list) {
  std::size_t length = 0;
  std::uint32_t code = 0;
  for (;;) {
    const CodeResult read = read_code(list, &code);
    if (read == CodeResult::kBad) return LineResult::kReadError;
    if (read == CodeResult::kEnd) break;
    // A text-mode read of an 8-bit list drops this CR on such a platform; so does this.
    if (code == '\n' && kTextStreamsEndLinesWithCrLf && length > 0 &&
        line_buffer[length - 1] == '\r') {
      --length;
    }
    const std::size_t room = kLineBufferSize - 1 - length;
    const std::size_t stored = put_utf8(code, line_buffer + length, room);
    if (stored == 0) {
      line_buffer[length] = '\0';
      return LineResult::kTooLong;
    }
    length += stored;
    if (code == '\n') break;
  }
  line_buffer[length] = '\0';
  return length == 0 ? LineResult::kEnd : LineResult::kLine;
}

static LineResult read_line(std::FILE* list) {
  return utf16_list ? read_utf16_line(list) : read_byte_line(list);
}

// Reads up to and including the next LF. kReadError when reading failed or, in a UTF-16
// list, the rest of the line does not decode.
static LineResult skip_rest_of_line(std::FILE* list) {
  if (utf16_list) {
    std::uint32_t code = 0;
    CodeResult read = CodeResult::kCode;
    while ((read = read_code(list, &code)) == CodeResult::kCode && code != '\n') {
    }
    return read == CodeResult::kBad ? LineResult::kReadError : LineResult::kLine;
  }
  int c = 0;
  while ((c = std::getc(list)) != EOF && c != '\n') {
  }
  return std::ferror(list) ? LineResult::kReadError : LineResult::kLine;
}

// Only the first byte decides: a line that starts with a blank is a name.
static bool is_comment_or_empty(const char* line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

static int finish(std::FILE* list, const char* message, int status) {
  std::fputs(message, stdout);
  if (list != nullptr) std::fclose(list);
  return status;
}

static int abort_batch(std::FILE* list) { return finish(list, kAborted, kExitFailed); }

static bool crop_one(const CropRect& rect) {
  if (load_bitmap(input_name) != LoadResult::kOk) return false;
  if (check_fit(rect) != FitResult::kOk) return false;
  return crop_bitmap(input_name, output_name, rect);
}

void cut_line_end(char* line) { line[std::strcspn(line, "\r\n")] = '\0'; }

int run_list_mode(const char* const argv[]) {
  if (!store_name(list_name, argv[2])) return kExitFailed;
  std::FILE* list = std::fopen(list_name, "r");
  if (list == nullptr) {
    print_with_name(kReadError, list_name);
    return kExitFailed;
  }
  // A missing list is reported before a bad number, which ends the run before any batch
  // has begun: no closing line then.
  CropRect rect;
  if (!parse_crop_rect(argv + 3, &rect)) {
    std::fclose(list);
    return kExitFailed;
  }

  // Each run starts with an 8-bit list and names as bytes, until the list says otherwise.
  utf16_list = false;
  pending_count = 0;
  pending_next = 0;
  use_utf8_names(false);
  list = take_byte_order_mark(list);
  if (list == nullptr) {
    print_with_name(kReadError, list_name);
    return abort_batch(list);
  }
  for (;;) {
    LineResult line = read_line(list);
    if (line == LineResult::kEnd) return finish(list, kFinished, kExitOk);
    if (line != LineResult::kReadError && is_comment_or_empty(line_buffer)) {
      // A long comment is skipped whole; its tail is not a name.
      if (line == LineResult::kTooLong) line = skip_rest_of_line(list);
      if (line != LineResult::kReadError) continue;
    }
    if (line == LineResult::kReadError) {
      print_with_name(kReadError, list_name);
      return abort_batch(list);
    }
    if (line == LineResult::kTooLong) {
      std::fputs(kNameTooLong, stdout);
      return abort_batch(list);
    }
    print_name(line_buffer);
    cut_line_end(line_buffer);
    if (!store_name(input_name, line_buffer)) return abort_batch(list);
    make_output_name(input_name);
    trim_cut_character(output_name);
    if (!crop_one(rect)) return abort_batch(list);
  }
}
