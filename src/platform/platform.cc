#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

// Each read of a picture or write of an output moves bytes straight between the caller's
// buffer and the file.
static std::FILE* unbuffered(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

int read_byte(std::FILE* file) {
  for (;;) {
    errno = 0;
    const int c = std::getc(file);
    if (c != EOF || !std::ferror(file) || errno != EINTR) return c;
    std::clearerr(file);
  }
}

bool close_output(OutputFile* out) {
  const bool closed = std::fclose(out->file) == 0;
  out->file = nullptr;
  return closed;
}

static std::size_t folder_length(const char* text, NameForm form);
static unsigned long process_number();

// Builds in out->temporary the name of the count-th candidate for a temporary file beside
// output: output's folder, then ".tessarune-PROCESS-COUNT". False when it does not fit.
static bool temporary_name(const Name& output, unsigned count, OutputFile* out) {
  const std::size_t folder = folder_length(output.text, output.form);
  if (folder + kTemporarySuffixRoom > sizeof out->temporary) return false;
  std::memcpy(out->temporary, output.text, folder);
  std::snprintf(out->temporary + folder, sizeof out->temporary - folder, ".tessarune-%lu-%u",
                process_number(), count);
  out->form = output.form;
  return true;
}

// Different names for the same file are tried this many times before giving up.
constexpr unsigned kTemporaryTries = 100;

#if defined(_WIN32)

// The longest list line the program holds, a 1,023-byte name with CR and LF, is at most
// 1,025 UTF-16 units; then the NUL.
constexpr int kWideNameSize = kMaxNameLength + 2 + 1;

// Fills wide with text's UTF-16 form; false when text is not valid UTF-8.
static bool to_wide(const char* text, wchar_t (&wide)[kWideNameSize]) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                             kWideNameSize) != 0;
}

static bool is_utf8_past_ascii(const char* text) {
  bool past_ascii = false;
  for (const char* c = text; *c != '\0'; ++c) past_ascii |= (*c & 0x80) != 0;
  wchar_t wide[kWideNameSize];
  return past_ascii && to_wide(text, wide);
}

bool spelled_as_utf8(NameForm form) { return form != NameForm::kBytes; }

void take_command_line(int argc, const wchar_t* const argv[], CommandLine* line) {
  line->count = argc;
  char* at = line->storage;
  for (int i = 0; i < argc && i < kArgumentsUsed; ++i) {
    const auto room = static_cast<int>(line->storage + sizeof line->storage - at);
    BOOL defaulted = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, argv[i], -1, at, room,
                                     nullptr, &defaulted);
    line->forms[i] = NameForm::kBytes;
    if (length == 0 || defaulted) {
      length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, at, room, nullptr, nullptr);
      line->forms[i] = NameForm::kUtf8;
    }
    if (length == 0) {  // cannot happen within the longest command line; an empty one then
      length = 1;
      *at = '\0';
    }
    line->arguments[i] = at;
    at += length;
  }
}

// Opens text with fopen's mode, as its bytes or through its UTF-16 form.
static std::FILE* open_spelled(const char* text, NameForm form, const char* mode) {
  if (!spelled_as_utf8(form)) return std::fopen(text, mode);
  wchar_t wide[kWideNameSize];
  wchar_t wide_mode[4];
  const std::size_t length = std::strlen(mode);
  if (length >= sizeof wide_mode / sizeof wide_mode[0] || !to_wide(text, wide)) {
    return nullptr;
  }
  for (std::size_t i = 0; i <= length; ++i) wide_mode[i] = static_cast<wchar_t>(mode[i]);
  return _wfopen(wide, wide_mode);
}

std::FILE* open_input(const Name& name, NameForm* opened) {
  // A name that opens as it is is never reinterpreted: Shift_JIS lists stay as they were.
  *opened = name.form;
  std::FILE* file = open_spelled(name.text, name.form, "rb");
  if (file == nullptr && name.form == NameForm::kBytes && is_utf8_past_ascii(name.text)) {
    *opened = NameForm::kBytesUtf8;
    file = open_spelled(name.text, *opened, "rb");
  }
  return unbuffered(file);
}

