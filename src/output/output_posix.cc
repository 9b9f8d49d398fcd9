// The output's file on POSIX: a nameless file linked in at the end where Linux allows, a
// named temporary renamed into place elsewhere, and a signal handler that removes a named
// one before the process ends.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output.h"
#include "output/output_system.h"

// The one registration the signal handler reads, which can reach nothing else: the
// temporary file's name, and whether there is one now.
static char registered_name[kLongestPath + 1];
static volatile sig_atomic_t registered = 0;

// The signals whose default action ends the process and that a program can catch.
// SIGXFSZ is not among them: it is ignored, so that a file-size limit fails the write.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

static void remove_registered_and_end(int signal_number) {
  if (registered != 0) unlink(registered_name);
  // Ends the process as the signal would have: blocked while this runs, it is delivered
  // again, to its default action, once this returns.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void take_over(int signal_number) {
  struct sigaction now;
  // Ignored or caught ones are left to whoever set them (nohup, a test harness).
  if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = remove_registered_and_end;
  // One handler at a time: a second signal waits until the first has ended the process.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Takes over every signal that would end the process, once, before the first named
// temporary exists: a nameless file needs none of it.
static void take_over_ending_signals() {
  // Plain statics, not guarded local ones: the program is one thread, and the guards
  // alone would load the C++ runtime library at every start.
  static bool taken = false;
  if (taken) return;
  taken = true;
  for (const int signal_number : kEndingSignals) take_over(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    take_over(signal_number);
  }
#endif
}

// Registers output->temporary for the handler before a file of that name exists, so
// that no signal falls between the two: a file of this name that is not this one can
// only be one that an earlier process of the same number left.
static void register_temporary(const Output& output) {
  take_over_ending_signals();
  std::memcpy(registered_name, output.temporary, sizeof registered_name);
  // The name is whole before the handler may read it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  registered = 1;
}

static void forget_temporary(Output* output) {
  registered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  output->temporary[0] = '\0';
}

static std::size_t folder_length(const char* text) {
  const char* slash = std::strrchr(text, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - text) + 1;
}

// Opens a new file with no name in folder (O_TMPFILE), where the system and the file
// system allow, and where it can be linked in later through /proc. -1 otherwise.
static int open_nameless(const char* folder) {
#if defined(O_TMPFILE)
  static int can_link = -1;
  if (can_link < 0) can_link = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  if (can_link == 1) return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  (void)folder;
  return -1;
}

// A file-size limit smaller than the output then fails the write (EFBIG), as a full disk
// does, instead of ending the process without a word.
static void fail_writes_past_file_size_limit() {
  static bool done = false;
  if (done) return;
  done = true;
  signal(SIGXFSZ, SIG_IGN);
}

// Gives the nameless file the name to, by its second descriptor. False with errno set.
static bool link_nameless(const Output& output, const char* to) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", static_cast<int>(output.link));
  return linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

// The two ways a file comes to have a temporary name: made under it, or a nameless one
// linked in under it. False with errno set.
static bool create_named(Output* output) {
  const int descriptor =
      open(output->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  output->file = descriptor;
  return true;
}

static bool link_named(Output* output) { return link_nameless(*output, output->temporary); }

// Tries the temporary names beside the output in turn, each registered before make puts
// a file under it, until make succeeds or fails for another reason than the name being
// taken. True with the name in output->temporary and registered; false with none.
static bool take_temporary_name(Output* output, bool (*make)(Output*)) {
  const std::size_t folder = folder_length(output->name.text);
  for (unsigned count = 0; count < kTemporaryTries; ++count) {
    name_temporary(output, folder, static_cast<unsigned long>(getpid()), count);
    register_temporary(*output);
    if (make(output)) return true;
    const int error = errno;
    forget_temporary(output);
    if (error != EEXIST) return false;
  }
  return false;
}

bool create_beside(Output* output) {
  fail_writes_past_file_size_limit();
  const std::size_t folder = folder_length(output->name.text);
  char folder_name[kMaxNameLength + 1] = ".";
  if (folder > 0) {
    std::memcpy(folder_name, output->name.text, folder);
    folder_name[folder] = '\0';
  }
  const int descriptor = open_nameless(folder_name);
  if (descriptor < 0) return take_temporary_name(output, create_named);
  const int link = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (link < 0) {
    close(descriptor);
    return false;
  }
  output->file = descriptor;
  output->link = link;
  return true;
}

static void close_link(Output* output) {
  close_file(output->link);
  output->link = kNoFile;
}

Placing place_if_free(Output* output) {
  if (output->link != kNoFile) {
    if (link_nameless(*output, output->name.text)) {
      close_link(output);
      return Placing::kPlaced;
    }
    return errno == EEXIST ? Placing::kTaken : Placing::kFailed;
  }
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, output->temporary, AT_FDCWD, output->name.text,
                RENAME_NOREPLACE) == 0) {
    forget_temporary(output);
    return Placing::kPlaced;
  }
  // A file system that cannot rename without replacing is asked the other way.
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return Placing::kFailed;
#endif
  return Placing::kTaken;
}

bool place_over(Output* output) {
  if (output->link != kNoFile) {
    // Linked in beside under a temporary name, then renamed over what stands there.
    const bool named = take_temporary_name(output, link_named);
    close_link(output);
    if (!named) return false;
  }
  const bool placed = rename(output->temporary, output->name.text) == 0;
  if (!placed) unlink(output->temporary);
  forget_temporary(output);
  return placed;
}

void remove_beside(Output* output) {
  close_file(output->file);
  output->file = kNoFile;
  close_link(output);
  if (output->temporary[0] != '\0') unlink(output->temporary);
  forget_temporary(output);
}
