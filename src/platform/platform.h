// What differs between Windows and POSIX, behind plain functions: how the command line
// and a name reach the program and the system, open files and what identifies them,
// 64-bit positioned reads and writes that a signal does not break, hints to the disk, and
// the list's text stream. platform_posix.cc and platform_windows.cc each implement all of
// it for one system (CMake builds one); platform.cc holds what both share. The output's
// temporary files and interrupts are the output room's (output/), which has a file per
// system of its own.
#ifndef TESSARUNE_PLATFORM_PLATFORM_H
#define TESSARUNE_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How a name is spelled: what its bytes mean, and so how the system is handed it and how
// it is printed. On POSIX every form is handed over and printed as its bytes, UTF-8
// being the convention there; the forms differ on Windows only.
enum class NameForm {
  kBytes,      // bytes exactly as given (the command line): in the ANSI code page, never
               // taken for anything else
  kListBytes,  // bytes of an 8-bit list line: in the ANSI code page, or, where they do not
               // open so and are UTF-8 (a list from Notepad), UTF-8; printed as they are
  kBytesUtf8,  // list bytes that did not open in the code page but did as UTF-8: printed
               // as they are
  kUtf8,       // UTF-8 from UTF-16 (a UTF-16 list; on Windows a command-line argument the
               // ANSI code page cannot hold): printed in the ANSI code page with one "?"
               // for each character it cannot show
  kUnusable,   // Windows: a command-line argument that is not valid UTF-16, held in the
               // ANSI code page with "?" for what is not a character, only to be printed:
               // it is never handed to the system, so every call with it fails
};

// The longest name the program takes, in bytes.
constexpr std::size_t kMaxNameLength = 1023;

// The longest path the program ever builds: a name, or a temporary file's beside one.
constexpr std::size_t kLongestPath = kMaxNameLength + 64;

// A name with its spelling: the two never travel apart.
struct Name {
  char text[kMaxNameLength + 1];  // NUL-terminated
  NameForm form;
};

// The arguments the program keeps: its own name and the six it looks at. Which is which
// is the command line's business (cli.h).
constexpr int kArgumentsKept = 1 + 6;

// The few differences that sizes or constant tests need to know at build time.
#if defined(_WIN32)
// Windows hands the command line over in UTF-16 (wmain), converted here.
using ArgumentChar = wchar_t;
// The longest command line Windows takes is 32,767 UTF-16 units; each is at most 3 bytes
// in UTF-8 or 2 in the ANSI code page; then a NUL an argument.
constexpr std::size_t kCommandLineStorage = 3 * 32767 + kArgumentsKept;
// Text streams write CR LF for LF and read CR LF as LF themselves.
constexpr bool kTextStreamsEndLinesWithCrLf = true;
// No hints to the disk of the kind expect_reads and open_for_hints give.
constexpr bool kSystemTakesReadHints = false;
#else
using ArgumentChar = char;
constexpr std::size_t kCommandLineStorage = 1;
constexpr bool kTextStreamsEndLinesWithCrLf = false;
constexpr bool kSystemTakesReadHints = true;
#endif

// The command line as the program takes it, held by the entry: each argument with its
// spelling. Arguments after the first kArgumentsKept are counted, not kept.
struct CommandLine {
  int count;                              // arguments, the program's own name included
  const char* arguments[kArgumentsKept];  // the first ones, NUL-terminated
  NameForm forms[kArgumentsKept];         // how each is spelled
  char storage[kCommandLineStorage];      // Windows: the arguments' converted texts
};

// Fills *line from the command line the system gave. POSIX: every argument as its
// bytes. Windows (from wmain's UTF-16 arguments): an argument that the ANSI code page
// holds exactly, with no character best-fitted into another or made a default one, as
// those bytes (kBytes), so that all that worked before works the same; any other as UTF-8
// (kUtf8), which the system is then handed through the wide calls.
void take_command_line(int argc, const ArgumentChar* const argv[], CommandLine* line);

// Whether names of this form are UTF-8 to the system. False for every form on POSIX.
bool spelled_as_utf8(NameForm form);

// Where the last character of text's first length bytes starts, as the system reads a
// name of this form: on POSIX, where names are bytes, at its last byte; on Windows at the
// first byte of its last whole character, in UTF-8 or in the ANSI code page (a two-byte
// Shift_JIS character is one), so that what comes before it is still a name the system
// can hold. REQUIRES: length > 0.
std::size_t last_character_start(const char* text, std::size_t length, NameForm form);

// Writes text, a name, an argument or a list line, to standard output as its form says
// names are printed: as its bytes, or for kUtf8 on Windows converted to the ANSI code
// page, with "?" for each character the code page cannot show (never a look-alike).
void print_name(const char* text, NameForm form);

// An open file as the system knows it: a POSIX descriptor, or a Windows HANDLE held as
// an integer. The one who opens it closes it with close_file.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// What identifies an open file, however it was named: device and inode on POSIX, volume
// and file index on Windows.
struct FileId {
  std::uint64_t device;
  std::uint64_t index;
};

bool same_file(const FileId& a, const FileId& b);

// What one question to the system tells of an open file.
struct FileFacts {
  std::uint64_t length;  // bytes in it now
  FileId id;
  bool regular;          // a plain file, not a folder, pipe or device
};

