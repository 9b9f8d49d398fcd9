// What differs between Windows and POSIX, behind plain functions: how a name reaches the
// system's open calls and the console, what identifies an open file, 64-bit file
// positions, reads and writes that a signal does not break, and how text streams end
// their lines. Everything else uses the standard streams as they are.
#ifndef TESSARUNE_PLATFORM_PLATFORM_H
#define TESSARUNE_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How a name is spelled: what its bytes mean, and so how the system is handed it and how
// it is printed. On POSIX every form is handed over and printed as its bytes, UTF-8
// being the convention there; the forms differ on Windows only.
enum class NameForm {
  kBytes,      // bytes as read (the command line, an 8-bit list): handed over and printed
               // as they are, in the ANSI code page
  kBytesUtf8,  // bytes as read that did not open as they are but did as UTF-8: handed over
               // through the wide calls, printed as they are
  kUtf8,       // UTF-8 from UTF-16 (a UTF-16 list; on Windows a command-line argument the
               // ANSI code page cannot hold): handed over through the wide calls, printed
               // in the ANSI code page with "?" for what it cannot show
};

// The longest name the program takes, in bytes.
constexpr std::size_t kMaxNameLength = 1023;

// A name with its spelling: the two never travel apart.
struct Name {
  char text[kMaxNameLength + 1];  // NUL-terminated
  NameForm form;
};

// The arguments the program looks at: its own name, the mode flag, the name, X, Y, XS, YS.
constexpr int kArgumentsUsed = 7;

#if defined(_WIN32)
// Windows hands the command line over in UTF-16 (wmain), converted here.
using ArgumentChar = wchar_t;
// The longest command line Windows takes is 32,767 UTF-16 units; each is at most 3 bytes
// in UTF-8 or 2 in the ANSI code page; then a NUL an argument.
constexpr std::size_t kCommandLineStorage = 3 * 32767 + kArgumentsUsed;
#else
using ArgumentChar = char;
constexpr std::size_t kCommandLineStorage = 1;
#endif

// The command line as the program takes it, held by the entry: each argument with its
// spelling. Arguments after the first kArgumentsUsed are counted, not kept.
struct CommandLine {
  int count;                               // arguments, the program's own name included
  const char* arguments[kArgumentsUsed];   // the first ones, NUL-terminated
  NameForm forms[kArgumentsUsed];          // how each is spelled
  char storage[kCommandLineStorage];       // Windows: the arguments' converted texts
};

// Fills *line from the command line the system gave. POSIX: every argument as its
// bytes. Windows (from wmain's UTF-16 arguments): an argument that the ANSI code page
// holds exactly, with no character best-fitted into another or made a default one, as
// those bytes (kBytes), so that all that worked before works the same; any other as UTF-8
// (kUtf8), which the system is then handed through the wide calls.
void take_command_line(int argc, const ArgumentChar* const argv[], CommandLine* line);

// Whether names of this form reach the system as UTF-8, through the wide calls: then a
// name is cut only between whole characters. False for every form on POSIX.
bool spelled_as_utf8(NameForm form);

// What identifies an open file, however it was named: device and inode on POSIX, volume
// and file index on Windows.
struct FileId {
  std::uint64_t device;
  std::uint64_t index;
};

// Where text streams write CR LF for LF and read CR LF as LF themselves (Windows), a list
// read as bytes drops the CR before a line's LF, as a text-mode read would.
#if defined(_WIN32)
constexpr bool kTextStreamsEndLinesWithCrLf = true;
#else
constexpr bool kTextStreamsEndLinesWithCrLf = false;
#endif

// Opens name for binary reading with no stream buffer of its own, so that each read moves
// bytes straight into the caller's buffer, and stores in *opened how it opened. A kBytes
// name is tried as it is; on Windows, when that fails and it is valid UTF-8 with at least
// one byte past ASCII, it is tried as UTF-8 (*opened is then kBytesUtf8). Any other form
// is opened as it says. Returns nullptr when it cannot be opened; prints nothing.
std::FILE* open_input(const Name& name, NameForm* opened);

// What stands at a name now, links followed.
enum class Existing {
  kNothing,  // no file (or none that can be looked at)
  kFile,     // a file, or anything else that is not a folder
  kFolder,
};

// Looks at what the name, spelled as its form says, leads to now; for kFile stores what
// identifies it in *id. Prints nothing.
Existing look_up(const Name& name, FileId* id);

// The room a temporary file's name needs beyond its folder's: a dot, the program's name,
// the process and a count.
constexpr std::size_t kTemporarySuffixRoom = 48;

