// Every way a run can end besides a plain success, on the built program: signals, a
// file-size limit, FIFOs that nobody writes, a low descriptor limit, a list that grows
// while it is read, pictures that come from the disk (so that the look-ahead runs), a
// standard output that cannot be written, a folder whose files cannot be removed, a
// system that will not link a file by its descriptor, and devices on Windows.
// Each run that could hang has a time limit that fails the test instead.
#include <fcntl.h>
#include <locale.h>
#include <termios.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"
#include "run_program.h"
#include "text_encodings.h"

namespace {

using namespace expected;
using fixture::make_bmp;
using fixture::temporary_files;
using fixture::TempDir;

// Whether this build, and so the program it tests, runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Longer than any of these runs takes; a run that reaches it hangs.
constexpr const char* kTimeLimit = "20";

// command, run through sh with setup (a shell command) before it and the time limit.
std::vector<std::string> through_shell(const std::string& setup,
                                       const std::vector<std::string>& command) {
  std::vector<std::string> line = {"timeout", kTimeLimit, "sh", "-c",
                                   setup + " && exec \"$0\" \"$@\""};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

RunResult run_limited(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      const std::string& setup = "true") {
  return run_command(folder, through_shell(setup, program_command(args)));
}

// Whether /proc can be hidden from a program (as root, in a mount namespace of its own):
// without it, an output cannot be linked in from a nameless file, and is built under a
// temporary name instead.
bool can_hide_proc() {
  return run_command(std::filesystem::temp_directory_path(),
                     {"unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc"}).status == 0;
}

// command run with /proc hidden, after setup (a shell command).
std::vector<std::string> with_proc_hidden(const std::vector<std::string>& command,
                                          const std::string& setup = "true") {
  std::vector<std::string> line = {
      "unshare", "-m", "sh", "-c",
      "mount -t tmpfs none /proc && " + setup + " && exec \"$0\" \"$@\""};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

// Pictures written into dir and then dropped from memory, so that list mode finds them
// on the disk and looks ahead.
void write_cold(const TempDir& dir, const std::vector<std::string>& names,
                const std::string& bytes = kPicture) {
  for (const std::string& name : names) {
    fixture::write_file(dir / name, bytes);
    fixture::evict(dir / name);
  }
}

// Each of outputs in dir is the crop that list_args cuts out of kPicture, whole.
void expect_crops(const TempDir& dir, const std::vector<std::string>& outputs) {
  for (const std::string& name : outputs) {
    EXPECT_SAME_BYTES(fixture::read_file(dir / name), kCrop) << name;
  }
}

// A list is a file or a pipe: any other device (a serial port, a printer, NUL,
// /dev/null) is refused before anything is read of it, at once, as a list that cannot be
// opened is. (A FIFO's lines are waited for: ASignalIgnoredWhenTheRunStartsStaysIgnored
// writes its list after the run has begun.)
TEST(EndToEnd, AListThatIsADeviceIsRefusedAtOnce) {
  const std::vector<std::string> devices =
      testing_windows_program() ? std::vector<std::string>{"COM1", "AUX", "NUL", "LPT1"}
                                : std::vector<std::string>{"/dev/null", "/dev/zero", "/dev/full"};
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    TempDir dir;
    // A run that waits for the device is ended after a minute, and fails.
    std::vector<std::string> command = {"timeout", "60"};
    for (const std::string& part : program_command(list_args(device))) command.push_back(part);
    const RunResult run = run_command(dir.path(), command);
    EXPECT_EQ(run.status, 1);
    EXPECT_SAME_BYTES(run.out, as_printed(kReadError + device + "\n"));
  }
}

TEST(EndToEnd, AFifoNobodyWritesIsRefusedAtOnce) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX FIFOs";
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string list;
    std::string out;
    std::vector<std::string> written;
  } cases[] = {
      {"file mode", {"-f", "p.bmp", "10", "20", "10", "5"}, "",
       name_lines("p.bmp", "p.bm") + kReadError + "p.bmp\n", {}},
      {"list mode, at its turn", list_args("list.txt"), "a.bmp\np.bmp\nb.bmp\n",
       "a.bmp\np.bmp\n" + kReadError + "p.bmp\n" + kAborted, {"a.bm"}},
      {"list mode, named ahead of its turn", list_args("list.txt"), "a.bmp\nb.bmp\nc.bmp\np.bmp\n",
       "a.bmp\nb.bmp\nc.bmp\np.bmp\n" + kReadError + "p.bmp\n" + kAborted,
       {"a.bm", "b.bm", "c.bm"}},
      {"list mode, named ahead of a missing one", list_args("list.txt"),
       "missing.bmp\np.bmp\n", "missing.bmp\n" + kReadError + "missing.bmp\n" + kAborted, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "p.bmp").c_str(), 0600), 0);
    write_cold(dir, {"a.bmp", "b.bmp", "c.bmp"});
    fixture::write_file(dir / "list.txt", c.list);
    const RunResult run = run_limited(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_SAME_BYTES(run.out, c.out);
    expect_crops(dir, c.written);
  }
}