// Opens name for reading, never waiting for a writer (a FIFO opens at once, and then
// cannot be read at positions), and stores in *opened how it opened. A kListBytes name is
// tried as it is; on Windows, when that fails and it is valid UTF-8 with at least one byte
// past ASCII, it is tried as UTF-8 (*opened is then kBytesUtf8). Any other form is opened
// exactly as it says. Returns kNoFile when it cannot be opened; prints nothing.
FileHandle open_input(const Name& name, NameForm* opened);

// Closes file, when it is not kNoFile. False when the system reports a failure (a full
// disk may show only here).
bool close_file(FileHandle file);

// Fills *facts for file, without reading it. A file that is not regular and cannot be
// positioned has no length: false then (a pipe, a FIFO; on Windows anything but a disk
// file: a serial port, the console, NUL), and false when the system cannot say.
bool learn_file(FileHandle file, FileFacts* facts);

// Reads length bytes at byte position of file (past 2 and 4 GiB too) into buffer.
// Returns how many arrived, fewer when the file ends sooner, or -1 when reading failed (a
// folder, a pipe, a device error). A read that a signal interrupted is taken up again.
std::int64_t read_at(FileHandle file, std::uint64_t position, void* buffer,
                     std::size_t length);

// What the system says of bytes of a file: that they are in memory, that reading them
// would wait for the disk, or that it cannot tell (a file system that does not say, such
// as tmpfs, or a system that has no way to ask).
enum class Residence {
  kInMemory,
  kWouldWait,
  kCannotTell,
};

// Reads, like read_at, only what is in memory already, never waiting for the disk.
// kInMemory: *got bytes came, fewer than length where the rest is not in memory or the
// file ends sooner. kWouldWait: none of them is in memory. kCannotTell: the system cannot
// say without reading; nothing was read. On the last two *got is 0, and the caller reads
// with read_at.
Residence read_in_memory(FileHandle file, std::uint64_t position, void* buffer,
                         std::size_t length, std::size_t* got);

// Whether all length bytes at position of file are in memory, found without reading
// them (POSIX: mincore over a mapping of their pages), for a file system that
// read_in_memory cannot ask. kCannotTell where no mapping can be made, and on Windows.
Residence memory_holds(FileHandle file, std::uint64_t position, std::uint64_t length);

// The hints below do nothing where kSystemTakesReadHints is false; there looking ahead is
// not worth its cost.
//
// Tells the system that length bytes at position of file will be read soon, so that the
// disk is asked for all of them at once rather than piece by piece as they are read (on
// POSIX, the first 32 MiB of them at most). A hint only.
void expect_reads(FileHandle file, std::uint64_t position, std::uint64_t length);

// Opens name, spelled as its form says, only to give it hints and read what is in memory
// of it, and only when it is a regular file now: anything else (a FIFO, a device, a
// folder) is left alone, unopened. kNoFile otherwise, and always where the system takes
// no hints. The caller closes it with close_file.
FileHandle open_for_hints(const Name& name);

// Writes length bytes of buffer at the file's position. False when fewer could be
// written (a full disk, a file-size limit). A write that a signal interrupted is taken up
// again.
bool write_all(FileHandle file, const void* buffer, std::size_t length);

// What stands at a name now, links followed.
enum class Existing {
  kNothing,       // no file (or none that can be looked at)
  kFile,          // a file, or anything else that is not a folder
  kFolder,
  kReadOnlyFile,  // Windows: a file marked read-only, which is not to be replaced (the
                  // system may or may not refuse it); POSIX has no such mark on a file
};

// Looks at what the name, spelled as its form says, leads to now; for kFile and
// kReadOnlyFile stores what identifies it in *id. Prints nothing.
Existing look_up(const Name& name, FileId* id);

// Opens name for reading in text mode, with a stream buffer, spelled as its form says.
// Returns nullptr when that fails; prints nothing.
std::FILE* open_text(const Name& name);

// For a list whose bytes are not 8-bit text (UTF-16): list, the file called name opened
// by open_text and read up to byte position, as a stream in binary mode at that
// position. Where text and binary streams are the same (POSIX) it is list itself, so a
// pipe works too. Returns nullptr when it cannot be reopened; list is closed then.
std::FILE* reopen_binary(std::FILE* list, const Name& name, std::uint64_t position);

// Reads the next byte of a buffered stream, as getc does, but takes up a read that a
// signal interrupted (a list on a pipe) instead of reporting it as an error.
int read_byte(std::FILE* stream);

// Whether stream is a regular file (not a pipe or a device), whose bytes can be read
// ahead without waiting for whoever writes them.
bool is_regular_file(std::FILE* stream);

// Stores what identifies the open stream in *id. False when the system cannot say.
bool identify_stream(std::FILE* stream, FileId* id);

// The byte position of stream's next byte, into *position; false when it has none (a
// pipe).
bool stream_position(std::FILE* stream, std::uint64_t* position);

// Moves stream to byte position, forgetting what it had buffered and that it had met its
// end or an error, so that the next read asks the file again. False when it cannot be positioned.
bool move_stream(std::FILE* stream, std::uint64_t position);

#if defined(_WIN32)
// Windows only, for the other rooms' Windows files: the UTF-16 form of a path (at most
// kLongestPath bytes), through which every file call is made, converted strictly from the
// ANSI code page for the byte forms, from UTF-8 for the UTF-8 ones. False when text is
// not valid in that encoding, and for kUnusable.
constexpr std::size_t kWidePathSize = kLongestPath + 1;
bool to_wide_path(const char* text, NameForm form, wchar_t (&wide)[kWidePathSize]);
#endif

#endif  // TESSARUNE_PLATFORM_PLATFORM_H
