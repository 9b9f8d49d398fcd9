// The platform's contract on POSIX systems: names are bytes, files are descriptors.
#include "platform/platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

void take_command_line(int argc, const char* const argv[], CommandLine* line) {
  line->count = argc;
  for (int i = 0; i < argc && i < kArgumentsKept; ++i) {
    line->arguments[i] = argv[i];
    line->given[i] = argv[i];
  }
}

static void store_bytes(const char* text, std::size_t length, Name* name) {
  std::memcpy(name->text, text, length);
  name->text[length] = '\0';
}

bool name_from_argument(const CommandLine& line, int at, Name* name) {
  const std::size_t length = std::strlen(line.given[at]);
  if (length > kMaxNameLength) return false;
  store_bytes(line.given[at], length, name);
  return true;
}

LineText name_from_line_bytes(const char* text, std::size_t length, LineText given,
                              Name* name) {
  store_bytes(text, length, name);
  return given;
}

std::size_t last_character_start(const Name&, std::size_t length) { return length - 1; }

std::size_t folder_length(const Name& name) {
  const char* slash = std::strrchr(name.text, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name.text) + 1;
}

MessageForm message_form() {
  static int form = -1;
  if (form < 0) {
    // The locale is asked for its character set and set back, so that nothing else the
    // C library does follows it.
    bool utf8 = false;
    if (isatty(STDOUT_FILENO) && std::setlocale(LC_CTYPE, "") != nullptr) {
      utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
      std::setlocale(LC_CTYPE, "C");
    }
    form = utf8 ? 1 : 0;
  }
  return form == 1 ? MessageForm::kUtf8 : MessageForm::kShiftJis;
}

void print_utf8(const char* text, std::size_t length) { std::fwrite(text, 1, length, stdout); }

void print_argument(const char* text) { std::fputs(text, stdout); }

void print_name(const Name& name) { std::fputs(name.text, stdout); }

void print_line(const char* line, LineText) { std::fputs(line, stdout); }

void keep_own_window_open() {}

// Whatever is opened is never made the controlling terminal, and never waits: a FIFO with
// no writer opens at once, and a read of it then fails, since it has no positions.
constexpr int kOpenForReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileHandle open_input(const Name& name) { return open(name.text, kOpenForReading); }

bool close_file(FileHandle file) {
  if (file == kNoFile) return true;
  // Not taken up again after EINTR: on Linux the descriptor is gone all the same.
  return close(static_cast<int>(file)) == 0;
}

static FileId id_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// What one fstat says: the identity, whether the file is regular, and a regular file's
// length (0 for anything else).
static void facts_of(const struct stat& info, FileFacts* facts) {
  facts->id = id_of(info);
  facts->regular = S_ISREG(info.st_mode);
  facts->length = facts->regular ? static_cast<std::uint64_t>(info.st_size) : 0;
  facts->changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_ctim.tv_nsec);
}

static bool learn_descriptor(int descriptor, FileFacts* facts) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  facts_of(info, facts);
  return true;
}

bool learn_named(const Name& name, FileFacts* facts) {
  struct stat info;
  if (stat(name.text, &info) != 0) return false;
  facts_of(info, facts);
  return true;
}

bool learn_file(FileHandle file, FileFacts* facts) {
  if (!learn_descriptor(static_cast<int>(file), facts)) return false;
  if (facts->regular) return true;
  // A device tells its length only by being positioned at its end; a pipe cannot be.
  const off_t end = lseek(static_cast<int>(file), 0, SEEK_END);
  if (end < 0) return false;
  facts->length = static_cast<std::uint64_t>(end);
  return true;
}

// Offsets and lengths past what off_t holds are beyond any file.
static bool fits_off_t(std::uint64_t position, std::uint64_t length) {
  constexpr auto kLargest = static_cast<std::uint64_t>(INT64_MAX);
  return position <= kLargest && length <= kLargest - position;
}

// One system call a read, straight into the caller's buffer.
std::int64_t read_at_most(FileHandle file, std::uint64_t position, void* buffer,
                          std::size_t length) {
  if (!fits_off_t(position, length)) return -1;
  for (;;) {
    const ssize_t n =
        pread(static_cast<int>(file), buffer, length, static_cast<off_t>(position));
    if (n >= 0 || errno != EINTR) return n;
  }
}

