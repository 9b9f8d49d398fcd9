// The platform's contract on Windows: names are the ANSI code page's bytes or UTF-8 and
// reach the system in UTF-16, files are handles.
#include "platform/platform.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

// The longest list line the program holds, a 1,023-byte name with CR and LF, is at most
// 1,025 UTF-16 units; then the NUL.
constexpr int kWideNameSize = kMaxNameLength + 2 + 1;
static_assert(kWidePathSize >= kWideNameSize, "a path holds any name");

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

bool spelled_as_utf8(NameForm form) {
  return form == NameForm::kBytesUtf8 || form == NameForm::kUtf8;
}

std::size_t last_character_start(const char* text, std::size_t length, NameForm form) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t start = length - 1;
  if (spelled_as_utf8(form)) {
    // A character's bytes after its first are 10xxxxxx.
    while (start > 0 && (bytes[start] & 0xc0) == 0x80) --start;
    return start;
  }
  // In the code page a second byte may look like a first one, so the characters are
  // gone through from the start.
  for (std::size_t at = 0; at < length;) {
    start = at;
    at += IsDBCSLeadByte(bytes[at]) != 0 && at + 1 < length ? 2 : 1;
  }
  return start;
}

bool to_wide_path(const char* text, NameForm form, wchar_t (&wide)[kWidePathSize]) {
  if (form == NameForm::kUnusable) return false;
  const UINT code_page = spelled_as_utf8(form) ? CP_UTF8 : CP_ACP;
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, wide,
                             static_cast<int>(kWidePathSize)) != 0;
}

void take_command_line(int argc, const wchar_t* const argv[], CommandLine* line) {
  line->count = argc;
  char* at = line->storage;
  for (int i = 0; i < argc && i < kArgumentsKept; ++i) {
    const auto room = static_cast<int>(line->storage + sizeof line->storage - at);
    BOOL defaulted = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, argv[i], -1, at, room,
                                     nullptr, &defaulted);
    line->forms[i] = NameForm::kBytes;
    if (length == 0 || defaulted) {
      length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, at, room,
                                   nullptr, nullptr);
      line->forms[i] = NameForm::kUtf8;
    }
    if (length == 0) {
      // Not UTF-16 (half a surrogate pair): no character may stand in for it, so it is
      // kept only to be printed, each unit that is not a character shown as "?".
      length = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, at, room, "?", nullptr);
      line->forms[i] = NameForm::kUnusable;
    }
    if (length == 0) {  // cannot happen within the longest command line; an empty one then
      length = 1;
      *at = '\0';
    }
    line->arguments[i] = at;
    at += length;
  }
}

void print_name(const char* text, NameForm form) {
  wchar_t wide[kWideNameSize];
  if (form != NameForm::kUtf8 || !to_wide(text, wide)) {
    std::fputs(text, stdout);
    return;
  }
  // A character at a time, so that one the code page cannot show is one "?", even where
  // it takes two UTF-16 units (an emoji). A character is at most 4 bytes in any ANSI
  // code page.
  constexpr std::size_t kMostBytes = 4;
  char ansi[kMostBytes * kWideNameSize];
  std::size_t length = 0;
  for (const wchar_t* c = wide; *c != L'\0';) {
    if (length + kMostBytes >= sizeof ansi) break;  // cannot happen: 4 bytes a unit
    const int units = IS_HIGH_SURROGATE(c[0]) && IS_LOW_SURROGATE(c[1]) ? 2 : 1;
    BOOL defaulted = FALSE;
    const int got = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, units,
                                        ansi + length, kMostBytes, nullptr, &defaulted);
    if (got == 0 || defaulted) {
      ansi[length++] = '?';
    } else {
      length += static_cast<std::size_t>(got);
    }
    c += units;
  }
  ansi[length] = '\0';
  std::fputs(ansi, stdout);
}

static HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Reading never keeps another process from writing, renaming or removing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static FileHandle open_reading(const char* text, NameForm form) {
  wchar_t wide[kWidePathSize];
  if (!to_wide_path(text, form, wide)) return kNoFile;
  const HANDLE handle = CreateFileW(wide, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle open_input(const Name& name, NameForm* opened) {
  // A name that opens as it is is never reinterpreted: Shift_JIS lists stay as they were.
  *opened = name.form;
  FileHandle file = open_reading(name.text, name.form);
  if (file == kNoFile && name.form == NameForm::kListBytes && is_utf8_past_ascii(name.text)) {
    *opened = NameForm::kBytesUtf8;
    file = open_reading(name.text, *opened);
  }
  return file;
}

bool close_file(FileHandle file) {
  return file == kNoFile || CloseHandle(handle_of(file)) != 0;
}

static FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

bool learn_file(FileHandle file, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle_of(file), &info)) {
    return false;
  }
  facts->id = id_of(info);
  facts->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts->length = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

// A read at a position of a handle opened for ordinary (not overlapped) reads.
std::int64_t read_at(FileHandle file, std::uint64_t position, void* buffer,
                     std::size_t length) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  std::size_t got = 0;
  while (got < length) {
    const std::uint64_t at = position + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = length - got;
    const DWORD part = left < 0x40000000u ? static_cast<DWORD>(left) : 0x40000000u;
    DWORD n = 0;
    if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + got, part, &n, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<std::int64_t>(got);
}

Residence read_in_memory(FileHandle, std::uint64_t, void*, std::size_t, std::size_t* got) {
  *got = 0;
  return Residence::kCannotTell;
}

Residence memory_holds(FileHandle, std::uint64_t, std::uint64_t) {
  return Residence::kCannotTell;
}

void expect_reads(FileHandle, std::uint64_t, std::uint64_t) {}

FileHandle open_for_hints(const Name&) { return kNoFile; }

bool write_all(FileHandle file, const void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t left = length - done;
    const DWORD part = left < 0x40000000u ? static_cast<DWORD>(left) : 0x40000000u;
    DWORD n = 0;
    if (!WriteFile(handle_of(file), static_cast<const char*>(buffer) + done, part, &n,
                   nullptr) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

Existing look_up(const Name& name, FileId* id) {
  wchar_t wide[kWidePathSize];
  if (!to_wide_path(name.text, name.form, wide)) return Existing::kNothing;
  // Backup semantics open folders too; no access is asked for, so nothing is disturbed.
  const HANDLE handle = CreateFileW(wide, 0, kShareAll, nullptr, OPEN_EXISTING,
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
  return Existing::kFile;
}

std::FILE* open_text(const Name& name) {
  wchar_t wide[kWidePathSize];
  return to_wide_path(name.text, name.form, wide) ? _wfopen(wide, L"r") : nullptr;
}

static bool seek_to(std::FILE* stream, std::uint64_t position) {
  return position <= static_cast<std::uint64_t>(INT64_MAX) &&
         _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

std::FILE* reopen_binary(std::FILE* list, const Name& name, std::uint64_t position) {
  wchar_t wide[kWidePathSize];
  std::FILE* file = nullptr;
  if (to_wide_path(name.text, name.form, wide)) {
    file = _wfreopen(wide, L"rb", list);
  } else {
    std::fclose(list);
  }
  if (file != nullptr && !seek_to(file, position)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

static HANDLE stream_handle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_regular_file(std::FILE* stream) {
  return GetFileType(stream_handle(stream)) == FILE_TYPE_DISK;
}

bool identify_stream(std::FILE* stream, FileId* id) {
  const HANDLE handle = stream_handle(stream);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  *id = id_of(info);
  return true;
}

bool stream_position(std::FILE* stream, std::uint64_t* position) {
  const __int64 at = _ftelli64(stream);
  if (at < 0) return false;
  *position = static_cast<std::uint64_t>(at);
  return true;
}

bool move_stream(std::FILE* stream, std::uint64_t position) {
  std::clearerr(stream);
  return seek_to(stream, position);
}