// The lowest descriptor limit at which file mode crops a picture is enough for list mode
// with one more, for the list, even while it looks ahead.
TEST(EndToEnd, ListModeNeedsOneDescriptorMoreThanFileMode) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX descriptor limits";
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  int lowest = 0;
  for (int limit = 3; limit <= 32 && lowest == 0; ++limit) {
    std::filesystem::remove(dir / "a.bm");
    const RunResult run = run_limited(dir.path(), {"-f", "a.bmp", "10", "20", "10", "5"},
                                      "ulimit -n " + std::to_string(limit));
    if (run.status == 0) lowest = limit;
  }
  ASSERT_GT(lowest, 0) << "file mode did not work under any limit up to 32";
  std::printf("file mode works with %d descriptors\n", lowest);

  std::vector<std::string> names;
  std::string list;
  for (int i = 0; i < 12; ++i) {
    names.push_back("p" + std::to_string(i) + ".bmp");
    list += names.back() + "\n";
  }
  write_cold(dir, names);
  fixture::write_file(dir / "list.txt", list);
  const RunResult run =
      run_limited(dir.path(), list_args("list.txt"), "ulimit -n " + std::to_string(lowest + 1));
  EXPECT_EQ(run.status, 0);
  EXPECT_SAME_BYTES(run.out, list + kFinished);
  for (const std::string& name : names) {
    EXPECT_SAME_BYTES(fixture::read_file(dir / name.substr(0, name.size() - 1)), kCrop) << name;
  }
}

// Whether the process has a file called name open.
bool has_open(int process, const std::string& name) {
  const std::filesystem::path open_files = "/proc/" + std::to_string(process) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(open_files, ignored)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry, gone).filename() == name) return true;
  }
  return false;
}

