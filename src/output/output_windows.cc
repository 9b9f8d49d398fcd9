// The output's file on Windows: a named temporary renamed into place, and a console
// handler, which runs on a thread of its own, that removes it before the process ends.
#include <windows.h>

#include <cstring>

#include "output/output.h"
#include "output/output_system.h"
#include "platform/platform.h"

// The one registration the console handler reads: the temporary file's UTF-16 name, and
// whether this process has made a file under it. The handler runs on another thread, so
// both are read and changed only under the lock; the handler never lets it go again,
// since it ends the process.
static SRWLOCK registration_lock = SRWLOCK_INIT;
static wchar_t registered_name[kLongestPath + 1];
static bool registered = false;

static BOOL WINAPI remove_registered_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&registration_lock);
  // The file is open with delete sharing: it goes when the process's handles close.
  if (registered) DeleteFileW(registered_name);
  ExitProcess(1);
}

static void install_handler() {
  static bool handler_installed = false;
  if (!handler_installed) {
    SetConsoleCtrlHandler(remove_registered_and_end, TRUE);
    handler_installed = true;
  }
}

static void forget_temporary(Output* output) {
  AcquireSRWLockExclusive(&registration_lock);
  registered = false;
  ReleaseSRWLockExclusive(&registration_lock);
  output->temporary[0] = '\0';
}

static bool remove_temporary(const Output& output) {
  return is_system_name(output.temporary) && DeleteFileW(output.temporary) != 0;
}

// Makes the file under output->temporary, exclusively, and registers it as it is made:
// the handler waits for the lock meanwhile, so it removes the file if this made it, and
// never a file of that name that another process holds. False with the error in *error.
static bool create_registered(Output* output, DWORD* error) {
  *error = ERROR_INVALID_NAME;
  if (!is_system_name(output->temporary)) return false;
  AcquireSRWLockExclusive(&registration_lock);
  const HANDLE handle = CreateFileW(output->temporary, GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  *error = GetLastError();
  if (handle != INVALID_HANDLE_VALUE) {
    std::memcpy(registered_name, output->temporary, sizeof registered_name);
    registered = true;
  }
  ReleaseSRWLockExclusive(&registration_lock);
  if (handle == INVALID_HANDLE_VALUE) return false;
  output->file = reinterpret_cast<FileHandle>(handle);
  return true;
}

// A file with no name cannot be made here: the crop is made at its turn.
bool create_nameless(Output* output) {
  (void)output;
  return false;
}

bool create_beside(Output* output) {
  install_handler();
  for (unsigned count = 0; count < kTemporaryTries; ++count) {
    name_temporary(output, GetCurrentProcessId(), count);
    DWORD error = ERROR_SUCCESS;
    if (create_registered(output, &error)) return true;
    output->temporary[0] = '\0';
    if (error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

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