std::FILE* open_text(const Name& name) { return open_spelled(name.text, name.form, "r"); }

// Room for the UTF-16 form of any name the program builds: a temporary file's too.
constexpr int kWidePathSize = kWideNameSize + kTemporarySuffixRoom;

// Fills wide with text's UTF-16 form, from the ANSI code page for a byte name, from UTF-8
// otherwise; false when text is not of that encoding. The wide calls take paths longer
// than the ANSI ones do.
static bool to_wide_path(const char* text, NameForm form, wchar_t (&wide)[kWidePathSize]) {
  const UINT code_page = spelled_as_utf8(form) ? CP_UTF8 : CP_ACP;
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, wide,
                             kWidePathSize) != 0;
}

// The Windows handle of a name, opened with CreateFile's access, disposition and flags,
// spelled as form says; INVALID_HANDLE_VALUE when it cannot be opened.
static HANDLE open_handle(const char* text, NameForm form, DWORD access, DWORD disposition,
                          DWORD flags) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  wchar_t wide[kWidePathSize];
  if (!to_wide_path(text, form, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide, access, kShareAll, nullptr, disposition, flags, nullptr);
}

static FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

Existing look_up(const Name& name, FileId* id) {
  // Backup semantics open folders too; no access is asked for, so nothing is disturbed.
  const HANDLE handle = open_handle(name.text, name.form, 0, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return Existing::kNothing;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return Existing::kNothing;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Existing::kFolder;
  *id = id_of(info);
  return Existing::kFile;
}

// Bytes of text up to and including its last path separator (or a drive's colon). A
// byte name is gone through a character at a time in the ANSI code page, whose second
// bytes may look like a backslash.
static std::size_t folder_length(const char* text, NameForm form) {
  std::size_t length = 0;
  for (const char* c = text; *c != '\0';) {
    const bool pair = !spelled_as_utf8(form) &&
                      IsDBCSLeadByte(static_cast<BYTE>(*c)) != 0 && c[1] != '\0';
    const char* next = pair ? c + 2 : c + 1;
    if (next == c + 1 && (*c == '\\' || *c == '/' || *c == ':')) length = next - text;
    c = next;
  }
  return length;
}

static unsigned long process_number() { return GetCurrentProcessId(); }

// The temporary file a console event must remove, for the handler, which runs on a thread
// of its own and can reach nothing else.
static OutputFile pending;
static volatile LONG temporary_pending = 0;

static void remove_temporary(const OutputFile& out) {
  wchar_t wide[kWidePathSize];
  if (to_wide_path(out.temporary, out.form, wide)) DeleteFileW(wide);
}

static BOOL WINAPI remove_pending_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // The file is open with delete sharing: it goes when the process's handles close.
  if (temporary_pending != 0) remove_temporary(pending);
  ExitProcess(1);
}