// Whether the process is seen with a file called name open, looked for every millisecond
// for up to four seconds.
bool seen_with_open(int process, const std::string& name) {
  for (int i = 0; i < 4000; ++i) {
    if (has_open(process, name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits for the process to end, for at most a minute; a process that takes longer is
// killed and reported. Returns its wait status.
int wait_at_most_a_minute(int process) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(process, &status, WNOHANG) == process) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(process, SIGKILL);
  ADD_FAILURE() << "the run did not end within a minute";
  return wait_for(process);
}

// The process's own files: whether one of them, not the picture it reads, has grown past
// size. The file it writes may have no name yet, so it is found among the process's own.
bool output_has_grown(int process, const std::string& input, std::uintmax_t size) {
  const std::filesystem::path open_files = "/proc/" + std::to_string(process) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(open_files, ignored)) {
    std::error_code gone;
    const std::filesystem::path target = std::filesystem::read_symlink(entry, gone);
    const std::uintmax_t length =
        std::filesystem::is_regular_file(entry, gone) ? std::filesystem::file_size(entry, gone)
                                                      : 0;
    if (!gone && target.filename() != input && length > size) return true;
  }
  return false;
}

// Waits, up to ten seconds, until the process's output has grown past 8 MiB.
bool wait_for_growing_output(int process, const std::string& input) {
  for (int i = 0; i < 2000; ++i) {
    if (output_has_grown(process, input, 8u << 20)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A sparse picture of 40,000 x 40,000 pixels, all zeros: a crop of it writes for long
// enough to be caught at it.
void write_big_picture(const std::filesystem::path& path) {
  constexpr int kSide = 40000;
  constexpr std::uint64_t kLength = 54 + std::uint64_t{3} * kSide * kSide;
  std::string header = make_bmp(1, 1).substr(0, 54);
  fixture::put_u32(header, 18, kSide);
  fixture::put_u32(header, 22, kSide);
  fixture::write_sparse(path, header, kLength, {});
}

// Where the system allows, the output has no name until it is whole; with /proc out of
// sight (in a mount namespace of its own, as root) it cannot be linked in later, and it
// is built under a temporary name instead, which the signal must remove.
TEST(EndToEnd, ASignalLeavesTheOlderOutputAndNoTemporaryFile) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  const std::string old = "an older file";
  // 1.2 GB of output: far more than is written before the signal.
  const std::vector<std::string> crop = {"-f", "big.bmp", "0", "0", "40000", "10000"};
  const std::vector<std::string> named = with_proc_hidden(program_command(crop));
  const bool proc_can_be_hidden = can_hide_proc();
  // Those a user, a closed terminal or pipe, a timer or another program sends.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT,
                         SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGRTMIN + 1};
  for (const bool hide_proc : {false, true}) {
    if (hide_proc && !proc_can_be_hidden) {
      std::printf("a temporary file under a name: not tried here (needs root)\n");
      continue;
    }
    for (const int signal_number : signals) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (hide_proc ? ", /proc hidden" : ""));
      TempDir dir;
      write_big_picture(dir / "big.bmp");
      fixture::write_file(dir / "big.bm", old);
      const int process = hide_proc ? start_command(dir.path(), named)
                                    : start_program(dir.path(), crop);
      ASSERT_GT(process, 0);
      EXPECT_TRUE(wait_for_growing_output(process, "big.bmp")) << "no output grew";
      if (hide_proc) {
        EXPECT_EQ(temporary_files(dir.path()).size(), 1u);
      }
      kill(process, signal_number);
      const int status = wait_at_most_a_minute(process);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_SAME_BYTES(fixture::read_file(dir / "big.bm"), old);
      EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
  }
}

// A signal that the run was started with ignored (nohup, a closed terminal's SIGHUP) stays
// ignored once the program has set its handlers, which it does at the first output that
// replaces an older one: here the first entry's, while the list, a FIFO, has no second
// line yet.
TEST(EndToEnd, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  fixture::write_file(dir / "b.bmp", kPicture);
  fixture::write_file(dir / "a.bm", "an older file");
  ASSERT_EQ(mkfifo((dir / "list.txt").c_str(), 0600), 0);
  std::vector<std::string> command = {"sh", "-c", "trap '' HUP && exec \"$0\" \"$@\""};
  for (const std::string& part : program_command(list_args("list.txt"))) {
    command.push_back(part);
  }
  const int process = start_command(dir.path(), command);
  ASSERT_GT(process, 0);
  const int list = open((dir / "list.txt").c_str(), O_WRONLY);
  ASSERT_GE(list, 0);
  ASSERT_EQ(write(list, "a.bmp\n", 6), 6);
  for (int i = 0; i < 2000 && fixture::read_file(dir / "a.bm") != kCrop; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), kCrop);
  kill(process, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(process, &status, WNOHANG), 0) << "ended by the ignored signal: " << status;
  ASSERT_EQ(write(list, "b.bmp\n", 6), 6);
  close(list);
  status = wait_at_most_a_minute(process);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_SAME_BYTES(fixture::read_file(dir / "b.bm"), kCrop);
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// A file-size limit smaller than the output fails the write as a full disk does: the
// message, status 1, the older output whole and nothing left.
TEST(EndToEnd, AFileSizeLimitIsAFailedWrite) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX file-size limits";
  const std::string picture = make_bmp(700, 700);  // a crop of 1,470,054 bytes
  const std::string old(200000, 'o');
  const std::string limit = "ulimit -f 100";     // 51,200 or 102,400 bytes, as sh counts
  const bool proc_can_be_hidden = can_hide_proc();
  for (const bool hide_proc : {false, true}) {
    // A sanitized program reads its options and runs its leak check at exit through
    // /proc: without it, it dies at exit, before its output is flushed.
    if (hide_proc && (!proc_can_be_hidden || kSanitized)) continue;
    SCOPED_TRACE(hide_proc ? "a temporary file under a name" : "a nameless file");
    TempDir dir;
    fixture::write_file(dir / "a.bmp", picture);
    fixture::write_file(dir / "a.bm", old);
    const std::vector<std::string> command =
        program_command({"-f", "a.bmp", "0", "0", "700", "700"});
    const RunResult run = hide_proc
                              ? run_command(dir.path(), with_proc_hidden(command, limit))
                              : run_command(dir.path(), through_shell(limit, command));
    EXPECT_EQ(run.status, 1);
    EXPECT_SAME_BYTES(run.out, name_lines("a.bmp", "a.bm") + size_lines(700, 700, 700, 700) +
                           kWriteError + "a.bm\n");
    EXPECT_TRUE(fixture::read_file(dir / "a.bm") == old);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// A line added to the list while its last entry is cropped is read and cropped, as it
// would be from a pipe: the look-ahead, which has met the list's end, decides nothing.
TEST(EndToEnd, ALineAddedToAGrowingListIsCropped) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  TempDir dir;
  // A column of 200,000 rows: quick out of a picture one pixel wide, slow out of a
  // sparse one 40,000 wide (a read a row), long enough to be caught at it.
  constexpr int kRows = 200000;
  write_cold(dir, {"a.bmp", "c.bmp"}, make_bmp(1, kRows));
  fixture::write_slow_picture(dir / "big.bmp", kRows);
  fixture::write_file(dir / "list.txt", "a.bmp\nbig.bmp\n");
  const int process = start_command(
      dir.path(),
      logged_command("out.txt", {"-l", "list.txt", "0", "0", "1", std::to_string(kRows)}));
  ASSERT_GT(process, 0);
  // Held still while its last entry is cropped, then given one more line.
  const bool cropping_last = seen_with_open(process, "big.bmp");
  kill(process, SIGSTOP);
  if (!cropping_last) {
    // A machine too busy to let the test look while the crop lasted: the run may have
    // ended before the line could be added.
    kill(process, SIGCONT);
    wait_at_most_a_minute(process);
    GTEST_SKIP() << "the test was never let to see the program at big.bmp";
  }
  fixture::write_file(dir / "list.txt", "a.bmp\nbig.bmp\nc.bmp\n");
  kill(process, SIGCONT);
  const int status = wait_at_most_a_minute(process);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_SAME_BYTES(fixture::read_file(dir / "out.txt"), "a.bmp\nbig.bmp\nc.bmp\n" + kFinished);
  const std::string crop = fixture::read_file(dir / "a.bm");
  EXPECT_EQ(crop.size(), 54u + 4u * kRows);
  EXPECT_TRUE(fixture::read_file(dir / "c.bm") == crop) << "c.bmp was not cropped";
}

// With standard output on a full device or closed, every crop is done as it would be,
// and the status says that the run did not show what it did.
TEST(EndToEnd, AStandardOutputThatCannotBeWrittenEndsWithStatus1) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX devices";
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  } cases[] = {
      {"file mode", {"-f", "a.bmp", "10", "20", "10", "5"}, {"a.bm"}},
      {"list mode", list_args("list.txt"), {"a.bm", "b.bm"}},
  };
  for (const auto& c : cases) {
    for (const char* redirection : {"> /dev/full", ">&-"}) {
      SCOPED_TRACE(std::string(c.why) + ", " + redirection);
      TempDir dir;
      fixture::write_file(dir / "a.bmp", kPicture);
      fixture::write_file(dir / "b.bmp", kPicture);
      fixture::write_file(dir / "list.txt", "a.bmp\nb.bmp\n");
      std::vector<std::string> command = {"timeout", kTimeLimit, "sh", "-c",
                                          std::string("exec \"$0\" \"$@\" ") + redirection};
      for (const std::string& part : program_command(c.args)) command.push_back(part);
      const RunResult run = run_command(dir.path(), command);
      EXPECT_EQ(run.status, 1);
      EXPECT_SAME_BYTES(run.out, "");
      expect_crops(dir, c.outputs);
    }
  }
}

