// The Windows platform's own rules, checked in process under Wine (CTest runs this
// through the emulator, once in code page 932 and once in 1252): how names are settled
// from the command line and from list lines, how a list's lines are read and come back
// to a place, their output names and folders, a device refused for what it is, the
// outputs held at once, how they print, and command lines that no shell here can type (an argument that is not valid
// UTF-16 is refused as a name that cannot be opened, never made into another name).
// Exits 1, saying what broke, when a promise is not kept.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "list/list.h"
#include "output/output.h"
#include "platform/platform.h"
#include "tessarune.h"
#include "thread_tally.h"

static int failures = 0;

// A system whose devices answer when asked for their file information, as a driver may
// on Windows. Wine's never do (it refuses every handle but a disk file's, so that asking
// alone would keep a device out): the platform's calls come here through their import,
// and while devices_answer is set a character device is told of as an empty file.
static bool devices_answer = false;

static BOOL WINAPI file_information(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  static const auto system = reinterpret_cast<BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "GetFileInformationByHandle")));
  if (system(handle, info)) return TRUE;
  if (!devices_answer || GetFileType(handle) != FILE_TYPE_CHAR) return FALSE;
  *info = BY_HANDLE_FILE_INFORMATION{};
  info->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  info->dwVolumeSerialNumber = 1;
  info->nFileIndexLow = 1;
  return TRUE;
}

extern "C" {
BOOL(WINAPI* __imp_GetFileInformationByHandle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION) =
    file_information;
}

static void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    ++failures;
  }
}

