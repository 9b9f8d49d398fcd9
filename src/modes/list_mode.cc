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

// The byte-order marks a list may start with: UTF-8's, which is skipped, and UTF-16
// little-endian's, which makes it a UTF-16 list.
constexpr unsigned char kUtf8Mark[] = {0xef, 0xbb, 0xbf};
constexpr unsigned char kUtf16Mark[] = {0xff, 0xfe};

enum class ListEncoding {
  kBytes,  // 8-bit text: each line's bytes are a name as they stand
  kUtf16,  // UTF-16LE after its mark: each line is held, and its name spelled, in UTF-8
};

// How many listed pictures are asked for ahead of the one being cropped: enough for a disk
// to serve several requests at once, a descriptor each.
constexpr std::size_t kLookAhead = 4;

enum class EntryKind {
  kName,       // a line that names a picture (comments and empty lines are passed over)
  kEnd,        // the end of the list
  kTooLong,    // a line longer than any name
  kReadError,  // reading failed, or a UTF-16 list does not decode
};

// One entry of the list, read at its turn or ahead of it: what reading gave, its line as
// read, and the picture it names, asked for ahead.
struct Entry {
  EntryKind kind;
  char line[kLineBufferSize];
  PictureAhead ahead;
};

// One list while it is read, held by run_list_mode and read only by next_entry and the
// helpers below it.
struct ListFile {
  std::FILE* file;
  ListEncoding encoding;
  // The bytes read while looking for a mark that turned out not to be one: the start of
  // the first line, handed out before the rest of the list.
  int pending[sizeof kUtf8Mark];
  std::size_t pending_count;
  std::size_t pending_next;
  bool identified;             // whether id says what the list's file is
  FileId id;
  // The entry at its turn, then those read ahead of it, in a ring from first. Lines are
  // read ahead only from a regular file, where that waits for nobody.
  bool reads_ahead;
  Entry entries[1 + kLookAhead];
  std::size_t first;
  std::size_t count;
};

enum class LineResult {
  kLine,       // a whole line, with its LF unless it is the last of the file
  kEnd,        // the end of the list, nothing read
  kTooLong,    // the buffer filled before the line ended
  kReadError,  // reading failed, or a UTF-16 list does not decode
};

static int next_byte(ListFile& list) {
  return list.pending_next < list.pending_count ? list.pending[list.pending_next++]
                                                : read_byte(list.file);
}

// Whether the bytes read so far could still be the start of mark.
static bool could_be(const ListFile& list, const unsigned char* mark, std::size_t length) {
  if (list.pending_count > length) return false;
  for (std::size_t i = 0; i < list.pending_count; ++i) {
    if (list.pending[i] != mark[i]) return false;
  }
  return true;
}

// Reads the list's first bytes and, where they are a byte-order mark, takes it away: a
// UTF-8 mark is not part of the first line, a UTF-16 one makes the list UTF-16 and its
// stream binary. Any other bytes stay for the first line. False when the list could not
// be reopened for UTF-16; list.file is then closed and null.
static bool take_byte_order_mark(ListFile& list, const Name& name) {
  for (;;) {
    const bool utf8 = could_be(list, kUtf8Mark, sizeof kUtf8Mark);
    const bool utf16 = could_be(list, kUtf16Mark, sizeof kUtf16Mark);
    if (utf8 && list.pending_count == sizeof kUtf8Mark) {
      list.pending_count = 0;
      return true;
    }
    if (utf16 && list.pending_count == sizeof kUtf16Mark) {
      list.pending_count = 0;
      list.encoding = ListEncoding::kUtf16;
      list.file = reopen_binary(list.file, name, sizeof kUtf16Mark);
      return list.file != nullptr;
    }
    if (!utf8 && !utf16) return true;
    const int c = read_byte(list.file);
    if (c == EOF) return true;
    list.pending[list.pending_count++] = c;
  }
}