// A list edited while its batch runs is read, at each entry's turn, as the file holds it
// then, with workers and without: here, while the second entry is cropped, the lines
// after it are replaced by a comment and another name. Both runs print, write and return
// the same, which is what the list held at each turn.
TEST(EndToEnd, AListEditedDuringItsBatchIsReadAsItStandsAtEachTurn) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  constexpr int kRows = 200000;
  int seen = 0;
  for (const char* workers : {"never", "always"}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}) {
      fixture::write_file(dir / name, make_bmp(1, kRows));
    }
    fixture::write_slow_picture(dir / "big.bmp", kRows);
    fixture::write_file(dir / "list.txt", "a.bmp\nbig.bmp\nb.bmp\nc.bmp\nd.bmp\n");
    std::vector<std::string> command = {"env", std::string("TESSARUNE_WORKERS=") + workers};
    for (const std::string& part :
         logged_command("log.txt", {"-l", "list.txt", "0", "0", "1", std::to_string(kRows)})) {
      command.push_back(part);
    }
    const int process = start_command(dir.path(), command);
    ASSERT_GT(process, 0);
    const bool cropping_big = seen_with_open(process, "big.bmp");
    kill(process, SIGSTOP);
    // The two lines read so far stay where they were; what follows them is new.
    if (cropping_big) fixture::write_file(dir / "list.txt", "a.bmp\nbig.bmp\n# b.bmp\ne.bmp\n");
    kill(process, SIGCONT);
    const int status = wait_at_most_a_minute(process);
    if (!cropping_big) {
      std::printf("workers %s: the test was never let to see the program at big.bmp\n", workers);
      continue;
    }
    ++seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_SAME_BYTES(fixture::read_file(dir / "log.txt"), "a.bmp\nbig.bmp\ne.bmp\n" + kFinished);
    for (const char* name : {"a.bm", "big.bm", "e.bm"}) {
      EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
    for (const char* name : {"b.bm", "c.bm", "d.bm"}) {
      EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
  if (seen == 0) GTEST_SKIP() << "the test was never let to see the program at big.bmp";
}

// Runs the program with args in folder, with LC_ALL=locale and its standard output a
// pseudo-terminal (raw, so that the terminal gets every byte as written); returns what
// the terminal got.
std::string run_on_terminal(const std::filesystem::path& folder,
                            const std::vector<std::string>& args, const char* locale) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return "(no pty)";
  const std::string side = ptsname(terminal);
  std::vector<std::string> command = program_command(args);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int out = open(side.c_str(), O_RDWR);
    termios mode{};
    tcgetattr(out, &mode);
    cfmakeraw(&mode);
    tcsetattr(out, TCSANOW, &mode);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(out, 1);
    close(terminal);
    setenv("LC_ALL", locale, 1);
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::string got;
  char buffer[4096];
  ssize_t n = 0;
  // The terminal's end reads EIO once the program has closed its side.
  while ((n = read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  wait_for(child);
  return got;
}

// Whether a pseudo-terminal can be had here: not in a root whose /dev has no devpts.
bool terminals_here() {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) return false;
  bool usable = grantpt(terminal) == 0 && unlockpt(terminal) == 0;
  if (usable) {
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    usable = side >= 0;
    if (side >= 0) close(side);
  }
  close(terminal);
  return usable;
}

std::string utf8_of(const std::string& sjis) {
  bool ok = false;
  return encodings::convert(sjis, "CP932", "UTF-8", &ok);
}

// On a terminal whose locale's character set is UTF-8, the messages read as Japanese
// text, in UTF-8, and names are their bytes as ever; on any other terminal, as in a file
// or a pipe (the rest of the suite), every byte is the Shift_JIS one.
TEST(EndToEnd, ATerminalShowsTheMessagesInItsOwnEncoding) {
  if (testing_windows_program()) GTEST_SKIP() << "see AConsoleGetsTheMessagesAsWideText";
  if (!terminals_here()) GTEST_SKIP() << "no pseudo-terminal here (no devpts in /dev)";
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale here";
  freelocale(utf8);
  TempDir dir;
  fixture::write_file(dir / "テスト.bmp", kPicture);
  fixture::write_file(dir / "list.txt", "テスト.bmp\nmissing.bmp\n");
  // What each run prints, its messages in Shift_JIS and then in UTF-8; the names are
  // their bytes (UTF-8 here) either way.
  const std::string list_out =
      "テスト.bmp\nmissing.bmp\n" + kReadError + "missing.bmp\n" + kAborted;
  const std::string list_out_utf8 = "テスト.bmp\nmissing.bmp\n" + utf8_of(kReadError) +
                                    "missing.bmp\n" + utf8_of(kAborted);
  const std::string file_out = name_lines("テスト.bmp", "テスト.bm") + size_lines(64, 48, 10, 5);
  const std::string file_out_utf8 = utf8_of(kInputName) + "テスト.bmp\n" +
                                    utf8_of(kOutputName) + "テスト.bm\n" +
                                    utf8_of(size_lines(64, 48, 10, 5));
  const std::vector<std::string> file_args = {"-f", "テスト.bmp", "10", "20", "10", "5"};
  const struct {
    const char* locale;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"C.UTF-8", list_args("list.txt"), list_out_utf8},
      {"C.UTF-8", file_args, file_out_utf8},
      {"C.UTF-8", {}, utf8_of(expected::kUsage)},
      {"C", list_args("list.txt"), list_out},
      {"C", file_args, file_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ", " + (c.args.empty() ? "usage" : c.args[0]));
    EXPECT_SAME_BYTES(run_on_terminal(dir.path(), c.args, c.locale), c.out);
  }
}