Residence read_in_memory(FileHandle file, std::uint64_t position, void* buffer,
                         std::size_t length, std::size_t* got) {
  *got = 0;
#if defined(RWF_NOWAIT)
  if (!fits_off_t(position, length)) return Residence::kCannotTell;
  iovec part{buffer, length};
  ssize_t n = -1;
  do {
    n = preadv2(static_cast<int>(file), &part, 1, static_cast<off_t>(position), RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    *got = static_cast<std::size_t>(n);
    return Residence::kInMemory;
  }
  // EAGAIN: none of it is in memory. Anything else (EOPNOTSUPP on tmpfs, ENOSYS on an
  // older kernel) says nothing of where the bytes are.
  return errno == EAGAIN ? Residence::kWouldWait : Residence::kCannotTell;
#else
  (void)file, (void)position, (void)buffer, (void)length;
  return Residence::kCannotTell;
#endif
}

Residence memory_holds(FileHandle file, std::uint64_t position, std::uint64_t length) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t start = position / page * page;
  if (length == 0 || !fits_off_t(position, length)) return Residence::kCannotTell;
  const std::uint64_t span = position + length - start;
  // One byte a page: what is asked of at most a few pages at a time.
  constexpr std::uint64_t kMostPages = 64;
  if (span > kMostPages * page) return Residence::kCannotTell;
  void* mapped = mmap(nullptr, static_cast<std::size_t>(span), PROT_READ, MAP_SHARED,
                      static_cast<int>(file), static_cast<off_t>(start));
  if (mapped == MAP_FAILED) return Residence::kCannotTell;
  unsigned char pages[kMostPages];
  const bool known = mincore(mapped, static_cast<std::size_t>(span), pages) == 0;
  munmap(mapped, static_cast<std::size_t>(span));
  if (!known) return Residence::kCannotTell;
  for (std::uint64_t i = 0; i < (span + page - 1) / page; ++i) {
    if ((pages[i] & 1) == 0) return Residence::kWouldWait;
  }
  return Residence::kInMemory;
}

// Linux reads at most its read-ahead window (the larger of read_ahead_kb and the
// device's largest request, often 128 KiB and 512 KiB) for one hint: a longer stretch is
// asked for a piece at a time, or all but its start would be read only when reached.
constexpr std::uint64_t kHintPiece = 512 * 1024;
// What one hint asks for at most: the rows of the largest crops of 4K pictures, and not
// gigabytes of the columns between the rows of a narrow crop out of a huge picture,
// whose reads come one row at a time anyway.
constexpr std::uint64_t kMostHinted = 64 * kHintPiece;

void expect_reads(FileHandle file, std::uint64_t position, std::uint64_t length) {
  if (file == kNoFile || length == 0 || !fits_off_t(position, length)) return;
  if (length > kMostHinted) length = kMostHinted;
  for (std::uint64_t done = 0; done < length; done += kHintPiece) {
    const std::uint64_t piece = length - done < kHintPiece ? length - done : kHintPiece;
    posix_fadvise(static_cast<int>(file), static_cast<off_t>(position + done),
                  static_cast<off_t>(piece), POSIX_FADV_WILLNEED);
  }
}

