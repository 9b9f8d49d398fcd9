// What differs between Windows and POSIX, behind plain functions: how the command line
// and a name reach the program and the system, open files and what identifies them,
// 64-bit positioned reads and writes that a signal does not break, hints to the disk, and
// how a list is opened and read. platform_posix.cc and platform_windows.cc each implement
// all of it for one system (CMake builds one); platform.cc holds what both share. The
// output's temporary files and interrupts are the output room's (output/), which has a
// file per system of its own.
#ifndef TESSARUNE_PLATFORM_PLATFORM_H
#define TESSARUNE_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>

// The longest name the program takes, in bytes of the text it arrives as: the command
// line's argument (POSIX: its bytes; Windows: in the ANSI code page where that holds it
// exactly, else in UTF-8) or the list's line (UTF-8 for a UTF-16 list).
constexpr std::size_t kMaxNameLength = 1023;

// The longest path the program ever builds, in NameUnits: a name, or a temporary file's
// beside one.
constexpr std::size_t kLongestPath = kMaxNameLength + 64;

// The arguments the program keeps: its own name and the six it looks at. Which is which
// is the command line's business (cli.h).
constexpr int kArgumentsKept = 1 + 6;

// The few differences that sizes or constant tests need to know at build time.
#if defined(_WIN32)
// Windows hands the command line over in UTF-16 (wmain), and every file call is made in
// UTF-16: a name is held so from where it enters.
using ArgumentChar = wchar_t;
using NameUnit = wchar_t;
// The longest command line Windows takes is 32,767 UTF-16 units; each is at most 2 bytes
// as printed in any ANSI code page (UTF-8's among them); then a NUL an argument.
constexpr std::size_t kCommandLineStorage = 3 * 32767 + kArgumentsKept;
// Text ends its lines with CR LF (and may end at a Ctrl+Z): text streams write CR LF for
// LF, and the list reader reads a list as a text stream would (list.h).
constexpr bool kTextEndsLinesWithCrLf = true;
// No hints to the disk of the kind expect_reads gives.
constexpr bool kSystemTakesReadHints = false;
#else
// Names are bytes, handed to the system as they are, UTF-8 being the convention.
using ArgumentChar = char;
using NameUnit = char;
constexpr std::size_t kCommandLineStorage = 1;
constexpr bool kTextEndsLinesWithCrLf = false;
constexpr bool kSystemTakesReadHints = true;
#endif

// A name as the system takes it, settled once where it enters (name_from_argument,
// name_from_line): bytes on POSIX, UTF-16 on Windows. A Windows name that holds half a
// surrogate pair (an argument that is not UTF-16, or a list line valid in no encoding,
// each byte past ASCII kept as one) is only printed: it is never handed to the system, so
// every call with it fails.
struct Name {
  NameUnit text[kMaxNameLength + 1];  // NUL-terminated
};

// The units of name before its NUL.
std::size_t name_length(const Name& name);

// The command line as the program takes it, held by the entry. Arguments after the first
// kArgumentsKept are counted, not kept.
struct CommandLine {
  int count;                                 // arguments, the program's own name included
  const char* arguments[kArgumentsKept];     // each as it is printed and as its digits are
                                             // read: POSIX its bytes; Windows in the ANSI
                                             // code page, "?" for each character it lacks
  const ArgumentChar* given[kArgumentsKept]; // each as the system gave it, for names
  char storage[kCommandLineStorage];         // Windows: the printed texts
};

// Fills *line from the command line the system gave, which must outlive it.
void take_command_line(int argc, const ArgumentChar* const argv[], CommandLine* line);

// Settles argument at of the command line into *name: POSIX its bytes; Windows its UTF-16
// form exactly, never a best-fitted or default character. False, and *name as it was, when
// it is longer than kMaxNameLength bytes (see there): a name is refused, never shortened.
bool name_from_argument(const CommandLine& line, int at, Name* name);

// What the bytes of a list line are.
enum class LineText {
  kEightBit,  // an 8-bit list's: POSIX names as they are; Windows in the ANSI code page
              // where that reading names a file, else in UTF-8 where the line is UTF-8
              // past ASCII (a list saved by Notepad), else in the code page
  kUtf8,      // a UTF-16 list's line, held in UTF-8
};