// The Windows program on a console writes wide text, which shows in any code page: under
// Wine, a console on a terminal whose locale is UTF-8 shows it in UTF-8 (among Wine's own
// cursor sequences), where the Shift_JIS bytes would not read.
TEST(EndToEnd, AConsoleGetsTheMessagesAsWideText) {
  if (!testing_windows_program()) GTEST_SKIP() << "for the Windows program";
  const char* locale = std::getenv("LC_ALL");
  if (locale == nullptr || std::string(locale).find("UTF-8") == std::string::npos) {
    GTEST_SKIP() << "needs a UTF-8 locale for Wine's terminal: LC_ALL=ja_JP.UTF-8";
  }
  if (!terminals_here()) GTEST_SKIP() << "no pseudo-terminal here (no devpts in /dev)";
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  fixture::write_file(dir / "list.txt", "a.bmp\nmissing.bmp\n");
  const std::string shown = run_on_terminal(dir.path(), list_args("list.txt"), locale);
  for (const char* text : {"missing.bmp", "ファイルリードエラー", "処理を中断しました"}) {
    EXPECT_NE(shown.find(text), std::string::npos) << text << " in " << fixture::escaped(shown);
  }
  EXPECT_EQ(shown.find("\x83\x74\x83\x40"), std::string::npos) << "Shift_JIS bytes";
}

