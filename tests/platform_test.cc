#include "platform/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "thread_tally.h"

namespace {

std::atomic<int> interruptions{0};

void count_interruption(int) { ++interruptions; }

// While it lives, SIGALRM arrives every 100 microseconds at this thread alone, with a
// handler installed without SA_RESTART: a blocked read or write of a pipe returns EINTR
// then, unless the caller takes it up again. Threads started while it lives are spared.
class Interrupter {
 public:
  Interrupter() {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &previous_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  }
  // Lets the signals in on this thread and starts them.
  void start() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    const itimerval every{{0, 100}, {0, 100}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~Interrupter() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_;
};

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// A pipe whose other end is served slowly, so that this end blocks again and again.
TEST(Signals, NeverTurnAWriteIntoAnError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = pattern(4 << 20);
  Interrupter interrupter;
  std::string arrived;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
      arrived.append(buffer, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  interrupter.start();
  EXPECT_TRUE(write_all(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes";
}

TEST(Signals, NeverTurnAListReadIntoAnError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = pattern(256 << 10);
  Interrupter interrupter;
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      const std::size_t part = std::min<std::size_t>(512, bytes.size() - at);
      if (write(ends[1], bytes.data() + at, part) != static_cast<ssize_t>(part)) break;
    }
    close(ends[1]);
  });
  interrupter.start();
  std::string arrived;
  char buffer[4096];
  std::int64_t got = 0;
  while ((got = read_next(ends[0], buffer, sizeof buffer)) > 0) {
    arrived.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(got, 0) << "the pipe's end, not a failure";
  close(ends[0]);
  writer.join();
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes";
}

// What the system says of a file's bytes, on a disk and on a tmpfs: in memory once read,
// would wait once dropped from memory (where they can be), and where the no-wait read
// cannot tell (tmpfs), the pages mapped say; never a guess. The file is on the disk before
// it is read, so that no write-back holds its pages meanwhile; a folder where it is not
// in memory by the mapping's account, before the answer and after it, is passed over
// (a machine short of memory may drop it at any moment).
TEST(MemoryHints, SayWhereTheBytesAreOrThatTheSystemCannotTell) {
  std::vector<std::filesystem::path> folders = {std::filesystem::temp_directory_path(),
                                                std::filesystem::current_path()};
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) folders.push_back("/dev/shm");
  int tried = 0;
  for (const std::filesystem::path& parent : folders) {
    SCOPED_TRACE(parent.string());
    fixture::TempDir dir(parent);
    const std::string bytes(64 * 1024, 'x');
    fixture::write_file(dir / "f", bytes);
    fixture::settle(dir / "f");
    const FileHandle file = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_NE(file, kNoFile);
    char buffer[4096];
    std::size_t got = 0;
    const bool held = fixture::first_page_in_memory(file);
    const Residence read = read_in_memory(file, 0, buffer, sizeof buffer, &got);
    if (!held || !fixture::first_page_in_memory(file)) {
      close_file(file);
      continue;
    }
    ++tried;
    if (read == Residence::kCannotTell) {
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(memory_holds(file, 0, sizeof buffer), Residence::kInMemory);
    } else {
      EXPECT_EQ(read, Residence::kInMemory);
      EXPECT_EQ(got, sizeof buffer);
    }
    // Dropped from memory, the bytes would wait. (A no-wait read itself may start the
    // disk and, on a fast one, find its bytes come: only the mapping is asked here.)
    if (fixture::evict(dir / "f")) {
      EXPECT_EQ(memory_holds(file, 0, sizeof buffer), Residence::kWouldWait);
    }
    close_file(file);
  }
  if (tried == 0) GTEST_SKIP() << "no folder kept a file just read in memory";
}

// A hint for a long stretch brings in all of it, not only the system's read-ahead window
// at its start (a few MiB at most, often 128 or 512 KiB).
TEST(MemoryHints, ALongStretchIsAskedForWhole) {
  fixture::TempDir dir(std::filesystem::current_path());
  constexpr std::size_t kLength = 32u << 20;
  fixture::write_file(dir / "long", std::string(kLength, 'l'));
  if (!fixture::evict(dir / "long")) GTEST_SKIP() << "nothing leaves memory here";
  const FileHandle file = open((dir / "long").c_str(), O_RDONLY);
  ASSERT_NE(file, kNoFile);
  expect_reads(file, 0, kLength);
  // The disk is asked at once; what it brings in comes within moments, or, on a disk busy
  // with others' work, within a minute. Asked for the start alone, the end never comes.
  Residence last_page = Residence::kWouldWait;
  for (int i = 0; i < 6000 && last_page != Residence::kInMemory; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    last_page = memory_holds(file, kLength - 4096, 4096);
  }
  EXPECT_EQ(last_page, Residence::kInMemory);
  close_file(file);
}

TEST(Threads, HandWorkOverUnderALockAndAreWaitedFor) {
  EXPECT_EQ(tally::count_of_workers(), tally::kWorkers * tally::kAdditions);
}

void note_signal_mask(void* argument) {
  pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(argument));
}

TEST(Threads, NeverTakeASignalAndLeaveTheStartersMaskAlone) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  sigset_t in_thread;
  sigemptyset(&in_thread);
  Thread thread;
  ASSERT_TRUE(start_thread(note_signal_mask, &in_thread, &thread));
  join_thread(&thread);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE}) {
    EXPECT_EQ(sigismember(&in_thread, s), 1) << s;
  }
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&after, s), sigismember(&before, s));
}