bool create_beside(const Name& output, OutputFile* out) {
  out->unnamed = -1;
  static bool handler_installed = false;
  if (!handler_installed) {
    SetConsoleCtrlHandler(remove_pending_and_end, TRUE);
    handler_installed = true;
  }
  for (unsigned count = 0; count < kTemporaryTries; ++count) {
    if (!temporary_name(output, count, out)) return false;
    const HANDLE handle = open_handle(out->temporary, out->form, GENERIC_WRITE, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    pending = *out;
    temporary_pending = 1;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
    out->file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    if (out->file == nullptr) {
      if (descriptor < 0) {
        CloseHandle(handle);
      } else {
        _close(descriptor);
      }
      discard_output(out);
      return false;
    }
    std::setvbuf(out->file, nullptr, _IONBF, 0);
    return true;
  }
  return false;
}

// A file that another process (another crop into the same output, a virus scanner)
// holds for a moment refuses to be replaced: the rename is tried again a while.
constexpr int kRenameTries = 100;
constexpr DWORD kRenamePauseMilliseconds = 10;

bool rename_into_place(OutputFile* out, const Name& output) {
  wchar_t from[kWidePathSize];
  wchar_t to[kWidePathSize];
  bool renamed = false;
  if (to_wide_path(out->temporary, out->form, from) &&
      to_wide_path(output.text, output.form, to)) {
    for (int tries = 0; !renamed && tries < kRenameTries; ++tries) {
      renamed = MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
      const DWORD error = renamed ? ERROR_SUCCESS : GetLastError();
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
      Sleep(kRenamePauseMilliseconds);
    }
  }
  if (!renamed) remove_temporary(*out);
  temporary_pending = 0;
  return renamed;
}

void discard_output(OutputFile* out) {
  remove_temporary(*out);
  temporary_pending = 0;
}

void print_name(const char* text, NameForm form) {
  wchar_t wide[kWideNameSize];
  // Each UTF-16 unit is at most 2 bytes in the ANSI code page.
  char ansi[2 * kWideNameSize];
  if (form == NameForm::kUtf8 && to_wide(text, wide) &&
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, sizeof ansi, "?",
                          nullptr) != 0) {
    std::fputs(ansi, stdout);
  } else {
    std::fputs(text, stdout);
  }
}

bool identify_file(std::FILE* file, FileId* id) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  *id = id_of(info);
  return true;
}

// Windows' C library has no positioned read: a 64-bit seek, then a read.
static bool seek_to(std::FILE* file, std::uint64_t position) {
  return position <= static_cast<std::uint64_t>(INT64_MAX) &&
         _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
}

std::int64_t read_at(std::FILE* file, std::uint64_t position, void* buffer,
                     std::size_t length) {
  if (!seek_to(file, position)) return -1;
  const std::size_t got = std::fread(buffer, 1, length, file);
  return std::ferror(file) != 0 ? -1 : static_cast<std::int64_t>(got);
}

bool write_all(std::FILE* file, const void* buffer, std::size_t length) {
  return std::fwrite(buffer, 1, length, file) == length;
}

bool find_length(std::FILE* file, std::uint64_t* length) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = _ftelli64(file);
  if (end < 0) return false;
  *length = static_cast<std::uint64_t>(end);
  return true;
}

void expect_reads(std::FILE*, std::uint64_t, std::uint64_t) {}

bool start_hint(const Name&, std::uint64_t, ReadHint* hint) {
  hint->descriptor = -1;
  return false;
}

bool read_if_cached(const ReadHint&, std::uint64_t, void*, std::size_t) { return false; }

void ask_for(const ReadHint&, std::uint64_t, std::uint64_t) {}

void end_hint(ReadHint* hint) { hint->descriptor = -1; }

bool is_regular_file(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return GetFileType(handle) == FILE_TYPE_DISK;
}

