// The list reader: a list file's byte-order mark, its 8-bit or UTF-16 lines, comments and
// empty lines, and the entries that name pictures. A list is a record its opener holds:
// open_list fills it, take_byte_order_mark and read_entry read through it, close_list
// closes it. Nothing here prints: what an entry means for the run is the caller's.
#ifndef TESSARUNE_LIST_LIST_H
#define TESSARUNE_LIST_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// One list line: the longest name, a CR and an LF after it, and the NUL. A line is
// always read whole, so a long name is refused instead of being split into pieces. A
// UTF-16 list's lines are held in their UTF-8 form.
constexpr std::size_t kLineBufferSize = kMaxNameLength + 2 + 1;

// The UTF-8 byte-order mark, the longest mark looked for.
constexpr std::size_t kLongestMark = 3;

enum class ListEncoding {
  kEightBit,  // 8-bit text: each line's bytes are read as name_from_line_bytes says
  kUtf16,     // UTF-16LE after its mark: each line is held in UTF-8
};

// One list while it is read. Data only: the calls below read and change it.
struct ListFile {
  std::FILE* stream;  // open from open_list to close_list, or null
  ListEncoding encoding;
  // Bytes read from the stream last and handed out before the rest of the list: those
  // read while looking for a mark that turned out not to be one (the start of the first
  // line), or the UTF-16 unit read after a CR that it did not join into a CR LF.
  int pending[kLongestMark];
  std::size_t pending_count;
  std::size_t pending_next;
  bool ended;       // a Ctrl+Z ended an 8-bit list (where lines end with CR LF)
  bool identified;  // whether facts were learnt: what the list's file is
  FileFacts facts;  // facts.regular: its lines can be read ahead without waiting
};

// Opens the list called name into *list and learns what it is. False, and no stream,
// when it cannot be opened. Prints nothing. Its stream is binary, so that a place in it
// is a byte of the file; its 8-bit lines are read as this system's text (read_entry).
bool open_list(const Name& name, ListFile* list);

// Reads the list's first bytes and, where they are a byte-order mark, takes it away: a
// UTF-8 mark is not part of the first line, a UTF-16LE one (FF FE) makes the list UTF-16.
// Any other bytes stay for the first line.
void take_byte_order_mark(ListFile* list);

enum class EntryKind {
  kName,       // a line that names a picture (comments and empty lines are passed over)
  kEnd,        // the end of the list
  kTooLong,    // a line longer than any name
  kReadError,  // reading failed, or a UTF-16 list does not decode
};

// Reads lines into line up to the next entry: lines starting with "#", CR or LF are
// passed over (a long comment whole, since its tail is not a name); only the first byte
// decides. A line ends at an LF, a CR LF or a CR alone. For kName, line holds the line as
// read, its line end included unless it is the last of the list, as UTF-8 for a UTF-16
// list. Where lines end with CR LF (Windows), lines are read as its text streams read
// them: a CR before an LF is not kept, and in an 8-bit list a Ctrl+Z ends the list.
EntryKind read_entry(ListFile* list, char (&line)[kLineBufferSize]);

// Where the name in an entry's line ends: at its first CR or LF, or its end. Settles
// what comes before into *name (name_from_line_bytes), and into *text how the line is
// read, so that its echo (print_line) shows what was taken. False, with *name as it was,
// for a name longer than kMaxNameLength. Both the driver and the look-ahead take a line's
// name here. Prints nothing; line is left as it is.
bool name_from_line(const char (&line)[kLineBufferSize], const ListFile& list, Name* name,
                    LineText* text);

// Where the list's next entry begins, into *place, so that reading can come back to it:
// bytes read but still to be handed out (those that looked like the start of a mark, the
// unit after a CR) lie before it. False when it cannot come back: its stream has no
// position (a pipe).
bool mark_place(const ListFile& list, std::uint64_t* place);

// Goes back to a place mark_place gave, forgetting what was read since, its end, its
// errors and the bytes held back included. False when the stream cannot be positioned.
bool return_to(ListFile* list, std::uint64_t place);

// For the next entry's turn: where the list is a regular file, forgets what was read of
// it ahead of its place (bytes held back, the stream's buffer), so that the entry is read
// from what the file holds now, whoever read ahead of it and whatever was written since.
// A pipe is read as it comes. False when the list cannot be read on (the system failed to
// position it).
bool read_afresh(ListFile* list);

// Closes the list's stream, if it is open.
void close_list(ListFile* list);

#endif  // TESSARUNE_LIST_LIST_H