// An output while it is built: a new file beside the output's name, put in its place
// once it is whole. On Linux, where the file system allows, it has no name at all until
// then (O_TMPFILE), so that even a process killed outright leaves nothing behind.
struct OutputFile {
  std::FILE* file;                                       // open for writing, unbuffered
  char temporary[kMaxNameLength + kTemporarySuffixRoom];  // its name while it is built,
                                                         // or empty while it has none
  NameForm form;                                         // how temporary is spelled
  int unnamed;  // Linux: a second descriptor of the nameless file to link it by; or -1
};

// Creates a new, empty temporary file in the folder of output, spelled as output is, with
// the permissions a new file of output's name would get (0666 less the umask on POSIX),
// into *out. While it has a name, an interrupt that would end the process (POSIX: SIGINT,
// SIGTERM, SIGHUP or SIGPIPE, where it ends the process; Windows: Ctrl+C, Ctrl+Break,
// closing the console) removes it first, and the process then ends as it would have
// (Windows: with status 1). False when it cannot be created; prints nothing.
bool create_beside(const Name& output, OutputFile* out);

// Closes out's file. False when that fails (a full disk may show only here).
bool close_output(OutputFile* out);

// Puts out's closed temporary file in place under output's name, which it replaces
// whole: a file there, or a link (the file the link led to is left alone). When that
// fails the temporary file is removed. Returns whether it is in place.
bool rename_into_place(OutputFile* out, const Name& output);

// Removes out's closed temporary file, or lets a nameless one go.
void discard_output(OutputFile* out);

// Opens name for reading in text mode, with a stream buffer, spelled as its form says.
// Returns nullptr when that fails; prints nothing.
std::FILE* open_text(const Name& name);

// Writes text, a name, an argument or a list line, to standard output as its form says
// names are printed: as its bytes, or for kUtf8 on Windows converted to the ANSI code
// page, with "?" for each character the code page cannot show (never a look-alike).
void print_name(const char* text, NameForm form);

// Stores what identifies the open file in *id. False when the system cannot say.
bool identify_file(std::FILE* file, FileId* id);

// Reads length bytes at byte position of file (past 2 and 4 GiB too) into buffer, where
// the stream's own position does not matter. Returns how many arrived, fewer when the
// file ends sooner, or -1 when reading failed (a folder, a device error). A read that a
// signal interrupted is taken up again.
std::int64_t read_at(std::FILE* file, std::uint64_t position, void* buffer,
                     std::size_t length);

// Writes length bytes of buffer at the file's position. False when fewer could be
// written (a full disk). A write that a signal interrupted is taken up again.
bool write_all(std::FILE* file, const void* buffer, std::size_t length);

// Reads the next byte of a buffered stream, as getc does, but takes up a read that a
// signal interrupted (a list on a pipe) instead of reporting it as an error.
int read_byte(std::FILE* file);

// Tells the system that length bytes at position of file will be read soon, so that the
// disk is asked for all of them at once rather than piece by piece as they are read. A
// hint only; nothing on Windows.
void expect_reads(std::FILE* file, std::uint64_t position, std::uint64_t length);

// A file opened only to ask the system ahead of time for bytes that will be read of it
// soon (POSIX: a descriptor of its own, or -1). Hints only: nothing read through it is
// ever used for more than asking for more.
struct ReadHint {
  int descriptor;
};

// Opens name, spelled as its form says, into *hint and asks for its first length bytes.
// False (and no descriptor) when it cannot be opened, or where the system takes no such
// hints (Windows).
bool start_hint(const Name& name, std::uint64_t length, ReadHint* hint);

// Copies the length bytes at position of the hinted file into buffer if they are all in
// memory already, without waiting for the disk. False when they are not (yet), or the
// file holds fewer.
bool read_if_cached(const ReadHint& hint, std::uint64_t position, void* buffer,
                    std::size_t length);

// Asks for length bytes at position of the hinted file.
void ask_for(const ReadHint& hint, std::uint64_t position, std::uint64_t length);

// Closes the hinted file, if it is open, and leaves *hint with none.
void end_hint(ReadHint* hint);

// Whether file is a regular file (not a pipe or a device), whose bytes can be read ahead
// without waiting for whoever writes them.
bool is_regular_file(std::FILE* file);

// Stores the file's length in *length. Returns false when the file cannot be positioned
// (a pipe, say), so that it has no length to read at.
bool find_length(std::FILE* file, std::uint64_t* length);

// For a list whose bytes are not 8-bit text (UTF-16): list, the file called name opened
// by open_text and read up to byte position, as a stream in binary mode at that
// position. Where text and binary streams are the same (POSIX) it is list itself, so a
// pipe works too. Returns nullptr when it cannot be reopened; list is closed then.
std::FILE* reopen_binary(std::FILE* list, const Name& name, std::uint64_t position);

#endif  // TESSARUNE_PLATFORM_PLATFORM_H
