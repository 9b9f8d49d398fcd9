#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

static bool utf8_names = false;

void use_utf8_names(bool utf8) { utf8_names = utf8; }

#if defined(_WIN32)

// The longest list line the program holds, a 1,023-byte name with CR and LF, is at most
// 1,025 UTF-16 units; then the NUL.
constexpr int kWideNameSize = 1023 + 2 + 1;
static wchar_t wide_name[kWideNameSize];
static wchar_t wide_mode[4];
// Each UTF-16 unit of a name, and so of its line end, is at most 2 bytes in the ANSI
// code page.
static char ansi_name[2 * (kWideNameSize + 2)];

// Fills wide_name with name's UTF-16 form; false when name is not valid UTF-8.
static bool to_wide(const char* name) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide_name,
                             kWideNameSize) != 0;
}

static bool is_utf8_past_ascii(const char* name) {
  bool past_ascii = false;
  for (const char* c = name; *c != '\0'; ++c) past_ascii |= (*c & 0x80) != 0;
  return past_ascii && to_wide(name);
}

static std::FILE* open_utf8(const char* name, const char* mode) {
  const std::size_t length = std::strlen(mode);
  if (length >= sizeof wide_mode / sizeof wide_mode[0] || !to_wide(name)) return nullptr;
  for (std::size_t i = 0; i <= length; ++i) wide_mode[i] = static_cast<wchar_t>(mode[i]);
  return _wfopen(wide_name, wide_mode);
}

std::FILE* open_as(const char* name, const char* mode, NameForm form) {
  std::FILE* file = form == NameForm::kUtf8 ? open_utf8(name, mode) : std::fopen(name, mode);
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::FILE* open_input(const char* name, NameForm* form) {
  // A name that opens as given is never reinterpreted: Shift_JIS lists stay as they were.
  if (!utf8_names) {
    std::FILE* file = open_as(name, "rb", NameForm::kAsGiven);
    if (file != nullptr || !is_utf8_past_ascii(name)) {
      *form = NameForm::kAsGiven;
      return file;
    }
  }
  *form = NameForm::kUtf8;
  return open_as(name, "rb", NameForm::kUtf8);
}

void remove_as(const char* name, NameForm form) {
  if (form == NameForm::kUtf8) {
    if (to_wide(name)) _wremove(wide_name);
  } else {
    std::remove(name);
  }
}

void print_name(const char* name) {
  if (utf8_names && to_wide(name) &&
      WideCharToMultiByte(CP_ACP, 0, wide_name, -1, ansi_name, sizeof ansi_name, "?",
                          nullptr) != 0) {
    std::fputs(ansi_name, stdout);
  } else {
    std::fputs(name, stdout);
  }
}

void trim_cut_character(char* name) {
  if (!utf8_names) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  const std::size_t length = std::strlen(name);
  // Continuation bytes are 10xxxxxx; the lead byte of a character of n bytes starts with
  // n ones (110xxxxx, 1110xxxx, 11110xxx).
  std::size_t lead = length;
  while (lead > 0 && (bytes[lead - 1] & 0xc0) == 0x80) --lead;
  if (lead == 0 || (bytes[lead - 1] & 0xc0) != 0xc0) return;
  --lead;
  const std::size_t needed = bytes[lead] >= 0xf0 ? 4 : bytes[lead] >= 0xe0 ? 3 : 2;
  if (length - lead < needed) name[lead] = '\0';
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

bool find_length(std::FILE* file, std::uint64_t* length) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = _ftelli64(file);
  if (end < 0) return false;
  *length = static_cast<std::uint64_t>(end);
  return true;
}

std::FILE* reopen_binary(std::FILE* list, const char* name, std::uint64_t position) {
  std::FILE* file = std::freopen(name, "rb", list);
  if (file != nullptr && !seek_to(file, position)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

#else

std::FILE* open_as(const char* name, const char* mode, NameForm) {
  std::FILE* file = std::fopen(name, mode);
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::FILE* open_input(const char* name, NameForm* form) {
  *form = NameForm::kAsGiven;
  return open_as(name, "rb", NameForm::kAsGiven);
}

void remove_as(const char* name, NameForm) { std::remove(name); }

void print_name(const char* name) { std::fputs(name, stdout); }

void trim_cut_character(char*) {}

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
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

bool find_length(std::FILE* file, std::uint64_t* length) {
  const off_t end = lseek(fileno(file), 0, SEEK_END);
  if (end < 0) return false;
  *length = static_cast<std::uint64_t>(end);
  return true;
}

std::FILE* reopen_binary(std::FILE* list, const char*, std::uint64_t) { return list; }

#endif