// Settles the first length bytes of text, a list line's name, into *name, and returns how
// they were read (Windows: kUtf8 for an 8-bit line read as UTF-8). Looks at what stands
// at the name only for that choice (Windows, a line past ASCII), and prints nothing.
// REQUIRES: length <= kMaxNameLength, no NUL among them.
LineText name_from_line_bytes(const char* text, std::size_t length, LineText given,
                              Name* name);

// Where the last character of name's first length units starts: on POSIX, where names
// are bytes, at its last byte; on Windows at its last UTF-16 unit, or the first of a
// surrogate pair (an emoji), so that what comes before it is still a name. REQUIRES:
// length > 0.
std::size_t last_character_start(const Name& name, std::size_t length);

// The units of name up to and including its last path separator (POSIX "/"; Windows "\",
// "/" or a drive's ":"): its folder's part, 0 for a name in the working folder.
std::size_t folder_length(const Name& name);

// How the messages, Shift_JIS texts, reach standard output: as their bytes wherever it is
// a file or a pipe, so that logs, scripts and iconv see them unchanged; as text a reader
// can read where it is a terminal that shows another encoding: UTF-8 on a POSIX terminal
// whose locale's character set is UTF-8, wide text on a Windows console, which shows it
// in any code page. Asked of the system once.
enum class MessageForm {
  kShiftJis,  // the bytes as they are stored
  kUtf8,      // given to print_utf8 as UTF-8
};
MessageForm message_form();

// Writes length bytes of UTF-8 text to standard output: POSIX as they are; on a Windows
// console as wide text.
void print_utf8(const char* text, std::size_t length);

// Writes name to standard output as a reader sees it: POSIX its bytes; on a Windows
// console as wide text, whole; elsewhere on Windows in the ANSI code page, one "?" for
// each character the code page cannot show (never a look-alike) and for each unit that
// is not a character, at any length.
void print_name(const Name& name);

// Writes a list line, read as text says, to standard output: as its bytes, or for kUtf8
// on Windows as print_name does; an 8-bit line on a Windows console is taken in the ANSI
// code page, as the system takes its names.
void print_line(const char* line, LineText text);

// Writes an argument as the command line holds it (bytes; on Windows in the ANSI code
// page) to standard output: as its bytes, or on a Windows console as wide text.
void print_argument(const char* text);

// Windows: where the console window was made for this program alone (it was started by a
// double-click or a drop onto the .exe, not from cmd or PowerShell) and standard output
// and input are that console, waits for Enter, so that what was printed stays readable
// until then. Anywhere else, and on POSIX, returns at once. Prints nothing.
void keep_own_window_open();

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
  std::int64_t changed;  // when its bytes or facts last changed, in the system's units
                         // (POSIX: the change time in nanoseconds; Windows: the last
                         // write time): equal only if nothing was written in between
};

// Opens name for reading, never waiting for a writer (a FIFO opens at once, and then
// cannot be read at positions). Returns kNoFile when it cannot be opened; prints nothing.
FileHandle open_input(const Name& name);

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

