// The output's file on Windows: a named temporary renamed into place, and a console
// handler, which runs on a thread of its own, that removes it before the process ends.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "output/output.h"
#include "output/output_system.h"
#include "platform/platform.h"

// The registrations the console handler reads: one a temporary this process has made,
// for the output at its turn and each one made ahead of it, by its UTF-16 name. The
// handler runs on another thread, and crops made ahead are made on others, so the table
// is read and changed only under the lock; the handler never lets it go again, since it
// ends the process. A slot is free while its name is empty.
static SRWLOCK registration_lock = SRWLOCK_INIT;
static wchar_t registered_names[kMostOutputsOpen][kLongestPath + 1];
static bool handler_installed = false;

static BOOL WINAPI remove_registered_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&registration_lock);
  // Each file is open with delete sharing: it goes when the process's handles close.
  for (const wchar_t* name : registered_names) {
    if (name[0] != L'\0') DeleteFileW(name);
  }
  ExitProcess(1);
}

// A console event ends every process here; the handler is set with the first temporary.
void end_runs_on_signals() {}

// Every output is placed at its turn: a registered temporary renamed ahead would need the
// console handler to hold its final name too.
bool ready_places_ahead() { return false; }
Placing place_ahead_if_free(Output*, bool) { return Placing::kTaken; }
void let_go_held_name(Output*, bool) {}

static void forget_temporary(Output* output) {
  if (output->temporary[0] != L'\0') {
    AcquireSRWLockExclusive(&registration_lock);
    for (wchar_t* name : registered_names) {
      if (std::wcscmp(name, output->temporary) == 0) name[0] = L'\0';
    }
    ReleaseSRWLockExclusive(&registration_lock);
  }
  output->temporary[0] = '\0';
}

static bool remove_temporary(const Output& output) {
  return is_system_name(output.temporary) && DeleteFileW(output.temporary) != 0;
}

// Makes the file under a temporary name, exclusively, and registers it as it is made:
// the handler waits for the lock meanwhile, so it removes the file if this made it, and
// never a file of that name that another process holds. Each slot has names of its own
// (its number, then that plus kMostOutputsOpen at each try), so the outputs this process
// holds at once never try each other's. False, with no name, when none could be made.
static bool create_registered(Output* output) {
  AcquireSRWLockExclusive(&registration_lock);
  if (!handler_installed) {
    SetConsoleCtrlHandler(remove_registered_and_end, TRUE);
    handler_installed = true;
  }
  int slot = 0;
  while (slot < kMostOutputsOpen && registered_names[slot][0] != L'\0') ++slot;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (unsigned tried = 0; slot < kMostOutputsOpen && tried < kTemporaryTries; ++tried) {
    name_temporary(output, GetCurrentProcessId(), slot + tried * kMostOutputsOpen);
    if (!is_system_name(output->temporary)) break;
    handle = CreateFileW(output->temporary, GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::memcpy(registered_names[slot], output->temporary, sizeof registered_names[slot]);
      break;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  ReleaseSRWLockExclusive(&registration_lock);
  if (handle == INVALID_HANDLE_VALUE) {
    output->temporary[0] = '\0';
    return false;
  }
  output->file = reinterpret_cast<FileHandle>(handle);
  return true;
}

// A file with no name cannot be made here: a crop made ahead has a registered temporary
// as the output at its turn has.
bool create_unseen(Output* output) { return create_registered(output); }

bool create_beside(Output* output) { return create_registered(output); }

// A file that another process (another crop into the same output, a virus scanner)
// holds for a moment refuses to be replaced: the move is tried again a while.
constexpr int kReplaceTries = 100;
constexpr DWORD kReplacePauseMilliseconds = 10;

// Moves the temporary to the output's name with MoveFileExW's flags, up to tries times.
static bool move_to_name(const Output& output, DWORD flags, int tries, DWORD* error) {
  *error = ERROR_INVALID_NAME;
  if (!is_system_name(output.temporary) || !is_system_name(output.name.text)) return false;
  for (int tried = 1;; ++tried) {
    if (MoveFileExW(output.temporary, output.name.text, flags) != 0) return true;
    *error = GetLastError();
    if (tried == tries) break;
    if (*error != ERROR_ACCESS_DENIED && *error != ERROR_SHARING_VIOLATION) break;
    Sleep(kReplacePauseMilliseconds);
  }
  return false;
}

Placing place_if_free(Output* output) {
  // Its result counts too: a full disk may show only here.
  const bool closed = close_file(output->file);
  output->file = kNoFile;
  if (!closed) return Placing::kUnwritten;
  DWORD error = ERROR_SUCCESS;
  // Once: what stands there is looked at before it is waited for.
  if (move_to_name(*output, 0, 1, &error)) {
    forget_temporary(output);
    return Placing::kPlaced;
  }
  // A folder at the name is refused as taken too.
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                 error == ERROR_ACCESS_DENIED
             ? Placing::kTaken
             : Placing::kFailed;
}

Placing place_over(Output* output) {
  DWORD error = ERROR_SUCCESS;
  const bool placed = move_to_name(*output, MOVEFILE_REPLACE_EXISTING, kReplaceTries, &error);
  if (!placed) remove_temporary(*output);
  forget_temporary(output);
  return placed ? Placing::kPlaced : Placing::kFailed;
}

void remove_beside(Output* output) {
  close_file(output->file);
  output->file = kNoFile;
  if (output->temporary[0] != '\0') remove_temporary(*output);
  forget_temporary(output);
}