static bool exists(const wchar_t* name) {
  return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

static void make_file(const wchar_t* name) {
  const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const char bytes[] = "BM";
  DWORD written = 0;
  WriteFile(file, bytes, 2, &written, nullptr);
  CloseHandle(file);
}

// What standard output received while print ran.
template <typename Print>
static std::string printed(Print print) {
  std::fflush(stdout);
  // A name of its own in each code page: both checks may run at once in one folder.
  char caught_name[32];
  std::snprintf(caught_name, sizeof caught_name, "printed-%u.txt", GetACP());
  std::FILE* caught = std::freopen(caught_name, "w+b", stdout);
  if (caught == nullptr) return "(cannot catch)";
  print();
  std::fflush(stdout);
  std::string bytes;
  std::FILE* in = std::fopen(caught_name, "rb");
  for (int c = 0; in != nullptr && (c = std::fgetc(in)) != EOF;) bytes += static_cast<char>(c);
  if (in != nullptr) std::fclose(in);
  std::freopen("NUL", "w", stdout);
  DeleteFileA(caught_name);
  return bytes;
}

static Name name_of(const wchar_t* text) {
  Name name{};
  std::wcsncpy(name.text, text, kMaxNameLength);
  return name;
}

static std::string printed_name(const Name& name) {
  return printed([&name] { print_name(name); });
}

// Runs the entry on argv and returns the exit status it gives.
static int run(const wchar_t* const* argv, int argc) {
  CommandLine line;
  take_command_line(argc, argv, &line);
  int status = -1;
  printed([&] { status = run_tessarune(line); });
  return status;
}

static bool japanese() { return GetACP() == 932; }

static void check_command_line() {
  // Half a surrogate pair, and what a lenient conversion would make of it: U+FFFD.
  const wchar_t* const lone = L"x\xd800.bmp";
  const wchar_t* const replaced = L"x\xfffd.bmp";
  make_file(replaced);

  const wchar_t* const file_mode[] = {L"tessarune", L"-f", lone, L"0", L"0", L"1", L"1"};
  CommandLine line;
  take_command_line(7, file_mode, &line);
  check(std::strcmp(line.arguments[2], "x?.bmp") == 0, "it prints with ? for the half pair");
  Name name{};
  check(name_from_argument(line, 2, &name), "it is held, to be printed");
  check(!is_system_name(name.text), "it is never handed to the system");
  check(printed_name(name) == "x?.bmp", "the name prints with ? for the half pair");
  check(run(file_mode, 7) == 1, "file mode refuses it");
  check(!exists(L"x\xfffd.bm"), "no other file is cropped in its place");

  const wchar_t* const list_mode[] = {L"tessarune", L"-l", lone, L"0", L"0", L"1", L"1"};
  check(run(list_mode, 7) == 1, "list mode refuses it as a list");

  const wchar_t* const number[] = {L"tessarune", L"-f", L"a.bmp", L"1\xdc00", L"0", L"1",
                                   L"1"};
  check(run(number, 7) == 1, "a crop number that is not UTF-16 is refused");
  DeleteFileW(replaced);

  // The limit is in bytes of the name as it was measured: in the code page where that
  // holds it, else in UTF-8. 画 is 2 bytes in code page 932, 3 in UTF-8.
  const std::wstring kanji_511(511, L'\x753b');
  const std::wstring kanji_512(512, L'\x753b');
  const std::wstring with_emoji = std::wstring(339, L'\x753b') + L"\xd83d\xde00" L"a";
  const wchar_t* const lines[][3] = {
      {L"t", L"-f", kanji_511.c_str()}, {L"t", L"-f", kanji_512.c_str()},
      {L"t", L"-f", with_emoji.c_str()}};
  const bool fits[] = {japanese(), false, true};
  for (int i = 0; i < 3; ++i) {
    take_command_line(3, lines[i], &line);
    check(name_from_argument(line, 2, &name) == fits[i], "the name limit counts bytes as before");
  }
  const std::wstring past_utf8 = std::wstring(340, L'\x753b') + L"\xd83d\xde00";
  const wchar_t* const long_line[] = {L"t", L"-f", past_utf8.c_str()};
  take_command_line(3, long_line, &line);
  check(!name_from_argument(line, 2, &name), "1,024 bytes of UTF-8 are refused");
}

static void check_list_lines() {
  Name name{};
  // ASCII is the same in every reading.
  check(name_from_line_bytes("a.bmp\r\n", 5, LineText::kEightBit, &name) ==
            LineText::kEightBit && std::wcscmp(name.text, L"a.bmp") == 0,
        "an ASCII line is its name");
  check(name_from_line_bytes("\xe7\x94\xbb", 3, LineText::kUtf8, &name) == LineText::kUtf8 &&
            std::wcscmp(name.text, L"\x753b") == 0,
        "a UTF-16 list's line is UTF-8");
  // 画像 in UTF-8: E7 94 BB E5 83 8F, which is not Shift_JIS (8F then nothing).
  const char utf8[] = "\xe7\x94\xbb\xe5\x83\x8f";
  check(name_from_line_bytes(utf8, 6, LineText::kEightBit, &name) == LineText::kUtf8 &&
            std::wcscmp(name.text, L"\x753b\x50cf") == 0,
        "an 8-bit line that is UTF-8 and names no file in the code page is UTF-8");
  if (japanese()) {
    // 画像 in Shift_JIS: 89 E6 91 9C, which is not UTF-8.
    check(name_from_line_bytes("\x89\xe6\x91\x9c", 4, LineText::kEightBit, &name) ==
              LineText::kEightBit && std::wcscmp(name.text, L"\x753b\x50cf") == 0,
          "a Shift_JIS line is read in the code page");
    // C3 A9 is é in UTF-8 and ﾃｩ in Shift_JIS: the file that exists decides.
    make_file(L"caf\xff83\xff69");
    check(name_from_line_bytes("caf\xc3\xa9", 5, LineText::kEightBit, &name) ==
              LineText::kEightBit && std::wcscmp(name.text, L"caf\xff83\xff69") == 0,
          "a line that names a file in the code page is never taken as UTF-8");
    DeleteFileW(L"caf\xff83\xff69");
    check(name_from_line_bytes("caf\xc3\xa9", 5, LineText::kEightBit, &name) ==
              LineText::kUtf8 && std::wcscmp(name.text, L"caf\xe9") == 0,
          "where no file has the code page's reading, UTF-8 is taken");
    // A lead byte with nothing after it: valid in no encoding.
    check(name_from_line_bytes("ab\x81", 3, LineText::kEightBit, &name) ==
              LineText::kEightBit && !is_system_name(name.text) &&
              printed_name(name) == "ab?",
          "a line valid in no encoding is only printed, one ? a byte past ASCII");
  }
}

// Lines as the C library's own text stream reads them, one string a line.
static std::string text_stream_lines(const wchar_t* name) {
  std::string lines;
  std::FILE* text = _wfopen(name, L"r");
  char line[kLineBufferSize];
  while (text != nullptr && std::fgets(line, sizeof line, text) != nullptr) {
    lines += line;
    lines += '|';
  }
  if (text != nullptr) std::fclose(text);
  return lines;
}

// The list is read through a binary stream, so that a place in it is a byte of the
// file; its lines must still be what a text stream gives, and each place must come
// back to the same entry (a text stream's positions do not, where lines end in a bare
// LF).
static void check_list_reading() {
  const char bytes[] = "a.bmp\r\nb.bmp\n\r\r\nc\rd.bmp\r\n\r\n#x\r\ne.bmp\r\x1a" "f.bmp\n";
  wchar_t list_name[32];
  std::swprintf(list_name, 32, L"list-%u.txt", GetACP());
  const HANDLE file = CreateFileW(list_name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes, sizeof bytes - 1, &written, nullptr);
  CloseHandle(file);
  std::string lines;
  ListFile list;
  check(open_list(name_of(list_name), &list), "a list opens");
  take_byte_order_mark(&list);
  char line[kLineBufferSize];
  std::uint64_t places[8] = {};
  std::string entries[8];
  int count = 0;
  while (count < 8 && read_entry(&list, line) == EntryKind::kName) {
    entries[count] = line;
    lines += line;
    lines += '|';
    if (!mark_place(list, &places[count])) break;
    ++count;
  }
  // The C library's lines; the list's are the same less the comment and the empty lines,
  // but that a CR alone ends a line too.
  check(text_stream_lines(list_name) == "a.bmp\n|b.bmp\n|\r\n|c\rd.bmp\n|\n|#x\n|e.bmp\r|",
        "the C library reads text so");
  check(lines == "a.bmp\n|b.bmp\n|c\r|d.bmp\n|e.bmp\r|", "the list's lines are read as text");
  check(count == 5, "five entries");
  for (int i = 0; i + 1 < count; ++i) {
    check(return_to(&list, places[i]) && read_entry(&list, line) == EntryKind::kName &&
              entries[i + 1] == line,
          "a place comes back to the entry after it");
  }
  check(count > 0 && return_to(&list, places[count - 1]) &&
            read_entry(&list, line) == EntryKind::kEnd,
        "a Ctrl+Z ends the list, also when it is read again");
  close_list(&list);
  DeleteFileW(list_name);
}

static void check_names() {
  const struct {
    const wchar_t* name;
    const wchar_t* output;
    std::size_t folder;
  } cases[] = {
      {L"a.bmp", L"a.bm", 0},
      {L"\x753b\x50cf", L"\x753b", 0},                 // 画像: its whole last character
      {L"a\xd83d\xde00", L"a", 0},                      // an emoji, a surrogate pair
      {L"d\\\x8868.bmp", L"d\\\x8868.bm", 2},           // 表, whose Shift_JIS ends in 5C
      {L"\x8868\\a.bmp", L"\x8868\\a.bm", 2},
      {L"c:a.bmp", L"c:a.bm", 2},
      {L"x/y\\z", L"x/y\\", 4},
      {L"", L"", 0},
  };
  for (const auto& c : cases) {
    const Name name = name_of(c.name);
    std::size_t length = name_length(name);
    if (length > 0) length = last_character_start(name, length);
    check(std::wcsncmp(name.text, c.output, length) == 0 && c.output[length] == L'\0',
          "the output name loses the whole last character");
    check(folder_length(name) == c.folder, "the folder ends at the last separator");
  }
}

// The names of the files in folder, each followed by a blank.
static std::wstring files_in(const std::wstring& folder) {
  std::wstring names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names += name + L" ";
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

static OutputBuffer held_buffers[kMostOutputsOpen];
static Output held[kMostOutputsOpen + 1];

// As many outputs as can be open at once (the one at its turn and those made ahead)
// each get a temporary of their own, registered for the console handler; one more is
// refused, so that no file is ever made that the handler would not remove. (Wine
// delivers no console event without a console of its own, so the handler itself is not
// driven here.)
// A device is refused for what it is, before anything is asked of it, even where it
// answers as a file would: NUL read as a picture would be an empty file.
static void check_devices() {
  devices_answer = true;
  FileFacts facts{};
  const FileHandle file = open_input(name_of(L"NUL"));
  check(file != kNoFile, "NUL opens");
  check(!learn_file(file, &facts), "a character device is not a file to read");
  close_file(file);
  devices_answer = false;
}

static void check_outputs_held() {
  const std::wstring folder = L"held-" + std::to_wstring(GetACP());
  CreateDirectoryW(folder.c_str(), nullptr);
  const KeptFiles keep{};
  for (int i = 0; i <= kMostOutputsOpen; ++i) {
    const std::wstring name = folder + L"\\o" + std::to_wstring(i);
    Name output_name = name_of(name.c_str());
    const bool opened = i == 0 ? open_output(output_name, keep, 1, &held[i])
                               : open_output_ahead(output_name, keep, 1, &held_buffers[i - 1],
                                                   nullptr, &held[i]);
    check(opened == (i < kMostOutputsOpen), "each output held has a registration");
    if (opened) append_output(&held[i], reinterpret_cast<const unsigned char*>("x"), 1);
    // Half of them as if they replaced older outputs: the write-back hint changes nothing.
    if (opened) check(write_out_output(&held[i], i % 2 == 1), "written out");
  }
  const std::wstring made = files_in(folder);
  check(std::count(made.begin(), made.end(), L' ') == kMostOutputsOpen,
        "each has a temporary of its own");
  check(finish_output(&held[3]), "an output made ahead is placed at its turn");
  for (int i = 0; i < kMostOutputsOpen; ++i) {
    if (i != 3) abandon_output(&held[i]);
  }
  check(files_in(folder) == L"o3 ", "only the placed output stays");
  DeleteFileW((folder + L"\\o3").c_str());
  RemoveDirectoryW(folder.c_str());
}

static void check_printing() {
  // One ? a character the code page lacks, a pair included; never a look-alike.
  check(printed_name(name_of(L"\xd83d\xde00\xd55c.bmp")) == "??.bmp", "one ? a character");
  check(printed_name(name_of(L"caf\xe9")) == (japanese() ? "caf?" : "caf\xe9"),
        "no look-alike: é is not e");
  if (japanese()) {
    check(printed_name(name_of(L"\x753b\x50cf")) == "\x89\xe6\x91\x9c",
          "Japanese prints in Shift_JIS");
    check(printed([] { print_line("\xe7\x94\xbb\r\n", LineText::kUtf8); }) ==
              "\x89\xe6\r\n",
          "a UTF-8 line prints in the code page");
  }
  check(printed([] { print_line("\xe7\x94\xbb\r\n", LineText::kEightBit); }) ==
            "\xe7\x94\xbb\r\n",
        "an 8-bit line prints as its bytes");
  // Longer than any name: printing has no limit of its own.
  const std::wstring long_text(3000, L'a');
  CommandLine line;
  const wchar_t* const argv[] = {L"t", long_text.c_str()};
  take_command_line(2, argv, &line);
  check(std::string(line.arguments[1]) == std::string(3000, 'a'),
        "an argument of any length is held to be printed");
}

static void check_threads() {
  check(tally::count_of_workers() == tally::kWorkers * tally::kAdditions,
        "threads start, are waited for, and the lock lets one in at a time");
  check(usable_processors() >= 1, "at least one processor is usable");
}

int main() {
  check_command_line();
  check_list_lines();
  check_list_reading();
  check_names();
  check_devices();
  check_outputs_held();
  check_printing();
  check_threads();
  return failures == 0 ? 0 : 1;
}