// Reads at most length bytes at byte position of file, in one call into the system:
// how many came (fewer where the file ends sooner, and maybe where it does not), 0 at
// its end, -1 when reading failed. A read that a signal interrupted is taken up again.
// For a reader that asks for more where it needs more (the list's).
std::int64_t read_at_most(FileHandle file, std::uint64_t position, void* buffer,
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

// Opens name for reading only when it is a regular file now, for what is done ahead of
// an entry's turn (hints, a crop made ahead): anything else (a FIFO, a device, a folder)
// is left alone, unopened, since opening it can do something of its own. kNoFile
// otherwise. The caller closes it with close_file.
FileHandle open_if_regular(const Name& name);

// Writes length bytes of buffer at the file's position. False when fewer could be
// written (a full disk, a file-size limit). A write that a signal interrupted is taken up
// again.
bool write_all(FileHandle file, const void* buffer, std::size_t length);

// Starts the file's written bytes on their way to its disk, without waiting for them
// (Linux: sync_file_range). A hint only: nothing where the system has no such call.
void start_write_back(FileHandle file);

// What stands at a name now, links followed.
enum class Existing {
  kNothing,       // no file (or none that can be looked at)
  kNotFolder,     // a file, or anything else that is not a folder (a device, a FIFO)
  kFolder,
  kReadOnlyFile,  // Windows: a file marked read-only, which is not to be replaced (the
                  // system may or may not refuse it); POSIX has no such mark on a file
};

// Looks at what the name leads to now; for kNotFolder and kReadOnlyFile stores what identifies it in *id. Prints nothing.
Existing learn_name(const Name& name, FileId* id);

// Fills *facts for what the name leads to now, links followed, as learn_file does for
// an open file, without opening it: false when nothing can be looked at there.
bool learn_named(const Name& name, FileFacts* facts);

// Opens the list called name for reading: each byte as the file holds it, a regular file
// read at positions (read_at_most), anything else in order (read_next). Only a file or a pipe
// (POSIX: a FIFO, whose writer's lines are waited for; or the terminal the process is run
// from) is a list: any other device (a serial port, a printer, NUL, /dev/null) is not read
// at all. Opening never waits; reading may (a pipe's, a terminal's next line). Returns
// kNoFile where it is not a list or cannot be opened; prints nothing. The caller closes
// it with close_file.
FileHandle open_list_file(const Name& name);

// Fills *facts for an open list, as learn_file does for a file but with a length only for
// a regular file (0 otherwise): what identifies it, and whether it is a regular file (not
// a pipe or a device), whose bytes can be read at positions and ahead without waiting for
// whoever writes them. False when the system cannot say.
bool learn_list_file(FileHandle file, FileFacts* facts);

// Reads what comes next of a file read in order (a pipe, a terminal), at most length
// bytes, waiting until some come: how many came, 0 at its end, -1 when reading failed. A
// read that a signal interrupted is taken up again.
std::int64_t read_next(FileHandle file, void* buffer, std::size_t length);

// Threads, for work done ahead of its turn. A thread started with start_thread runs
// work(argument) and is waited for with join_thread, never ended from outside; a Lock
// and a Wakeup (a condition to wait for under the lock) hand work between threads. Each
// is a record its owner keeps in place from its start (or init) until no thread uses
// it; none holds anything to free. A thread started so never takes a signal (POSIX):
// signal handlers run on the thread that started the run, as if there were no other.
struct Thread {
  alignas(8) unsigned char storage[16];
  void (*work)(void*);
  void* argument;
  int stack;  // POSIX: which of the process's own thread stacks it runs on, or -1
};
struct Lock {
  alignas(8) unsigned char storage[64];
};
struct Wakeup {
  alignas(8) unsigned char storage[64];
};

// Starts a thread that runs work(argument). False when the system cannot start one
// (no memory, a limit on threads), and no thread runs then. On Linux it starts on a
// processor other than this thread's where the process may use another, so that it runs
// at once while this thread goes on working, and may then run on any the process may use.
bool start_thread(void (*work)(void*), void* argument, Thread* thread);

// Waits for the thread to return from its work.
void join_thread(Thread* thread);

void init_lock(Lock* lock);
void take_lock(Lock* lock);
void release_lock(Lock* lock);

void init_wakeup(Wakeup* wakeup);
// Lets the lock go, waits until wake_all is called (or, rarely, for nothing: the caller
// looks again at what it waits for) and takes the lock again. REQUIRES: lock is held.
void wait_for_wakeup(Wakeup* wakeup, Lock* lock);
void wake_all(Wakeup* wakeup);
// Wakes one thread waiting, if any.
void wake_one(Wakeup* wakeup);

// How many processors this process may run on: those its affinity allows (taskset, a
// container's CPU set), at least 1.
unsigned usable_processors();

// A steady clock, in microseconds from some fixed moment: for how long work takes, never
// the time of day. Costs no call into the system where it can (Linux: the vDSO).
std::int64_t steady_microseconds();

#if defined(_WIN32)
// Windows only, for the other rooms' Windows files. Whether name, a name or a temporary's
// path in UTF-16, may be handed to the system: not when it holds half a surrogate pair.
bool is_system_name(const wchar_t* name);

// Sharing that never keeps another process from reading, writing, renaming or removing a
// file this one has open: FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE.
constexpr unsigned long kShareAll = 0x1 | 0x2 | 0x4;
#endif

#endif  // TESSARUNE_PLATFORM_PLATFORM_H
