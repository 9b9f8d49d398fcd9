// The output's file on POSIX: a nameless file linked in at the end where Linux allows, a
// named temporary renamed into place elsewhere, and a signal handler that removes a named
// one before the process ends.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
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

// Outputs given their names ahead of their turns (place_ahead_if_free): each name, and
// the file linked there, held until the entry's turn takes it or its batch lets it go.
// The signal handler takes away those still held, where each still leads to its file.
enum HeldState : int { kHeldFree, kHeldWriting, kHeldName };
struct HeldName {
  char name[kMaxNameLength + 1];  // an output's name, as Name holds it
  dev_t device;
  ino_t inode;
  std::atomic<int> state;
};
static HeldName held_names[kMostOutputsOpen];
// Threads inside a placement ahead, from taking a slot to the name's link and the close,
// each with every signal blocked; and whether a signal is ending the run, after which
// none begins.
static std::atomic<int> placing_ahead{0};
static std::atomic<bool> run_ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "read by the signal handler");

// How long the signal handler waits for a placement ahead under way to end, a link and
// a close (on another thread: a thread placing ahead never takes a signal), 100 us a look.
constexpr int kPlacingWaits = 20000;

// Removes the held name where it still leads to the file placed there; safe in the
// signal handler.
static void take_away(const HeldName& held) {
  struct stat info;
  if (lstat(held.name, &info) == 0 && info.st_dev == held.device &&
      info.st_ino == held.inode) {
    unlink(held.name);
  }
}

static void take_away_held_names() {
  run_ending.store(true);
  const struct timespec pause = {0, 100000};
  for (int i = 0; i < kPlacingWaits && placing_ahead.load() > 0; ++i) nanosleep(&pause, nullptr);
  for (const HeldName& held : held_names) {
    if (held.state.load() == kHeldName) take_away(held);
  }
}

static void remove_registered_and_end(int signal_number) {
  take_away_held_names();
  if (registered != 0) unlink(registered_name);
  // Ends the process as the signal would have: raised again, to its default action, and
  // let in at once (it is blocked while this runs).
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Still here: the system drops a signal's default action for the first process of a
  // PID namespace (a container started without an init). The run ends all the same, with
  // the status a shell gives a process that a signal ended.
  _exit(128 + signal_number);
}

// Sets the handler for signal_number, and sets back what was there unless that was the
// default: ignored or caught ones are left to whoever set them (nohup, a test harness).
// One call a signal where nothing else was set, instead of a look and then a set.
// REQUIRES: every signal blocked, so none is taken while the handler stands in for
// another's action.
static void take_over(int signal_number) {
  struct sigaction action {};
  action.sa_handler = remove_registered_and_end;
  // One handler at a time: a second signal waits until the first has ended the process.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction before;
  if (sigaction(signal_number, &action, &before) != 0) return;
  if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO) != 0) {
    sigaction(signal_number, &before, nullptr);
  }
}

