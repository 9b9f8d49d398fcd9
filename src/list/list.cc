// The list reader: marks, 8-bit and UTF-16 lines, comments and entries.
#include "list/list.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// The byte-order marks a list may start with: UTF-8's, which is skipped, and UTF-16
// little-endian's, which makes it a UTF-16 list.
constexpr unsigned char kUtf8Mark[] = {0xef, 0xbb, 0xbf};
constexpr unsigned char kUtf16Mark[] = {0xff, 0xfe};

static_assert(sizeof kUtf8Mark == kLongestMark, "the longest mark is UTF-8's");
static_assert(kLongestMark >= 2, "a code unit given back fits among the pending bytes");

enum class LineResult {
  kLine,       // a whole line, with its line end unless it is the last of the file
  kEnd,        // the end of the list, nothing read
  kTooLong,    // the buffer filled before the line ended
  kReadError,  // reading failed, or a UTF-16 list does not decode
};

// Whether the list is read at positions: a regular file, known to be one.
static bool positioned(const ListFile& list) { return list.identified && list.facts.regular; }

// Reads the list's next bytes into its buffer, in place of those handed out. False when
// none came: at its end, or reading failed.
static bool fill(ListFile& list) {
  if (list.read_all || list.read_failed) return false;
  const bool at_positions = positioned(list);
  if (at_positions) list.read_from += list.count;
  // One call each: what an entry needs is mostly there (a turn's line), and the end is
  // asked for only where more is needed.
  const std::int64_t got =
      at_positions ? read_at_most(list.file, list.read_from, list.bytes, kListReadSize)
                   : read_next(list.file, list.bytes, kListReadSize);
  list.next = 0;
  list.count = got > 0 ? static_cast<std::size_t>(got) : 0;
  list.read_failed = got < 0;
  list.read_all = got == 0;
  return got > 0;
}

// The next byte from the file, as getc gives it: EOF at its end or on a failure.
static int read_byte(ListFile& list) {
  if (list.next == list.count && !fill(list)) {
    list.met_end = !list.read_failed;
    return EOF;
  }
  return list.bytes[list.next++];
}

static int next_byte(ListFile& list) {
  return list.pending_next < list.pending_count ? list.pending[list.pending_next++]
                                                : read_byte(list);
}

// Ctrl+Z, which ends a text file where lines end with CR LF.
constexpr int kCtrlZ = 0x1a;

// Gives back the byte just read, which came from the pending bytes or the file's bytes
// read, where it is still.
static void unread_byte(ListFile& list, bool pending) {
  if (pending) {
    --list.pending_next;
  } else {
    --list.next;
  }
}

// The next byte of an 8-bit list as a text stream of this system would give it. The
// file's bytes are taken as they are, so that its positions are the file's bytes (a
// Windows text stream's are not, in a list whose lines end with a bare LF); where lines
// end with CR LF, the reading of text is done here: a CR before an LF is dropped, and a
// Ctrl+Z ends the list. The Ctrl+Z stays unread, so that a place marked after the last line comes
// back to it, and to the end, again.
static int next_text_byte(ListFile& list) {
  if (!kTextEndsLinesWithCrLf) return next_byte(list);
  const bool pending = list.pending_next < list.pending_count;
  const int c = next_byte(list);
  if (c == kCtrlZ) {
    unread_byte(list, pending);
    list.ended = true;
    return EOF;
  }
  if (c != '\r') return c;
  const bool after_pending = list.pending_next < list.pending_count;
  const int after = next_byte(list);
  if (after == '\n') return '\n';
  if (after != EOF) unread_byte(list, after_pending);
  return c;
}

// Whether the list has ended: its file, or a Ctrl+Z in its text.
static bool at_end(const ListFile& list) { return list.ended || list.met_end; }

// Whether the bytes read so far could still be the start of mark.
static bool could_be(const ListFile& list, const unsigned char* mark, std::size_t length) {
  if (list.pending_count > length) return false;
  for (std::size_t i = 0; i < list.pending_count; ++i) {
    if (list.pending[i] != mark[i]) return false;
  }
  return true;
}

bool open_list(const Name& name, ListFile* list) {
  *list = ListFile{};
  list->file = open_list_file(name);
  if (list->file == kNoFile) return false;
  list->identified = learn_list_file(list->file, &list->facts);
  return true;
}

void close_list(ListFile* list) {
  close_file(list->file);
  list->file = kNoFile;
}

