#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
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

std::FILE* open_output(const Name& name) {
  return unbuffered(open_spelled(name.text, name.form, "wb"));
}

std::FILE* open_text(const Name& name) { return open_spelled(name.text, name.form, "r"); }

void remove_file(const Name& name) {
  if (!spelled_as_utf8(name.form)) {
    std::remove(name.text);
    return;
  }
  wchar_t wide[kWideNameSize];
  if (to_wide(name.text, wide)) _wremove(wide);
}

void print_name(const char* text, NameForm form) {
  wchar_t wide[kWideNameSize];
  // Each UTF-16 unit is at most 2 bytes in the ANSI code page.
  char ansi[2 * kWideNameSize];
  if (form == NameForm::kUtf8 && to_wide(text, wide) &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, "?", nullptr) != 0) {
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
  id->device = info.dwVolumeSerialNumber;
  id->index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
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

std::FILE* open_input(const Name& name, NameForm* opened) {
  *opened = name.form;
  return unbuffered(std::fopen(name.text, "rb"));
}

std::FILE* open_output(const Name& name) { return unbuffered(std::fopen(name.text, "wb")); }

std::FILE* open_text(const Name& name) { return std::fopen(name.text, "r"); }

void remove_file(const Name& name) { std::remove(name.text); }

void print_name(const char* text, NameForm) { std::fputs(text, stdout); }

bool identify_file(std::FILE* file, FileId* id) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  id->device = static_cast<std::uint64_t>(info.st_dev);
  id->index = static_cast<std::uint64_t>(info.st_ino);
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

std::FILE* reopen_binary(std::FILE* list, const Name&, std::uint64_t) { return list; }

#endif