// Threads running at once, each noting where its stack is, and held until all have.
struct StackNotes {
  Lock lock;
  Wakeup wakeup;
  int noted;
  std::uintptr_t at[20];
};

void note_stack(void* argument) {
  auto* notes = static_cast<StackNotes*>(argument);
  const char here = 0;
  take_lock(&notes->lock);
  notes->at[notes->noted++] = reinterpret_cast<std::uintptr_t>(&here);
  wake_all(&notes->wakeup);
  while (notes->noted < 20) wait_for_wakeup(&notes->wakeup, &notes->lock);
  release_lock(&notes->lock);
}

// Threads run on the process's own stacks while one is free, each on a stack no other
// running thread has (their frames lie at least 64 KiB apart), and the rest on stacks of
// the system's; a stack is taken again once its thread is waited for.
TEST(Threads, EachRunsOnAStackOfItsOwnGivenBackAtItsJoin) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first threads" : "after they were waited for");
    StackNotes notes{};
    init_lock(&notes.lock);
    init_wakeup(&notes.wakeup);
    Thread threads[20];
    int own = 0;
    for (Thread& thread : threads) {
      ASSERT_TRUE(start_thread(note_stack, &notes, &thread));
      own += thread.stack >= 0;
    }
    for (Thread& thread : threads) join_thread(&thread);
    EXPECT_EQ(own, 16);
    for (int i = 0; i < 20; ++i) {
      for (int k = 0; k < i; ++k) {
        const std::uintptr_t apart =
            notes.at[i] > notes.at[k] ? notes.at[i] - notes.at[k] : notes.at[k] - notes.at[i];
        EXPECT_GE(apart, std::uintptr_t{64} << 10) << i << " and " << k;
      }
    }
  }
}

void note_affinity(void* argument) {
  sched_getaffinity(0, sizeof(cpu_set_t), static_cast<cpu_set_t*>(argument));
}

// A thread is started away from its starter's processor, so that it runs at once while
// the starter goes on working; once running, it may run on every processor the process
// may use, its starter's included.
TEST(Threads, MayRunOnEveryProcessorTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t in_thread;
  CPU_ZERO(&in_thread);
  Thread thread;
  ASSERT_TRUE(start_thread(note_affinity, &in_thread, &thread));
  join_thread(&thread);
  EXPECT_TRUE(CPU_EQUAL(&in_thread, &allowed));
}

TEST(Threads, ProcessorsAreThoseTheAffinityAllows) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&allowed)));
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor here";
  // One of them alone, as taskset -c would leave it.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_processors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

}  // namespace
