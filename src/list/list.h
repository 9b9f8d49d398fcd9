// The list reader: a list file's byte-order mark, its 8-bit or UTF-16 lines, comments and
// empty lines, and the entries that name pictures. A list is a record its opener holds:
// open_list fills it, take_byte_order_mark and read_entry read through it, close_list
// closes it. Nothing here prints: what an entry means for the run is the caller's.
#ifndef TESSARUNE_LIST_LIST_H
#define TESSARUNE_LIST_LIST_H

#include <cstddef>
#include <cstdint>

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

// The most of a list read in one go: the lines of many entries.
constexpr std::size_t kListReadSize = 4096;

// One list while it is read. Data only: the calls below read and change it.
struct ListFile {
  FileHandle file = kNoFile;  // open from open_list to close_list
  ListEncoding encoding;
  // Bytes read from the file last and handed out before the rest of the list: those
  // read while looking for a mark that turned out not to be one (the start of the first
  // line), or the UTF-16 unit read after a CR that it did not join into a CR LF.
  int pending[kLongestMark];
  std::size_t pending_count;
  std::size_t pending_next;
  bool ended;       // a Ctrl+Z ended an 8-bit list (where lines end with CR LF)
  bool identified;  // whether facts were learnt: what the list's file is
  FileFacts facts;  // facts.regular: its lines can be read ahead without waiting
  // The bytes read of it: those from bytes[next] to bytes[count] are still to be handed
  // out. A regular file (identified so) is read at positions, read_from being where
  // bytes[0] lies in it, so that its place is known without asking the system, and a
  // turn can read it afresh with one read; anything else is read as it comes.
  unsigned char bytes[kListReadSize];
  std::size_t next;
  std::size_t count;
  std::uint64_t read_from;
  bool read_all;     // the last read found the file's end (a pipe's: its writer gone)
  bool met_end;      // a byte was asked for past that end (what feof tells of a stream)
  bool read_failed;  // reading failed
};

// Opens the list called name into *list and learns what it is. False, and no file, when
// it cannot be opened (open_list_file says what a list may be). Prints nothing. Its bytes
// are read as the file holds them, so that a place in it is a byte of the file; its 8-bit
// lines are read as this system's text (read_entry).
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
// unit after a CR) lie before it. Asks the system nothing. False when it cannot come
// back: the list is not a regular file (a pipe).
bool mark_place(const ListFile& list, std::uint64_t* place);

// Goes back to a place mark_place gave, forgetting the end met, an error and the bytes
// held back: what follows it is read again, from the bytes read already where they hold
// it (a look ahead that comes back costs no read), else from the file. False where the
// list is not a regular file.
bool return_to(ListFile* list, std::uint64_t place);

// For the next entry's turn: where the list is a regular file, forgets everything read of
// it from its place on (bytes held back, those read ahead, the end met), so that the
// entry is read from what the file holds now, whoever read ahead of it and whatever was
// written since: one read of the file. A pipe is read as it comes.
void read_afresh(ListFile* list);

// Closes the list's file, if it is open.
void close_list(ListFile* list);

#endif  // TESSARUNE_LIST_LIST_H