// Takes over every signal that would end the process, once, before the first named
// temporary exists: a nameless file needs none of it.
static void take_over_ending_signals() {
  // Plain statics, not guarded local ones: the signal handler is set up by the one thread
  // that places outputs, and the guards alone would load the C++ runtime library at
  // every start.
  static bool taken = false;
  if (taken) return;
  taken = true;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  for (const int signal_number : kEndingSignals) take_over(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    take_over(signal_number);
  }
#endif
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool ready_places_ahead() {
  take_over_ending_signals();
  return true;
}

void end_runs_on_signals() {
  // The first process of a PID namespace: the system delivers it only the signals it
  // catches.
  if (getpid() == 1) take_over_ending_signals();
}

// Registers output->temporary, whose file this process has just made, for the handler.
// REQUIRES: the ending signals are taken over and blocked.
static void register_temporary(const Output& output) {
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

// The output's folder as a name of its own: its folder bytes, or "." for none.
static void name_folder(const Output& output, char (&folder)[kMaxNameLength + 1]) {
  if (output.folder == 0) {
    std::memcpy(folder, ".", 2);
    return;
  }
  std::memcpy(folder, output.name.text, output.folder);
  folder[output.folder] = '\0';
}

// Whether files in folder can be renamed and removed: not where it is append-only or
// immutable (Linux file attributes, chattr +a or +i), where a file can be made but
// neither renamed nor removed again. Where the system cannot say, they can.
static bool folder_lets_go(const char* folder) {
#if defined(STATX_ATTR_APPEND)
  struct statx info {};
  if (statx(AT_FDCWD, folder, AT_STATX_DONT_SYNC, 0, &info) != 0) return true;
  return (info.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) == 0;
#else
  (void)folder;
  return true;
#endif
}

// Opens a new file with no name in folder (O_TMPFILE), where the system and the file
// system allow, and where /proc is there to link it in through should its descriptor be
// refused (link_nameless). -1 otherwise.
static int open_nameless(const char* folder) {
#if defined(O_TMPFILE)
  // Learnt once; threads that ask at the same moment each learn the same.
  static std::atomic<int> can_link{-1};
  if (can_link.load() < 0) can_link.store(access("/proc/self/fd", X_OK) == 0 ? 1 : 0);
  if (can_link.load() == 1) return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  (void)folder;
  return -1;
}

// A file-size limit smaller than the output then fails the write (EFBIG), as a full disk
// does, instead of ending the process without a word.
static void fail_writes_past_file_size_limit() {
  // Once, by whichever thread comes first.
  static std::atomic<bool> done{false};
  if (!done.exchange(true)) signal(SIGXFSZ, SIG_IGN);
}

// Gives the nameless file the name to. False with errno set.
static bool link_nameless(const Output& output, const char* to) {
  // By its descriptor, the shorter way, where the system lets this process (Linux from
  // 6.10 for a file it opened itself, any Linux with the right to search every folder);
  // else through /proc. A refusal (ENOENT, as a folder gone would say too) is told apart
  // by /proc's answer; once /proc has linked what the descriptor could not, it alone is
  // asked for the rest of the run.
  static std::atomic<bool> by_descriptor{true};
#if defined(AT_EMPTY_PATH)
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (linkat(output.file, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
#endif
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", static_cast<int>(output.file));
  if (linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0) return false;
  by_descriptor.store(false, std::memory_order_relaxed);
  return true;
}

// The two ways a file comes to have a temporary name: made under it, or a nameless one
// linked in under it. Both fail, with EEXIST, where any file has the name already. False
// with errno set.
static bool create_named(Output* output) {
  const int descriptor =
      open(output->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  output->file = descriptor;
  return true;
}

static bool link_named(Output* output) { return link_nameless(*output, output->temporary); }

// Tries the temporary names beside the output in turn until make puts a file under one,
// or fails for another reason than the name being taken. Each try runs with the ending
// signals blocked, and registers the name only once make has made the file: a signal
// then removes it, while a name that another process holds (the same process number in
// another PID namespace, over a shared folder) is never registered, so never removed.
// True with the name in output->temporary and registered; false with none.
static bool take_temporary_name(Output* output, bool (*make)(Output*)) {
  take_over_ending_signals();
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  for (unsigned count = 0; count < kTemporaryTries; ++count) {
    name_temporary(output, static_cast<unsigned long>(getpid()), count);
    sigprocmask(SIG_BLOCK, &all, &before);
    const bool made = make(output);
    const int error = errno;
    if (made) register_temporary(*output);
    // A signal that came meanwhile is taken now, and finds the file registered.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (made) return true;
    output->temporary[0] = '\0';
    if (error != EEXIST) return false;
  }
  return false;
}

// Opens the output's new file in folder, its folder, with no name.
static bool create_nameless(Output* output, const char* folder) {
  fail_writes_past_file_size_limit();
  const int descriptor = open_nameless(folder);
  if (descriptor < 0) return false;
  output->file = descriptor;
  output->nameless = true;
  return true;
}

// Only nameless: a named temporary would be a second registration for the signal
// handler, which holds one. A file that cannot be told apart is not made ahead: it could
// not be taken away again by identity.
bool create_unseen(Output* output) {
  char folder[kMaxNameLength + 1];
  name_folder(*output, folder);
  if (!create_nameless(output, folder)) return false;
  struct stat info;
  if (fstat(static_cast<int>(output->file), &info) == 0) {
    output->id = FileId{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
    return true;
  }
  remove_beside(output);
  return false;
}

bool create_beside(Output* output) {
  char folder[kMaxNameLength + 1];
  name_folder(*output, folder);
  if (create_nameless(output, folder)) return true;
  // A temporary name that can be neither renamed into place nor removed would stay.
  return folder_lets_go(folder) && take_temporary_name(output, create_named);
}

// Closes the output's file. On failure (a delayed write error), takes away the name it
// has just been given, which no one else can have had: it was made exclusively.
static Placing close_placed(Output* output, const char* name) {
  const bool closed = close_file(output->file);
  output->file = kNoFile;
  if (closed) return Placing::kPlaced;
  unlink(name);
  return Placing::kUnwritten;
}

Placing place_if_free(Output* output) {
  if (output->nameless) {
    if (link_nameless(*output, output->name.text)) {
      return close_placed(output, output->name.text);
    }
    return errno == EEXIST ? Placing::kTaken : Placing::kFailed;
  }
  const bool closed = close_file(output->file);
  output->file = kNoFile;
  if (!closed) return Placing::kUnwritten;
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

Placing place_over(Output* output) {
  if (output->nameless) {
    // Linked in beside under a temporary name, then renamed over what stands there; not
    // where that name could be neither renamed nor removed again.
    char folder[kMaxNameLength + 1];
    name_folder(*output, folder);
    if (!folder_lets_go(folder) || !take_temporary_name(output, link_named)) {
      return Placing::kFailed;
    }
    output->nameless = false;
    const Placing closed = close_placed(output, output->temporary);
    if (closed != Placing::kPlaced) {
      forget_temporary(output);
      return closed;
    }
  }
  const bool placed = rename(output->temporary, output->name.text) == 0;
  if (!placed) unlink(output->temporary);
  forget_temporary(output);
  return placed ? Placing::kPlaced : Placing::kFailed;
}

// A slot of held_names for the output, taken before its link. False when none is free.
static bool take_held_slot(Output* output) {
  for (int slot = 0; slot < kMostOutputsOpen; ++slot) {
    int free = kHeldFree;
    if (held_names[slot].state.compare_exchange_strong(free, kHeldWriting)) {
      output->held = slot;
      return true;
    }
  }
  return false;
}

Placing place_ahead_if_free(Output* output, bool block_signals) {
  if (!output->nameless) return Placing::kTaken;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  if (block_signals) sigprocmask(SIG_BLOCK, &all, &before);
  placing_ahead.fetch_add(1);
  Placing placing = Placing::kTaken;
  if (!run_ending.load() && take_held_slot(output)) {
    HeldName& held = held_names[output->held];
    static_assert(sizeof held.name == sizeof output->name.text, "a name held whole");
    std::memcpy(held.name, output->name.text, sizeof held.name);
    held.device = static_cast<dev_t>(output->id.device);
    held.inode = static_cast<ino_t>(output->id.index);
    // Held before the link: a signal from here on finds the name, and takes it away only
    // where it leads to this file.
    held.state.store(kHeldName);
    if (link_nameless(*output, output->name.text)) {
      placing = close_placed(output, output->name.text);
    } else {
      placing = errno == EEXIST ? Placing::kTaken : Placing::kFailed;
    }
    if (placing != Placing::kPlaced) {
      held.state.store(kHeldFree);
      output->held = -1;
    }
  }
  placing_ahead.fetch_sub(1);
  if (block_signals) sigprocmask(SIG_SETMASK, &before, nullptr);
  return placing;
}

void let_go_held_name(Output* output, bool remove) {
  if (output->held < 0) return;
  HeldName& held = held_names[output->held];
  if (remove) take_away(held);
  held.state.store(kHeldFree);
  output->held = -1;
}

void remove_beside(Output* output) {
  close_file(output->file);
  output->file = kNoFile;
  output->nameless = false;
  if (output->temporary[0] != '\0') unlink(output->temporary);
  forget_temporary(output);
}