static LineResult read_byte_line(ListFile& list, char* line) {
  std::size_t length = 0;
  int c = 0;
  while (length < kLineBufferSize - 1 && (c = next_byte(list)) != EOF) {
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[length] = '\0';
  if (std::ferror(list.file)) return LineResult::kReadError;
  if (length == 0) return LineResult::kEnd;
  if (line[length - 1] == '\n' || std::feof(list.file)) return LineResult::kLine;
  return LineResult::kTooLong;
}

enum class UnitResult {
  kUnit,  // two bytes, one UTF-16 code unit
  kEnd,   // the list ended before the unit began
  kBad,   // the list ended inside the unit, or reading failed
};

static UnitResult read_unit(std::FILE* file, std::uint32_t* unit) {
  const int low = read_byte(file);
  if (low == EOF) return std::ferror(file) ? UnitResult::kBad : UnitResult::kEnd;
  const int high = read_byte(file);
  if (high == EOF) return UnitResult::kBad;
  *unit = static_cast<std::uint32_t>(low | high << 8);
  return UnitResult::kUnit;
}

enum class CodeResult {
  kCode,  // one character
  kEnd,   // the list ended before the character began
  kBad,   // the list ends inside a code unit, a surrogate has no partner, or reading failed
};

static bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
static bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Reads one character of a UTF-16LE list into *code.
static CodeResult read_code(std::FILE* file, std::uint32_t* code) {
  std::uint32_t first = 0;
  const UnitResult read = read_unit(file, &first);
  if (read != UnitResult::kUnit) {
    return read == UnitResult::kEnd ? CodeResult::kEnd : CodeResult::kBad;
  }
  if (is_low_surrogate(first)) return CodeResult::kBad;
  if (!is_high_surrogate(first)) {
    *code = first;
    return CodeResult::kCode;
  }
  std::uint32_t second = 0;
  if (read_unit(file, &second) != UnitResult::kUnit || !is_low_surrogate(second)) {
    return CodeResult::kBad;
  }
  *code = 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00);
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

static LineResult read_utf16_line(ListFile& list, char* line) {
  std::size_t length = 0;
  std::uint32_t code = 0;
  for (;;) {
    const CodeResult read = read_code(list.file, &code);
    if (read == CodeResult::kBad) return LineResult::kReadError;
    if (read == CodeResult::kEnd) break;
    // A text-mode read of an 8-bit list drops this CR on such a platform; so does this.
    if (code == '\n' && kTextStreamsEndLinesWithCrLf && length > 0 &&
        line[length - 1] == '\r') {
      --length;
    }
    const std::size_t room = kLineBufferSize - 1 - length;
    const std::size_t stored = put_utf8(code, line + length, room);
    if (stored == 0) {
      line[length] = '\0';
      return LineResult::kTooLong;
    }
    length += stored;
    if (code == '\n') break;
  }
  line[length] = '\0';
  return length == 0 ? LineResult::kEnd : LineResult::kLine;
}

// Reads the next line into line, which has room for kLineBufferSize bytes.
static LineResult read_line(ListFile& list, char* line) {
  return list.encoding == ListEncoding::kUtf16 ? read_utf16_line(list, line)
                                               : read_byte_line(list, line);
}

// Reads up to and including the next LF. kReadError when reading failed or, in a UTF-16
// list, the rest of the line does not decode.
static LineResult skip_rest_of_line(ListFile& list) {
  if (list.encoding == ListEncoding::kUtf16) {
    std::uint32_t code = 0;
    CodeResult read = CodeResult::kCode;
    while ((read = read_code(list.file, &code)) == CodeResult::kCode && code != '\n') {
    }
    return read == CodeResult::kBad ? LineResult::kReadError : LineResult::kLine;
  }
  int c = 0;
  while ((c = next_byte(list)) != EOF && c != '\n') {
  }
  return std::ferror(list.file) ? LineResult::kReadError : LineResult::kLine;
}

// Only the first byte decides: a line that starts with a blank is a name.
static bool is_comment_or_empty(const char* line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

// How the names of a list of this encoding are spelled.
static NameForm name_form(ListEncoding encoding) {
  return encoding == ListEncoding::kUtf16 ? NameForm::kUtf8 : NameForm::kBytes;
}

// Reads lines into line up to the next entry: comments and empty lines are passed over, a
// long comment whole, since its tail is not a name.
static EntryKind read_entry(ListFile& list, char* line) {
  for (;;) {
    LineResult read = read_line(list, line);
    if (read == LineResult::kEnd) return EntryKind::kEnd;
    if (read != LineResult::kReadError && is_comment_or_empty(line)) {
      if (read == LineResult::kTooLong) read = skip_rest_of_line(list);
      if (read != LineResult::kReadError) continue;
    }
    if (read == LineResult::kReadError) return EntryKind::kReadError;
    return read == LineResult::kTooLong ? EntryKind::kTooLong : EntryKind::kName;
  }
}

// Reads the next entry into the ring, behind those already there.
static Entry& read_into_ring(ListFile& list) {
  Entry& entry = list.entries[(list.first + list.count) % (1 + kLookAhead)];
  entry.kind = read_entry(list, entry.line);
  entry.ahead = PictureAhead{{-1}, true};
  ++list.count;
  return entry;
}

// The entry whose turn it is: read now, or earlier ahead of its turn.
static Entry& next_entry(ListFile& list) {
  if (list.count == 0) read_into_ring(list);
  return list.entries[list.first];
}

// Done with the entry whose turn it was.
static void drop_entry(ListFile& list) {
  forget_ahead(&list.entries[list.first].ahead);
  list.first = (list.first + 1) % (1 + kLookAhead);
  --list.count;
}

// Reads up to kLookAhead entries beyond the one at its turn, no further than the list's
// end or first failure, and asks the system for the pictures they name: their headers
// first, then, once a header is in, the rows rect covers. Hints only: nothing is
// printed, decided or written here, and at its turn each picture is loaded anew.
static void look_ahead(ListFile& list, const CropRect& rect) {
  if (!list.reads_ahead) return;
  const NameForm form = name_form(list.encoding);
  while (list.count < 1 + kLookAhead &&
         list.entries[(list.first + list.count - 1) % (1 + kLookAhead)].kind ==
             EntryKind::kName) {
    Entry& entry = read_into_ring(list);
    if (entry.kind != EntryKind::kName) break;
    Name name{};
    const std::size_t length = std::strcspn(entry.line, "\r\n");
    if (length > kMaxNameLength) continue;  // refused at its turn
    std::memcpy(name.text, entry.line, length);
    name.form = form;
    ask_ahead(name, &entry.ahead);
  }
  for (std::size_t i = 1; i < list.count; ++i) {
    ask_rows_ahead(&list.entries[(list.first + i) % (1 + kLookAhead)].ahead, rect);
  }
}

// Goes through the list's entries, from just after its mark, until the end or the first
// failure, and prints the closing line. Returns the exit status.
static int run_batch(ListFile& list, const Name& list_name, const CropRect& rect) {
  for (;;) {
    Entry& entry = next_entry(list);
    bool ok = false;
    if (entry.kind == EntryKind::kEnd) {
      std::fputs(kFinished, stdout);
      return kExitOk;
    }
    if (entry.kind == EntryKind::kReadError) {
      print_with_name(kReadError, list_name);
    } else if (entry.kind == EntryKind::kTooLong) {
      std::fputs(kNameTooLong, stdout);
    } else {
      const NameForm form = name_form(list.encoding);
      print_name(entry.line, form);
      cut_line_end(entry.line);
      Name input;
      ok = store_name(entry.line, form, &input);
      if (ok) {
        look_ahead(list, rect);
        ok = crop_one(input, rect, SizeLines::kQuiet, list.identified ? &list.id : nullptr);
      }
    }
    if (!ok) {
      std::fputs(kAborted, stdout);
      return kExitFailed;
    }
    drop_entry(list);
  }
}

// Lets go of every picture still asked for ahead: the batch ended before their turn.
static void forget_ring(ListFile& list) {
  while (list.count > 0) drop_entry(list);
}

void cut_line_end(char* line) { line[std::strcspn(line, "\r\n")] = '\0'; }

int run_list_mode(const CommandLine& line) {
  Name list_name;
  if (!store_name(line.arguments[2], line.forms[2], &list_name)) return kExitFailed;
  ListFile list{};
  list.file = open_text(list_name);
  if (list.file == nullptr) {
    print_with_name(kReadError, list_name);
    return kExitFailed;
  }
  // So that no line's output is ever written over the list itself.
  list.identified = identify_file(list.file, &list.id);
  list.reads_ahead = is_regular_file(list.file);
  // A missing list is reported before a bad number, which ends the run before any batch
  // has begun: no closing line then.
  CropRect rect;
  int status = kExitFailed;
  if (parse_crop_rect(line.arguments + 3, line.forms + 3, &rect)) {
    if (take_byte_order_mark(list, list_name)) {
      status = run_batch(list, list_name, rect);
    } else {
      print_with_name(kReadError, list_name);
      std::fputs(kAborted, stdout);
    }
  }
  forget_ring(list);
  if (list.file != nullptr) std::fclose(list.file);
  return status;
}