// Each entry's lines are written out before its crop begins: a log of a run that a
// signal ends holds the lines of every entry begun.
TEST(EndToEnd, ALogHoldsTheLinesOfEveryEntryBegunWhenASignalEndsTheRun) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  // A column of rows: quick out of a picture one pixel wide, slow out of a sparse one
  // 40,000 wide (a read a row), long enough to be caught at it.
  constexpr int kRows = 400000;
  const std::vector<std::string> crop = {"0", "0", "1", std::to_string(kRows)};
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string logged;
  } cases[] = {
      {"file mode", {"-f", "big.bmp"},
       name_lines("big.bmp", "big.bm") + size_lines(40000, kRows, 1, kRows)},
      {"list mode", {"-l", "list.txt"}, "a.bmp\nbig.bmp\n"},
  };
  int seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    fixture::write_file(dir / "a.bmp", make_bmp(1, kRows));
    fixture::write_slow_picture(dir / "big.bmp", kRows);
    fixture::write_file(dir / "list.txt", "a.bmp\nbig.bmp\nc.bmp\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), crop.begin(), crop.end());
    const int process = start_command(dir.path(), logged_command("log.txt", args));
    ASSERT_GT(process, 0);
    // While it crops big.bmp, the log already holds the lines up to that entry's.
    bool cropping = false;
    bool logged = false;
    for (int i = 0; i < 5000 && !logged; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const bool open_now = has_open(process, "big.bmp");
      cropping = cropping || open_now;
      logged = open_now && fixture::read_file(dir / "log.txt") == c.logged;
    }
    kill(process, SIGTERM);
    const int status = wait_at_most_a_minute(process);
    if (!cropping) {
      // A machine too busy to let the test look while the crop lasted.
      std::printf("%s: the test was never let to see the program at big.bmp\n", c.why);
      continue;
    }
    ++seen;
    EXPECT_TRUE(logged) << "the log never held the lines while big.bmp was cropped";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_SAME_BYTES(fixture::read_file(dir / "log.txt"), c.logged);
  }
  if (seen == 0) GTEST_SKIP() << "the test was never let to see the program at big.bmp";
}

