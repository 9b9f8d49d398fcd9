// The platform's contract on Windows: names are held in UTF-16, settled so where they
// enter from the command line or a list, and printed in the ANSI code page; files are
// handles.
#include "platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

static_assert(kShareAll == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
              "kShareAll is every kind of sharing");

// The most bytes one character takes in any ANSI code page (UTF-8's among them).
constexpr int kMostCharacterBytes = 4;

// The units the character at c takes: 2 for a surrogate pair, else 1.
static int character_units(const wchar_t* c) {
  return IS_HIGH_SURROGATE(c[0]) && IS_LOW_SURROGATE(c[1]) ? 2 : 1;
}

static bool is_half_pair(const wchar_t* c, int units) {
  return units == 1 && (IS_HIGH_SURROGATE(*c) || IS_LOW_SURROGATE(*c));
}

bool is_system_name(const wchar_t* name) {
  int units = 0;
  for (const wchar_t* c = name; *c != L'\0'; c += units) {
    units = character_units(c);
    if (is_half_pair(c, units)) return false;
  }
  return true;
}

// The character at c as a reader of the console sees it, into out: its bytes in the ANSI
// code page, or "?" where the code page cannot show it (no look-alike) or it is not a
// character (half a surrogate pair). Returns the bytes stored; *units says how many units
// it took.
static int printed_character(const wchar_t* c, char (&out)[kMostCharacterBytes], int* units) {
  *units = character_units(c);
  BOOL defaulted = FALSE;
  const int got = is_half_pair(c, *units) ? 0
                       : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, *units, out,
                                             kMostCharacterBytes, nullptr, &defaulted);
  if (got > 0 && !defaulted) return got;
  out[0] = '?';
  return 1;
}

// Whether standard output is a console, which is given wide text: asked once.
static bool to_console() {
  static int console = -1;
  if (console < 0) {
    DWORD mode = 0;
    console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? 1 : 0;
  }
  return console == 1;
}

MessageForm message_form() { return to_console() ? MessageForm::kUtf8 : MessageForm::kShiftJis; }