void take_byte_order_mark(ListFile* list) {
  for (;;) {
    const bool utf8 = could_be(*list, kUtf8Mark, sizeof kUtf8Mark);
    const bool utf16 = could_be(*list, kUtf16Mark, sizeof kUtf16Mark);
    if (utf8 && list->pending_count == sizeof kUtf8Mark) {
      list->pending_count = 0;
      return;
    }
    if (utf16 && list->pending_count == sizeof kUtf16Mark) {
      list->pending_count = 0;
      list->encoding = ListEncoding::kUtf16;
      return;
    }
    if (!utf8 && !utf16) return;
    const int c = read_byte(*list);
    if (c == EOF) return;
    list->pending[list->pending_count++] = c;
  }
}

// A line ends at an LF, at a CR LF, or at a CR alone (an old Mac editor's line end, some
// tools' exports). Where lines end with CR LF, the text read made a CR LF an LF already,
// so that a CR that comes is alone; elsewhere the byte after a CR is looked at, and given
// back where it is not an LF.
static LineResult read_byte_line(ListFile& list, char* line) {
  std::size_t length = 0;
  bool ended = false;
  int c = 0;
  while (!ended && length < kLineBufferSize - 1 && (c = next_text_byte(list)) != EOF) {
    line[length++] = static_cast<char>(c);
    if (c == '\n') {
      ended = true;
    } else if (c == '\r' && kTextEndsLinesWithCrLf) {
      ended = true;
    } else if (c == '\r') {
      const bool pending = list.pending_next < list.pending_count;
      const int after = next_byte(list);
      if (after == '\n' && length < kLineBufferSize - 1) {
        line[length++] = '\n';
        ended = true;
      } else {
        if (after != EOF) unread_byte(list, pending);
        // A CR LF without room for its LF is a line too long, as ever.
        ended = after != '\n';
      }
    }
  }
  line[length] = '\0';
  if (list.read_failed) return LineResult::kReadError;
  if (length == 0) return LineResult::kEnd;
  if (ended || at_end(list)) return LineResult::kLine;
  return LineResult::kTooLong;
}

enum class UnitResult {
  kUnit,  // two bytes, one UTF-16 code unit
  kEnd,   // the list ended before the unit began
  kBad,   // the list ended inside the unit, or reading failed
};

// Reads one code unit, its bytes into bytes and their count into *count.
static UnitResult read_unit(ListFile& list, std::uint32_t* unit, int (&bytes)[2],
                            std::size_t* count) {
  *count = 0;
  const int low = next_byte(list);
  if (low == EOF) return list.read_failed ? UnitResult::kBad : UnitResult::kEnd;
  bytes[(*count)++] = low;
  const int high = next_byte(list);
  if (high == EOF) return UnitResult::kBad;
  bytes[(*count)++] = high;
  *unit = static_cast<std::uint32_t>(low | high << 8);
  return UnitResult::kUnit;
}

static UnitResult read_unit(ListFile& list, std::uint32_t* unit) {
  int bytes[2];
  std::size_t count = 0;
  return read_unit(list, unit, bytes, &count);
}

// Gives back the count bytes just read from the file, to be read again first. Only
// where every pending byte was handed out, so that those given back come just before
// the file's place.
static void give_back(ListFile& list, const int (&bytes)[2], std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) list.pending[i] = bytes[i];
  list.pending_count = count;
  list.pending_next = 0;
}

enum class CodeResult {
  kCode,  // one character
  kEnd,   // the list ended before the character began
  kBad,   // the list ends inside a code unit, a surrogate has no partner, or reading failed
};

static bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
static bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Reads one character of a UTF-16LE list into *code.
static CodeResult read_code(ListFile& list, std::uint32_t* code) {
  std::uint32_t first = 0;
  const UnitResult read = read_unit(list, &first);
  if (read != UnitResult::kUnit) {
    return read == UnitResult::kEnd ? CodeResult::kEnd : CodeResult::kBad;
  }
  if (is_low_surrogate(first)) return CodeResult::kBad;
  if (!is_high_surrogate(first)) {
    *code = first;
    return CodeResult::kCode;
  }
  std::uint32_t second = 0;
  if (read_unit(list, &second) != UnitResult::kUnit || !is_low_surrogate(second)) {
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

// Ends a UTF-16 line of length bytes at the CR just read: a CR LF, or a CR alone, whose
// next unit is given back. Where the line has no room for its line end, it is too long,
// and what follows it is left to read as it would be had the line end not been read: the
// CR itself where it has no room, or the LF of a CR LF.
static LineResult end_at_cr(ListFile& list, char* line, std::size_t length) {
  const std::size_t room = kLineBufferSize - 1 - length;
  const int cr[2] = {'\r', 0};
  if (room == 0) {
    give_back(list, cr, 2);
    line[length] = '\0';
    return LineResult::kTooLong;
  }
  std::uint32_t after = 0;
  int bytes[2];
  std::size_t count = 0;
  const bool crlf = read_unit(list, &after, bytes, &count) == UnitResult::kUnit && after == '\n';
  if (!crlf) {
    give_back(list, bytes, count);
    line[length++] = '\r';
  } else if (kTextEndsLinesWithCrLf) {
    line[length++] = '\n';
  } else if (room >= 2) {
    line[length++] = '\r';
    line[length++] = '\n';
  } else {
    give_back(list, bytes, count);
    line[length] = '\0';
    return LineResult::kTooLong;
  }
  line[length] = '\0';
  return LineResult::kLine;
}

// As an 8-bit line, a UTF-16 line ends at an LF, a CR LF or a CR alone: the unit after a
// CR is looked at, and given back where it is not an LF. Where lines end with CR LF, a
// CR LF is held as an LF, as an 8-bit list's text read holds it.
static LineResult read_utf16_line(ListFile& list, char* line) {
  std::size_t length = 0;
  std::uint32_t code = 0;
  for (;;) {
    const CodeResult read = read_code(list, &code);
    if (read == CodeResult::kBad) return LineResult::kReadError;
    if (read == CodeResult::kEnd) break;
    if (code == '\r') return end_at_cr(list, line, length);
    const std::size_t room = kLineBufferSize - 1 - length;
    const std::size_t stored = put_utf8(code, line + length, room);
    if (stored == 0) {
      // An LF without room still ends the line: left to read, so that a long comment
      // is passed over to it and no further.
      const int lf[2] = {'\n', 0};
      if (code == '\n') give_back(list, lf, 2);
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
// Reads up to and including the next CR or LF: where a CR LF ends the line, its LF is left
// to read as an empty line, which is passed over in turn.
static LineResult skip_rest_of_line(ListFile& list) {
  if (list.encoding == ListEncoding::kUtf16) {
    std::uint32_t code = 0;
    CodeResult read = CodeResult::kCode;
    while ((read = read_code(list, &code)) == CodeResult::kCode && code != '\n' &&
           code != '\r') {
    }
    return read == CodeResult::kBad ? LineResult::kReadError : LineResult::kLine;
  }
  int c = 0;
  while ((c = next_text_byte(list)) != EOF && c != '\n' && c != '\r') {
  }
  return list.read_failed ? LineResult::kReadError : LineResult::kLine;
}

// Only the first byte decides: a line that starts with a blank is a name.
static bool is_comment_or_empty(const char* line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

bool name_from_line(const char (&line)[kLineBufferSize], const ListFile& list, Name* name,
                    LineText* text) {
  const std::size_t length = std::strcspn(line, "\r\n");
  const LineText given =
      list.encoding == ListEncoding::kUtf16 ? LineText::kUtf8 : LineText::kEightBit;
  *text = given;
  if (length > kMaxNameLength) return false;
  *text = name_from_line_bytes(line, length, given, name);
  return true;
}

EntryKind read_entry(ListFile* list, char (&line)[kLineBufferSize]) {
  for (;;) {
    LineResult read = read_line(*list, line);
    if (read == LineResult::kEnd) return EntryKind::kEnd;
    if (read != LineResult::kReadError && is_comment_or_empty(line)) {
      if (read == LineResult::kTooLong) read = skip_rest_of_line(*list);
      if (read != LineResult::kReadError) continue;
    }
    if (read == LineResult::kReadError) return EntryKind::kReadError;
    return read == LineResult::kTooLong ? EntryKind::kTooLong : EntryKind::kName;
  }
}

bool mark_place(const ListFile& list, std::uint64_t* place) {
  if (!positioned(list)) return false;
  // The bytes still pending were read last from the file: they come just before.
  *place = list.read_from + list.next - (list.pending_count - list.pending_next);
  return true;
}

// Forgets the end met, an error, a Ctrl+Z and the bytes held back: the next read past the
// bytes read asks the file again.
static void forget_where_reading_stopped(ListFile* list) {
  list->ended = false;
  list->met_end = false;
  list->read_all = false;
  list->read_failed = false;
  list->pending_count = 0;
  list->pending_next = 0;
}

// Drops the bytes read: the next read asks the file at place.
static void read_next_at(ListFile* list, std::uint64_t place) {
  list->read_from = place;
  list->next = 0;
  list->count = 0;
}

void read_afresh(ListFile* list) {
  std::uint64_t place = 0;
  if (!mark_place(*list, &place)) return;
  forget_where_reading_stopped(list);
  read_next_at(list, place);
}

bool return_to(ListFile* list, std::uint64_t place) {
  if (!positioned(*list)) return false;
  forget_where_reading_stopped(list);
  if (place >= list->read_from && place - list->read_from <= list->count) {
    list->next = static_cast<std::size_t>(place - list->read_from);
  } else {
    read_next_at(list, place);
  }
  return true;
}