// The first process of a PID namespace (a container started without an init): the
// system drops every signal it does not catch, and the default action of those it does.
// A signal that would end a run elsewhere ends it there too, what was made removed, with
// the status a shell gives a process that a signal ended.
TEST(EndToEnd, ASignalEndsARunAsTheFirstProcessOfAPidNamespace) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  if (run_command(std::filesystem::temp_directory_path(), {"unshare", "-p", "-f", "true"})
          .status != 0) {
    GTEST_SKIP() << "no PID namespace can be made here (unshare -p needs root)";
  }
  constexpr int kRows = 200000;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    std::string list;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "big" + std::to_string(i) + ".bmp";
      fixture::write_slow_picture(dir / name, kRows);
      list += name + "\n";
    }
    fixture::write_file(dir / "big0.bm", "an older file");
    fixture::write_file(dir / "list.txt", list);
    std::vector<std::string> command = {"unshare", "-p", "-f"};
    for (const std::string& part :
         logged_command("log.txt", {"-l", "list.txt", "0", "0", "1", std::to_string(kRows)})) {
      command.push_back(part);
    }
    const int process = start_command(dir.path(), command);
    ASSERT_GT(process, 0);
    // The program is unshare's child, the namespace's first process; it is sent the
    // signal once it crops, its start behind it.
    int first = 0;
    for (int i = 0; i < 5000 && (first == 0 || !has_open(first, "big0.bmp")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string pid = std::to_string(process);
      std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
      if (!(children >> first)) first = 0;
    }
    ASSERT_GT(first, 0) << "the namespace's first process never showed";
    kill(first, signal_number);
    const int status = wait_at_most_a_minute(process);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << status;
    EXPECT_SAME_BYTES(fixture::read_file(dir / "log.txt"), "big0.bmp\n");
    EXPECT_SAME_BYTES(fixture::read_file(dir / "big0.bm"), "an older file");
    EXPECT_FALSE(std::filesystem::exists(dir / "big1.bm"));
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// A folder where files can be made but neither renamed nor removed (chattr +a): a new
// output is written as ever, one that would replace an older output is refused before
// any temporary name is made, and nothing is left. Without /proc (as root, in a mount
// namespace) the output would need a temporary name from the start: refused there.
TEST(EndToEnd, AnAppendOnlyFolderKeepsItsOlderOutputAndNoTemporary) {
  if (testing_windows_program()) GTEST_SKIP() << "Linux file attributes";
  TempDir probe;
  const bool append_only_works =
      run_command(probe.path(), {"chattr", "+a", probe.path().string()}).status == 0;
  run_command(probe.path(), {"chattr", "-a", probe.path().string()});
  if (!append_only_works) GTEST_SKIP() << "no append-only folders on this file system";
  const bool proc_can_be_hidden = can_hide_proc();
  const std::string old = "an older file";
  const struct {
    const char* why;
    bool hide_proc;
    bool older;
    int status;
    std::string after_sizes;
    std::string left;  // what stands at a.bm afterwards
  } cases[] = {
      {"a new output", false, false, 0, "", kCrop},
      {"over an older output", false, true, 1, kOpenError + "a.bm\n", old},
      {"/proc hidden, a new output", true, false, 1, kOpenError + "a.bm\n", ""},
      {"/proc hidden, over an older output", true, true, 1, kOpenError + "a.bm\n", old},
  };
  for (const auto& c : cases) {
    if (c.hide_proc && (!proc_can_be_hidden || kSanitized)) continue;
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::filesystem::path folder = dir / "kept";
    std::filesystem::create_directory(folder);
    fixture::write_file(folder / "a.bmp", kPicture);
    if (c.older) fixture::write_file(folder / "a.bm", old);
    ASSERT_EQ(run_command(dir.path(), {"chattr", "+a", folder.string()}).status, 0);
    const std::vector<std::string> crop =
        program_command({"-f", "a.bmp", "10", "20", "10", "5"});
    const RunResult run = run_command(folder, c.hide_proc ? with_proc_hidden(crop) : crop);
    const std::vector<std::string> left = temporary_files(folder);
    run_command(dir.path(), {"chattr", "-a", folder.string()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_SAME_BYTES(run.out,
              name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + c.after_sizes);
    EXPECT_SAME_BYTES(fixture::read_file(folder / "a.bm"), c.left);
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A file at this process's temporary name that this process did not make is another
// process's (the same process number in another PID namespace, over a shared folder): a
// signal that comes just as the name is found taken must leave it alone. The shim raises
// SIGTERM at exactly that moment.
TEST(EndToEnd, ASignalNeverRemovesAFileThisProcessDidNotMake) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  // A sanitizer's runtime must come first among the libraries; a preloaded one cannot.
  if (kSanitized) GTEST_SKIP() << "LD_PRELOAD under AddressSanitizer";
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  fixture::write_file(dir / "a.bm", "an older file");
  const std::string theirs = "another process holds this";
  // The shell makes the file under its own process number, which the program keeps
  // across exec: the program's first temporary name is taken by a file it did not make.
  std::vector<std::string> command = {
      "sh", "-c",
      "printf %s '" + theirs + "' > .tessarune-$$-0 && LD_PRELOAD='" TESSARUNE_SIGNAL_SHIM
      "' exec \"$0\" \"$@\""};
  for (const std::string& part : program_command({"-f", "a.bmp", "10", "20", "10", "5"})) {
    command.push_back(part);
  }
  const int child = start_command(dir.path(), command);
  const int status = wait_at_most_a_minute(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string their_name = ".tessarune-" + std::to_string(child) + "-0";
  EXPECT_SAME_BYTES(fixture::read_file(dir / their_name), theirs);
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{their_name});
  EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), "an older file");
}

// Where the system refuses to link a file by its descriptor (Linux before 6.10 refuses
// it to a process without the right to search every folder; the shim refuses it here),
// outputs are linked in through /proc instead: new ones and those that replace an older
// file, in both modes, with nothing left beside them.
TEST(EndToEnd, OutputsAreLinkedInWhereALinkByDescriptorIsRefused) {
  if (testing_windows_program()) GTEST_SKIP() << "Linux links";
  if (kSanitized) GTEST_SKIP() << "LD_PRELOAD under AddressSanitizer";
  const std::string refused = "export LD_PRELOAD='" TESSARUNE_REFUSE_DESCRIPTOR_LINKS "'";
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  fixture::write_file(dir / "b.bmp", kPicture);
  fixture::write_file(dir / "b.bm", "an older file");
  fixture::write_file(dir / "list.txt", "a.bmp\nb.bmp\n");
  const RunResult list = run_limited(dir.path(), list_args("list.txt"), refused);
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "a.bmp\nb.bmp\n" + kFinished);
  EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), kCrop);
  EXPECT_SAME_BYTES(fixture::read_file(dir / "b.bm"), kCrop);
  for (const char* older : {"", "an older file"}) {
    SCOPED_TRACE(*older == '\0' ? "file mode, a new output" : "file mode, over an older one");
    std::filesystem::remove(dir / "a.bm");
    if (*older != '\0') fixture::write_file(dir / "a.bm", older);
    const RunResult one = run_limited(dir.path(), {"-f", "a.bmp", "1", "2", "3", "4"}, refused);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 3, 4));
    EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), fixture::expected_crop(1, 2, 3, 4));
  }
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// Windows: a name that is a device (a serial port, the console, NUL) is refused at once
// with the read error, without a read that would wait for the device; a read-only older
// output is kept, whether or not the system would refuse to replace it (Wine does not).
TEST(EndToEnd, WindowsDevicesAreNotReadAndReadOnlyOutputsNotReplaced) {
  if (!testing_windows_program()) GTEST_SKIP() << "Windows devices and attributes";
  for (const char* device : {"COM1.bmp", "CON", "NUL.bmp"}) {
    SCOPED_TRACE(device);
    TempDir dir;
    const std::string name = device;
    const RunResult run = run_limited(dir.path(), {"-f", name, "10", "20", "10", "5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_SAME_BYTES(run.out, as_printed(name_lines(name, name.substr(0, name.size() - 1)) +
                                  kReadError + name + "\n"));
  }
  TempDir dir;
  fixture::write_file(dir / "a.bmp", kPicture);
  fixture::write_file(dir / "a.bm", "an older file");
  std::filesystem::permissions(dir / "a.bm", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
  const RunResult run = run_limited(dir.path(), {"-f", "a.bmp", "10", "20", "10", "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_SAME_BYTES(run.out, as_printed(name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) +
                                kOpenError + "a.bm\n"));
  EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), "an older file");
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

}  // namespace