// Writes length units of wide text to the console, in pieces; what the C library holds
// for standard output goes first.
static void write_console(const wchar_t* text, std::size_t length) {
  std::fflush(stdout);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (std::size_t done = 0; done < length;) {
    const std::size_t left = length - done;
    const DWORD part = left < 8192 ? static_cast<DWORD>(left) : 8192;
    DWORD written = 0;
    if (!WriteConsoleW(out, text + done, part, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// Room for the longest text printed at once as wide text: an argument, whose printed
// bytes the command line's storage holds (a unit of text at most for each byte), a list
// line or a message. Only the thread that prints uses it.
static wchar_t console_text[kCommandLineStorage];

// Converts length bytes of text in code_page to wide text and writes it to the console.
static void write_console_from(UINT code_page, const char* text, std::size_t length) {
  if (length == 0 || length > kCommandLineStorage) return;
  const int units = MultiByteToWideChar(code_page, 0, text, static_cast<int>(length),
                                        console_text, static_cast<int>(kCommandLineStorage));
  write_console(console_text, static_cast<std::size_t>(units > 0 ? units : 0));
}

void print_utf8(const char* text, std::size_t length) {
  if (to_console()) {
    write_console_from(CP_UTF8, text, length);
  } else {
    std::fwrite(text, 1, length, stdout);
  }
}

void print_argument(const char* text) {
  if (to_console()) {
    write_console_from(CP_ACP, text, std::strlen(text));
  } else {
    std::fputs(text, stdout);
  }
}

// Writes text as a reader of the console sees it, a character at a time, at any length.
static void print_wide(const wchar_t* text) {
  if (to_console()) {
    write_console(text, std::wcslen(text));
    return;
  }
  char bytes[kMostCharacterBytes];
  int units = 0;
  for (const wchar_t* c = text; *c != L'\0'; c += units) {
    const int got = printed_character(c, bytes, &units);
    std::fwrite(bytes, 1, static_cast<std::size_t>(got), stdout);
  }
}

void take_command_line(int argc, const wchar_t* const argv[], CommandLine* line) {
  line->count = argc;
  char* at = line->storage;
  char* const end = line->storage + sizeof line->storage;
  for (int i = 0; i < argc && i < kArgumentsKept; ++i) {
    line->given[i] = argv[i];
    line->arguments[i] = at;
    char bytes[kMostCharacterBytes];
    int units = 0;
    for (const wchar_t* c = argv[i]; *c != L'\0'; c += units) {
      const int got = printed_character(c, bytes, &units);
      // Cannot happen within the longest command line: 3 bytes a unit at most.
      if (end - at <= got) break;
      std::memcpy(at, bytes, static_cast<std::size_t>(got));
      at += got;
    }
    *at++ = '\0';
  }
}

// The bytes the UTF-16 text takes in code_page (the ANSI code page or UTF-8), its NUL
// left out, exactly: 0 where it cannot be converted, or a character would be best-fitted
// or made a default one.
static std::size_t encoded_length(const wchar_t* text, UINT code_page) {
  BOOL defaulted = FALSE;
  const int bytes = code_page == CP_UTF8
                        ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr,
                                              0, nullptr, nullptr)
                        : WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text, -1,
                                              nullptr, 0, nullptr, &defaulted);
  return bytes <= 0 || defaulted ? 0 : static_cast<std::size_t>(bytes - 1);
}

bool name_from_argument(const CommandLine& line, int at, Name* name) {
  const wchar_t* const given = line.given[at];
  // The length as the name was measured when arguments were held in bytes: in the code
  // page where it holds the name exactly, else in UTF-8, else as printed.
  std::size_t bytes = encoded_length(given, CP_ACP);
  if (bytes == 0) bytes = encoded_length(given, CP_UTF8);
  if (bytes == 0) bytes = std::strlen(line.arguments[at]);
  const std::size_t units = std::wcslen(given);
  if (bytes > kMaxNameLength || units > kMaxNameLength) return false;
  std::memcpy(name->text, given, (units + 1) * sizeof(wchar_t));
  return true;
}

// Fills name with the UTF-16 form of text's length bytes read in code_page, strictly.
// False when they are not valid there.
static bool convert_name(const char* text, std::size_t length, UINT code_page, Name* name) {
  const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text,
                                        static_cast<int>(length), name->text,
                                        static_cast<int>(kMaxNameLength));
  if (units <= 0 && length > 0) return false;
  name->text[units > 0 ? units : 0] = L'\0';
  return true;
}

static bool past_ascii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if ((text[i] & 0x80) != 0) return true;
  }
  return false;
}

static bool names_a_file(const Name& name) {
  return GetFileAttributesW(name.text) != INVALID_FILE_ATTRIBUTES;
}

LineText name_from_line_bytes(const char* text, std::size_t length, LineText given,
                              Name* name) {
  if (given == LineText::kUtf8) {
    convert_name(text, length, CP_UTF8, name);  // always valid: the list reader made it
    return LineText::kUtf8;
  }
  // A line that names a file in the code page is never reinterpreted: Shift_JIS lists
  // stay as they were. ASCII reads the same in both.
  const bool ascii = !past_ascii(text, length);
  const bool in_code_page = convert_name(text, length, CP_ACP, name);
  if (in_code_page && (ascii || names_a_file(*name))) return LineText::kEightBit;
  Name as_utf8;
  if (!ascii && convert_name(text, length, CP_UTF8, &as_utf8)) {
    *name = as_utf8;
    return LineText::kUtf8;
  }
  if (in_code_page) return LineText::kEightBit;
  // Valid in no encoding: each byte past ASCII is kept as half a surrogate pair, so that
  // the name prints with a "?" for it and is never handed to the system.
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    name->text[i] = byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(0xdc00 | byte);
  }
  name->text[length] = L'\0';
  return LineText::kEightBit;
}