std::FILE* reopen_binary(std::FILE* list, const Name& name, std::uint64_t position) {
  std::FILE* file = nullptr;
  if (!spelled_as_utf8(name.form)) {
    file = std::freopen(name.text, "rb", list);
  } else {
    wchar_t wide[kWideNameSize];
    if (to_wide(name.text, wide)) {
      file = _wfreopen(wide, L"rb", list);
    } else {
      std::fclose(list);
    }
  }
  if (file != nullptr && !seek_to(file, position)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

#else

bool spelled_as_utf8(NameForm) { return false; }

void take_command_line(int argc, const char* const argv[], CommandLine* line) {
  line->count = argc;
  for (int i = 0; i < argc && i < kArgumentsUsed; ++i) {
    line->arguments[i] = argv[i];
    line->forms[i] = NameForm::kBytes;
  }
}

std::FILE* open_input(const Name& name, NameForm* opened) {
  *opened = name.form;
  return unbuffered(std::fopen(name.text, "rb"));
}

std::FILE* open_text(const Name& name) { return std::fopen(name.text, "r"); }

static FileId id_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Existing look_up(const Name& name, FileId* id) {
  struct stat info;
  if (stat(name.text, &info) != 0) return Existing::kNothing;
  if (S_ISDIR(info.st_mode)) return Existing::kFolder;
  *id = id_of(info);
  return Existing::kFile;
}

// The temporary file an interrupt must remove, for the signal handler, which can reach
// nothing else: its name, and whether there is one now.
static char pending_temporary[kMaxNameLength + kTemporarySuffixRoom];
static volatile std::sig_atomic_t temporary_pending = 0;

// The signals that end the process by default and that a user or a closed pipe sends.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void remove_pending_and_end(int interrupt) {
  if (temporary_pending != 0) unlink(pending_temporary);
  // Ends the process as the signal would have: it is delivered again once this returns.
  signal(interrupt, SIG_DFL);
  raise(interrupt);
}

// Takes over the interrupts that would end the process, once; ignored or caught ones are
// left to whoever set them.
static void take_over_interrupts() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  for (const int interrupt : kInterrupts) {
    struct sigaction now;
    if (sigaction(interrupt, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(interrupt, &action, nullptr);
  }
}

// Opens a new file with no name in folder (O_TMPFILE), where the system and the file
// system allow, and where it can be linked in later through /proc. -1 otherwise.
static int open_unnamed(const char* folder) {
#if defined(O_TMPFILE)
  // Asked once. Plain statics, not guarded local ones: the program is one thread, and the
  // guards alone would load the C++ runtime library at every start.
  static int can_link = -1;
  if (can_link < 0) can_link = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  if (can_link == 1) return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  (void)folder;
  return -1;
}

static unsigned long process_number() { return static_cast<unsigned long>(getpid()); }

static std::size_t folder_length(const char* text, NameForm) {
  const char* slash = std::strrchr(text, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - text) + 1;
}

// Builds the count-th temporary name beside output into out and names it for the handler
// before the file exists, so that no interrupt falls between the two: a file of this name
// that is not this one can only be one that an earlier process of the same number left.
static bool name_temporary(const Name& output, unsigned count, OutputFile* out) {
  if (!temporary_name(output, count, out)) return false;
  std::memcpy(pending_temporary, out->temporary, sizeof pending_temporary);
  temporary_pending = 1;
  return true;
}

// Forgets a temporary name that no file was made under.
static void forget_temporary(OutputFile* out) {
  temporary_pending = 0;
  out->temporary[0] = '\0';
}

bool create_beside(const Name& output, OutputFile* out) {
  take_over_interrupts();
  out->form = output.form;
  out->temporary[0] = '\0';
  out->unnamed = -1;
  const std::size_t folder = folder_length(output.text, output.form);
  char folder_name[sizeof out->temporary] = ".";
  if (folder + kTemporarySuffixRoom > sizeof folder_name) return false;
  if (folder > 0) {
    std::memcpy(folder_name, output.text, folder);
    folder_name[folder] = '\0';
  }
  int descriptor = open_unnamed(folder_name);
  if (descriptor >= 0) {
    out->unnamed = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (out->unnamed < 0) {
      close(descriptor);
      return false;
    }
  }
  for (unsigned count = 0; descriptor < 0 && count < kTemporaryTries; ++count) {
    if (!name_temporary(output, count, out)) return false;
    descriptor = open(out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) break;
    const int error = errno;
    forget_temporary(out);
    if (error != EEXIST) return false;
  }
  if (descriptor < 0) return false;
  out->file = fdopen(descriptor, "wb");
  if (out->file == nullptr) {
    close(descriptor);
    discard_output(out);
    return false;
  }
  std::setvbuf(out->file, nullptr, _IONBF, 0);
  return true;
}

// Gives the nameless file the name to, by its second descriptor. False with errno set.
static bool link_unnamed(const OutputFile& out, const char* to) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", out.unnamed);
  return linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

bool rename_into_place(OutputFile* out, const Name& output) {
  bool placed = false;
  if (out->unnamed >= 0) {
    // Where nothing stands at the name, the file takes it at once; where an older file or
    // a link stands there, it is linked in beside and renamed over it.
    placed = link_unnamed(*out, output.text);
    if (!placed && errno == EEXIST) {
      for (unsigned count = 0; count < kTemporaryTries; ++count) {
        if (!name_temporary(output, count, out)) break;
        if (link_unnamed(*out, out->temporary)) break;
        const int error = errno;
        forget_temporary(out);
        if (error != EEXIST) break;
      }
    }
    close(out->unnamed);
    out->unnamed = -1;
    if (placed || out->temporary[0] == '\0') {
      temporary_pending = 0;
      return placed;
    }
  }
  placed = rename(out->temporary, output.text) == 0;
  if (!placed) unlink(out->temporary);
  temporary_pending = 0;
  return placed;
}

void discard_output(OutputFile* out) {
  if (out->unnamed >= 0) {
    close(out->unnamed);
    out->unnamed = -1;
  }
  if (out->temporary[0] != '\0') unlink(out->temporary);
  temporary_pending = 0;
}

void print_name(const char* text, NameForm) { std::fputs(text, stdout); }

bool identify_file(std::FILE* file, FileId* id) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  *id = id_of(info);
  return true;
}

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// One system call a read, on the stream's descriptor: the stream has no buffer whose
// position it could disturb.
std::int64_t read_at(std::FILE* file, std::uint64_t position, void* buffer,
                     std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    if (position + got > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    const ssize_t n = pread(fileno(file), static_cast<char*>(buffer) + got, length - got,
                            static_cast<off_t>(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

// Straight to the descriptor: the stream has no buffer that could hold bytes back.
bool write_all(std::FILE* file, const void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fileno(file), static_cast<const char*>(buffer) + done,
                            length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool find_length(std::FILE* file, std::uint64_t* length) {
  const off_t end = lseek(fileno(file), 0, SEEK_END);
  if (end < 0) return false;
  *length = static_cast<std::uint64_t>(end);
  return true;
}

// Offsets and lengths past what off_t holds are no hint worth giving.
static bool fits_off_t(std::uint64_t position, std::uint64_t length) {
  constexpr auto kLargest = static_cast<std::uint64_t>(INT64_MAX);
  return position <= kLargest && length <= kLargest - position;
}

void expect_reads(std::FILE* file, std::uint64_t position, std::uint64_t length) {
  if (length == 0 || !fits_off_t(position, length)) return;
  posix_fadvise(fileno(file), static_cast<off_t>(position), static_cast<off_t>(length),
                POSIX_FADV_WILLNEED);
}

bool start_hint(const Name& name, std::uint64_t length, ReadHint* hint) {
  hint->descriptor = open(name.text, O_RDONLY | O_CLOEXEC);
  if (hint->descriptor < 0) return false;
  ask_for(*hint, 0, length);
  return true;
}

bool read_if_cached(const ReadHint& hint, std::uint64_t position, void* buffer,
                    std::size_t length) {
  if (hint.descriptor < 0 || !fits_off_t(position, length)) return false;
  iovec part{buffer, length};
  ssize_t got = -1;
#if defined(RWF_NOWAIT)
  do {
    got = preadv2(hint.descriptor, &part, 1, static_cast<off_t>(position), RWF_NOWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
#endif
  // Where the system cannot read without waiting, the bytes asked for before are most
  // likely in by now: an ordinary read.
  if (got < 0) {
    do {
      got = pread(hint.descriptor, buffer, length, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
  }
  return got == static_cast<ssize_t>(length);
}

void ask_for(const ReadHint& hint, std::uint64_t position, std::uint64_t length) {
  if (hint.descriptor < 0 || length == 0 || !fits_off_t(position, length)) return;
  posix_fadvise(hint.descriptor, static_cast<off_t>(position), static_cast<off_t>(length),
                POSIX_FADV_WILLNEED);
}

void end_hint(ReadHint* hint) {
  if (hint->descriptor >= 0) close(hint->descriptor);
  hint->descriptor = -1;
}

bool is_regular_file(std::FILE* file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

std::FILE* reopen_binary(std::FILE* list, const Name&, std::uint64_t) { return list; }

#endif
