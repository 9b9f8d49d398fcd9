// The Windows program's handling of command lines that no shell here can type, checked
// in process under Wine (CTest runs it through the emulator): an argument that is not
// valid UTF-16 is refused as a name that cannot be opened, never made into another name.
// Exits 1, saying what broke, when a promise is not kept.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tessarune.h"

static int failures = 0;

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

// Runs the entry on argv and returns the exit status it gives.
static int run(const wchar_t* const* argv, int argc) {
  CommandLine line;
  take_command_line(argc, argv, &line);
  return run_tessarune(line);
}

int main() {
  // Half a surrogate pair, and what a lenient conversion would make of it: U+FFFD.
  const wchar_t* const lone = L"x\xd800.bmp";
  const wchar_t* const replaced = L"x\xfffd.bmp";
  make_file(replaced);

  const wchar_t* const file_mode[] = {L"tessarune", L"-f", lone, L"0", L"0", L"1", L"1"};
  CommandLine line;
  take_command_line(7, file_mode, &line);
  check(line.forms[2] == NameForm::kUnusable, "an argument that is not UTF-16 is unusable");
  check(std::strcmp(line.arguments[2], "x?.bmp") == 0, "it prints with ? for the half pair");
  check(run(file_mode, 7) == 1, "file mode refuses it");
  check(!exists(L"x\xfffd.bm"), "no other file is cropped in its place");

  const wchar_t* const list_mode[] = {L"tessarune", L"-l", lone, L"0", L"0", L"1", L"1"};
  check(run(list_mode, 7) == 1, "list mode refuses it as a list");

  const wchar_t* const number[] = {L"tessarune", L"-f", L"a.bmp", L"1\xdc00", L"0", L"1",
                                   L"1"};
  check(run(number, 7) == 1, "a crop number that is not UTF-16 is refused");

  DeleteFileW(replaced);
  return failures == 0 ? 0 : 1;
}