std::size_t last_character_start(const Name& name, std::size_t length) {
  std::size_t start = length - 1;
  if (start > 0 && IS_SURROGATE_PAIR(name.text[start - 1], name.text[start])) --start;
  return start;
}

std::size_t folder_length(const Name& name) {
  std::size_t length = 0;
  for (std::size_t i = 0; name.text[i] != L'\0'; ++i) {
    const wchar_t c = name.text[i];
    if (c == L'\\' || c == L'/' || c == L':') length = i + 1;
  }
  return length;
}

void print_name(const Name& name) { print_wide(name.text); }

void print_line(const char* line, LineText text) {
  if (to_console()) {
    write_console_from(text == LineText::kUtf8 ? CP_UTF8 : CP_ACP, line, std::strlen(line));
    return;
  }
  // A list line: the longest name, CR, LF.
  wchar_t wide[kMaxNameLength + 2 + 1];
  if (text != LineText::kUtf8 ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, wide,
                          static_cast<int>(sizeof wide / sizeof wide[0])) == 0) {
    std::fputs(line, stdout);
    return;
  }
  print_wide(wide);
}

void keep_own_window_open() {
  // Another process on the console (cmd, PowerShell, a terminal) keeps its window.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || !GetConsoleMode(in, &mode)) {
    return;
  }
  std::fflush(stdout);
  FlushConsoleInputBuffer(in);
  // A line is read whole: Enter ends the wait. A closed window ends the process anyway.
  wchar_t typed[64];
  DWORD got = 0;
  while (ReadConsoleW(in, typed, 64, &got, nullptr) && got > 0 && typed[got - 1] != L'\n') {
  }
}

static HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Reading never keeps another process from writing, renaming or removing the file.
FileHandle open_input(const Name& name) {
  if (!is_system_name(name.text)) return kNoFile;
  const HANDLE handle = CreateFileW(name.text, GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

bool close_file(FileHandle file) {
  return file == kNoFile || CloseHandle(handle_of(file)) != 0;
}

static FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// What the system says of the open handle: its identity, whether it is a regular disk
// file, and such a file's length (0 for anything else).
static bool learn_handle(HANDLE handle, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  facts->id = id_of(info);
  facts->regular = GetFileType(handle) == FILE_TYPE_DISK &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts->length = facts->regular
                      ? static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow
                      : 0;
  facts->changed = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
      info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool learn_named(const Name& name, FileFacts* facts) {
  if (!is_system_name(name.text)) return false;
  // Opened for its attributes alone, which reads nothing and never waits for a device.
  const HANDLE handle = CreateFileW(name.text, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool learnt = learn_handle(handle, facts);
  CloseHandle(handle);
  return learnt;
}

bool learn_file(FileHandle file, FileFacts* facts) {
  // Anything but a disk file (a serial port, the console, NUL) is not even asked.
  return GetFileType(handle_of(file)) == FILE_TYPE_DISK && learn_handle(handle_of(file), facts);
}

// The most bytes one ReadFile or WriteFile is asked for: its count is a DWORD, and a
// gibibyte a call costs nothing against the bytes it moves.
constexpr DWORD kLargestPiece = 0x40000000u;

static DWORD piece_of(std::size_t length) {
  return length < kLargestPiece ? static_cast<DWORD>(length) : kLargestPiece;
}

// A read at a position of a handle opened for ordinary (not overlapped) reads.
std::int64_t read_at_most(FileHandle file, std::uint64_t position, void* buffer,
                          std::size_t length) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD n = 0;
  if (ReadFile(handle_of(file), buffer, piece_of(length), &n, &where)) return n;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

Residence read_in_memory(FileHandle, std::uint64_t, void*, std::size_t, std::size_t* got) {
  *got = 0;
  return Residence::kCannotTell;
}

Residence memory_holds(FileHandle, std::uint64_t, std::uint64_t) {
  return Residence::kCannotTell;
}

void expect_reads(FileHandle, std::uint64_t, std::uint64_t) {}

void start_write_back(FileHandle) {}

bool write_all(FileHandle file, const void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    DWORD n = 0;
    if (!WriteFile(handle_of(file), static_cast<const char*>(buffer) + done,
                   piece_of(length - done), &n, nullptr) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

Existing learn_name(const Name& name, FileId* id) {
  if (!is_system_name(name.text)) return Existing::kNothing;
  // Backup semantics open folders too; no access is asked for, so nothing is disturbed.
  const HANDLE handle = CreateFileW(name.text, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Existing::kNothing;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return Existing::kNothing;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Existing::kFolder;
  *id = id_of(info);
  // Windows refuses to replace such a file, Wine does not: the mark is looked at here.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Existing::kReadOnlyFile;
  }
  return Existing::kNotFolder;
}

FileHandle open_list_file(const Name& name) {
  if (!is_system_name(name.text)) return kNoFile;
  // A disk file or a pipe is read; a device (a serial port, a printer, NUL, the console)
  // is opened, looked at and closed before anything is read of it.
  const HANDLE handle = CreateFileW(name.text, GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kNoFile;
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    CloseHandle(handle);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

bool learn_list_file(FileHandle file, FileFacts* facts) {
  return learn_handle(handle_of(file), facts);
}

std::int64_t read_next(FileHandle file, void* buffer, std::size_t length) {
  DWORD n = 0;
  if (ReadFile(handle_of(file), buffer, piece_of(length), &n, nullptr)) return n;
  // A pipe whose writer has closed it has ended.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

static_assert(sizeof(HANDLE) <= sizeof(Thread::storage), "a thread fits its record");
static_assert(sizeof(SRWLOCK) <= sizeof(Lock::storage), "a lock fits its record");
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Wakeup::storage), "a wakeup fits its record");

template <typename T>
static T* held(unsigned char* storage) {
  return std::launder(reinterpret_cast<T*>(storage));
}

static DWORD WINAPI run_work(void* thread) {
  const Thread& given = *static_cast<Thread*>(thread);
  given.work(given.argument);
  return 0;
}

bool start_thread(void (*work)(void*), void* argument, Thread* thread) {
  thread->work = work;
  thread->argument = argument;
  thread->stack = -1;
  // Kernel32's own threads: the program needs no threading DLL beside it.
  HANDLE* handle = new (thread->storage) HANDLE{};
  *handle = CreateThread(nullptr, 0, run_work, thread, 0, nullptr);
  return *handle != nullptr;
}

void join_thread(Thread* thread) {
  const HANDLE handle = *held<HANDLE>(thread->storage);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

void init_lock(Lock* lock) { InitializeSRWLock(new (lock->storage) SRWLOCK{}); }
void take_lock(Lock* lock) { AcquireSRWLockExclusive(held<SRWLOCK>(lock->storage)); }
void release_lock(Lock* lock) { ReleaseSRWLockExclusive(held<SRWLOCK>(lock->storage)); }

void init_wakeup(Wakeup* wakeup) {
  InitializeConditionVariable(new (wakeup->storage) CONDITION_VARIABLE{});
}
void wait_for_wakeup(Wakeup* wakeup, Lock* lock) {
  SleepConditionVariableSRW(held<CONDITION_VARIABLE>(wakeup->storage),
                            held<SRWLOCK>(lock->storage), INFINITE, 0);
}
void wake_all(Wakeup* wakeup) { WakeAllConditionVariable(held<CONDITION_VARIABLE>(wakeup->storage)); }
void wake_one(Wakeup* wakeup) { WakeConditionVariable(held<CONDITION_VARIABLE>(wakeup->storage)); }

std::int64_t steady_microseconds() {
  LARGE_INTEGER count{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  if (frequency.QuadPart <= 0) return 0;
  // In two steps, so that a counter of many hours does not overflow on the way.
  const std::int64_t seconds = count.QuadPart / frequency.QuadPart;
  const std::int64_t rest = count.QuadPart % frequency.QuadPart;
  return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}