void start_write_back(FileHandle file) {
#if defined(SYNC_FILE_RANGE_WRITE)
  sync_file_range(static_cast<int>(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

bool write_all(FileHandle file, const void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(static_cast<int>(file), static_cast<const char*>(buffer) + done,
                            length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Existing learn_name(const Name& name, FileId* id) {
  struct stat info;
  if (stat(name.text, &info) != 0) return Existing::kNothing;
  if (S_ISDIR(info.st_mode)) return Existing::kFolder;
  *id = id_of(info);
  return Existing::kNotFolder;
}

// Whether the terminal open as file is one this process is run from: the controlling
// terminal (/dev/tty), or that of one of its standard streams. A serial port is a
// terminal too, but no user's here.
static bool is_own_terminal(int file, const struct stat& info) {
  if (!isatty(file)) return false;
  struct stat own;
  if (stat("/dev/tty", &own) == 0 && own.st_rdev == info.st_rdev) return true;
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) && fstat(standard, &own) == 0 && own.st_rdev == info.st_rdev) {
      return true;
    }
  }
  return false;
}

// Where a FIFO has had no writer yet, a read would find its end at once: its lines are
// waited for, as an open that waits for the writer would.
static void wait_for_writer(int file) {
  pollfd what{file, POLLIN, 0};
  while (poll(&what, 1, -1) < 0 && errno == EINTR) {
  }
}

FileHandle open_list_file(const Name& name) {
  // Opened without waiting (a serial port for its line, a FIFO for its writer), and looked
  // at before anything is read.
  const int file = open(name.text, kOpenForReading);
  if (file < 0) return kNoFile;
  struct stat info;
  const bool device = fstat(file, &info) != 0 || S_ISBLK(info.st_mode) ||
                      (S_ISCHR(info.st_mode) && !is_own_terminal(file, info));
  if (device) {
    close(file);
    return kNoFile;
  }
  if (S_ISFIFO(info.st_mode)) wait_for_writer(file);
  // Read as ever from here: a pipe's and a terminal's reads wait for their lines.
  const int flags = fcntl(file, F_GETFL);
  if (flags >= 0) fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

bool learn_list_file(FileHandle file, FileFacts* facts) {
  return learn_descriptor(static_cast<int>(file), facts);
}

std::int64_t read_next(FileHandle file, void* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(file), buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

static_assert(sizeof(pthread_t) <= sizeof(Thread::storage), "a thread fits its record");
static_assert(sizeof(pthread_mutex_t) <= sizeof(Lock::storage), "a lock fits its record");
static_assert(sizeof(pthread_cond_t) <= sizeof(Wakeup::storage), "a wakeup fits its record");

template <typename T>
static T* held(unsigned char* storage) {
  return std::launder(reinterpret_cast<T*>(storage));
}

// The stacks of the threads this process starts, static, so that starting a thread maps
// no memory: a stack mapped (with its guard) takes the process's memory map for itself
// while it is mapped, holding up every running thread's page faults, just as a batch's
// workers take their buffers' first pages. A thread takes a free one (a bit each), or,
// where none is free, a stack of the system's. Far more than a thread of this program
// uses: its records have fixed sizes, and nothing recurses.
constexpr int kThreadStacks = 16;
constexpr std::size_t kThreadStackSize = 256 * 1024;
alignas(4096) static unsigned char thread_stacks[kThreadStacks][kThreadStackSize];
static std::atomic<unsigned> stacks_taken{0};

static int take_stack() {
  for (int i = 0; i < kThreadStacks; ++i) {
    if ((stacks_taken.fetch_or(1u << i) & (1u << i)) == 0) return i;
  }
  return -1;
}

static void give_back_stack(int stack) {
  if (stack >= 0) stacks_taken.fetch_and(~(1u << stack));
}

// Linux puts the first thread a thread starts on that thread's own processor, where it
// waits until its starter sleeps or the scheduler next balances its load: 1 to 4 ms here
// when the starter goes on working (as list mode's driver does, cropping its entry while
// the first worker should start; that worker starts the others, and so waits in turn).
// A new thread is therefore started away from its starter's processor, where there is
// another it may use, and once it runs it may run on any the process may use, as the
// process's first thread may (whose mask taskset sets).
static void start_away(pthread_attr_t* attributes) {
#if defined(CPU_COUNT)
  cpu_set_t away;
  const int here = sched_getcpu();
  if (here < 0 || sched_getaffinity(0, sizeof away, &away) != 0) return;
  CPU_CLR(here, &away);
  if (CPU_COUNT(&away) > 0) pthread_attr_setaffinity_np(attributes, sizeof away, &away);
#else
  (void)attributes;
#endif
}

static void* run_work(void* thread) {
#if defined(CPU_COUNT)
  cpu_set_t allowed;
  if (sched_getaffinity(getpid(), sizeof allowed, &allowed) == 0) {
    sched_setaffinity(0, sizeof allowed, &allowed);
  }
#endif
  const Thread& given = *static_cast<Thread*>(thread);
  given.work(given.argument);
  return nullptr;
}

bool start_thread(void (*work)(void*), void* argument, Thread* thread) {
  thread->work = work;
  thread->argument = argument;
  // The new thread starts with every signal blocked, as it inherits this thread's mask
  // of the moment; this thread's own mask is then given back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t* id = new (thread->storage) pthread_t{};
  thread->stack = take_stack();
  pthread_attr_t attributes;
  const bool attributes_made = pthread_attr_init(&attributes) == 0;
  if (attributes_made) start_away(&attributes);
  const bool own_stack =
      attributes_made && thread->stack >= 0 &&
      pthread_attr_setstack(&attributes, thread_stacks[thread->stack], kThreadStackSize) == 0;
  const bool started =
      pthread_create(id, attributes_made ? &attributes : nullptr, run_work, thread) == 0;
  if (attributes_made) pthread_attr_destroy(&attributes);
  if (!started || !own_stack) {
    give_back_stack(thread->stack);
    thread->stack = -1;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

void join_thread(Thread* thread) {
  pthread_join(*held<pthread_t>(thread->storage), nullptr);
  give_back_stack(thread->stack);
}

// The workers' lock is taken for a few instructions at a time by every thread of a batch:
// where the C library has one (glibc), a lock that a thread finding it taken looks at
// for a while before it sleeps, so that it seldom waits in the system.
void init_lock(Lock* lock) {
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
  new (lock->storage) pthread_mutex_t(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP);
#else
  new (lock->storage) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER);
#endif
}
void take_lock(Lock* lock) { pthread_mutex_lock(held<pthread_mutex_t>(lock->storage)); }
void release_lock(Lock* lock) { pthread_mutex_unlock(held<pthread_mutex_t>(lock->storage)); }

void init_wakeup(Wakeup* wakeup) { new (wakeup->storage) pthread_cond_t(PTHREAD_COND_INITIALIZER); }
void wait_for_wakeup(Wakeup* wakeup, Lock* lock) {
  pthread_cond_wait(held<pthread_cond_t>(wakeup->storage), held<pthread_mutex_t>(lock->storage));
}
void wake_all(Wakeup* wakeup) { pthread_cond_broadcast(held<pthread_cond_t>(wakeup->storage)); }
void wake_one(Wakeup* wakeup) { pthread_cond_signal(held<pthread_cond_t>(wakeup->storage)); }

std::int64_t steady_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

unsigned usable_processors() {
#if defined(CPU_COUNT)
  // Linux: the processors the affinity mask allows.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    return count > 0 ? static_cast<unsigned>(count) : 1;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}
