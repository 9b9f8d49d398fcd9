// The output room on its own: each state of an output and what it leaves, in each of the
// three ways a file is made and placed on Linux: a nameless file linked in; a named
// temporary renamed without replacing (where the system refuses O_TMPFILE); and a named
// temporary where the file system refuses that rename too, which looks first and then
// renames. The last two are forced in a child process whose system calls a seccomp
// filter refuses, so they need no special file system.
#include "output/output.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"

namespace {

using fixture::TempDir;

enum class Way {
  kNameless,          // O_TMPFILE, linked in
  kNamed,             // O_TMPFILE refused: a named temporary, renamed without replacing
  kNamedWithoutNoReplace,  // that rename refused too (EINVAL, as some file systems do)
};

const char* way_name(Way way) {
  switch (way) {
    case Way::kNameless: return "a nameless file";
    case Way::kNamed: return "a named temporary";
    case Way::kNamedWithoutNoReplace: return "a named temporary, no RENAME_NOREPLACE";
  }
  return "";
}

// The bit of O_TMPFILE that no other open flag has (O_TMPFILE holds O_DIRECTORY too).
constexpr unsigned kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;

// Makes the system refuse, for the rest of this process, what way says is missing.
bool refuse_for(Way way) {
  if (way == Way::kNameless) return true;
  const unsigned rename_answer = way == Way::kNamedWithoutNoReplace
                                     ? SECCOMP_RET_ERRNO | EINVAL
                                     : SECCOMP_RET_ALLOW;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, rename_answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

FileId id_of(const std::filesystem::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The way the child process goes, for the steps to check.
Way current_way = Way::kNameless;

// What one case does in its folder, once it is set up: the steps of one output, and the
// failures it found, one line each. Each step runs before what is found of it is looked
// at: the operands of + are taken in no set order.
using Steps = std::string (*)(const TempDir& dir);

// Runs steps in a child process made to go way, with its standard output caught, and
// returns the failures it found; then what was printed, unless it is as expected.
std::string in_child(Way way, const TempDir& dir, Steps steps, const std::string& printed) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::string failures;
    if (!refuse_for(way)) failures += "the system calls could not be filtered\n";
    current_way = way;
    if (std::freopen((dir / "printed.txt").c_str(), "w", stdout) == nullptr) _exit(2);
    failures += steps(dir);
    std::fflush(stdout);
    if (fixture::read_file(dir / "printed.txt") != printed) {
      failures += "printed: [" + fixture::read_file(dir / "printed.txt") + "]\n";
    }
    fixture::write_file(dir / "failures.txt", failures);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child did not end well: " + std::to_string(status) + "\n";
  }
  std::filesystem::remove(dir / "printed.txt");
  const std::string failures = fixture::read_file(dir / "failures.txt");
  std::filesystem::remove(dir / "failures.txt");
  return failures;
}

std::string expect(bool holds, const char* what) {
  return holds ? "" : std::string(what) + "\n";
}

std::vector<std::string> left_in(const TempDir& dir);

// As expect, with what is left in the folder when it fails.
std::string expect_left(const TempDir& dir, const std::vector<std::string>& names) {
  const std::vector<std::string> left = left_in(dir);
  std::string found;
  for (const std::string& name : left) found += " " + name;
  return left == names ? "" : "left in the folder:" + found + "\n";
}

const std::string kOlder = "older output";
const std::string kNew = "new output bytes";

// Opens the output a.bm beside in.bmp, which it keeps, for length bytes, and writes kNew
// into it.
bool open_and_write(const TempDir& dir, Output* output,
                    std::uint64_t length = kNew.size()) {
  const KeptFiles keep{{id_of(dir / "in.bmp")}, 1};
  if (!open_output(fixture::name_of((dir / "a.bm").string()), keep, length, output)) {
    return false;
  }
  append_output(output, reinterpret_cast<const unsigned char*>(kNew.data()), kNew.size());
  return true;
}

// Everything in the folder but in.bmp and the files the harness uses.
std::vector<std::string> left_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "in.bmp" && name != "printed.txt" && name != "failures.txt") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string placed_and_closed(const TempDir& dir, const Output& output, bool finished) {
  return expect(finished, "finish_output reports it placed") +
         expect(output.file == kNoFile && output.temporary[0] == '\0', "the output is closed") +
         expect(fixture::read_file(dir / "a.bm") == kNew, "the output holds what was written") +
         expect_left(dir, {"a.bm"});
}

// What an output that was not placed leaves: itself closed, the older output whole, and
// nothing new in the folder.
std::string closed_and_older_kept(const TempDir& dir, const Output& output) {
  return expect(output.file == kNoFile && output.temporary[0] == '\0', "closed") +
         expect(fixture::read_file(dir / "a.bm") == kOlder, "the older output is whole") +
         expect_left(dir, {"a.bm"});
}

// Finishes the output, which must fail: the failure reported, the file closed, nothing
// new left, and the older output whole.
std::string fails_keeping_older(const TempDir& dir, Output* output) {
  const bool finished = finish_output(output);
  return expect(!finished, "the failure is reported") + closed_and_older_kept(dir, *output);
}

struct Case {
  const char* what;
  void (*set_up)(const TempDir& dir);
  Steps steps;
  std::string printed;  // with NAME for the output's name
};

void nothing(const TempDir&) {}
void older_output(const TempDir& dir) { fixture::write_file(dir / "a.bm", kOlder); }

TEST(Output, EachStateLeavesWhatItSaysInEachWayOfPlacing) {
  const Case cases[] = {
      {"a new output takes the free name", nothing,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const std::string open =
             expect(output.file != kNoFile, "an open output has its file") +
             expect(left_in(dir).empty() || !output.nameless, "a nameless file has no name") +
             expect(current_way == Way::kNameless || !output.nameless,
                    "without O_TMPFILE the file has a temporary name");
         const bool finished = finish_output(&output);
         struct stat info {};
         stat((dir / "a.bm").c_str(), &info);
         const mode_t mask = umask(0);
         umask(mask);
         return open + placed_and_closed(dir, output, finished) +
                expect((info.st_mode & 0777) == (0666 & ~mask), "the mode of a new file");
       },
       ""},
      {"an older output is replaced whole", older_output,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const std::string before =
             expect(fixture::read_file(dir / "a.bm") == kOlder, "the older one stays until placed");
         const bool finished = finish_output(&output);
         return before + placed_and_closed(dir, output, finished);
       },
       ""},
      {"a link at the name is replaced, its file left alone",
       [](const TempDir& dir) {
         fixture::write_file(dir / "elsewhere", kOlder);
         std::filesystem::create_symlink("elsewhere", dir / "a.bm");
       },
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const bool finished = finish_output(&output);
         std::filesystem::remove(dir / "elsewhere");
         return expect(!std::filesystem::is_symlink(dir / "a.bm"), "the link is replaced") +
                placed_and_closed(dir, output, finished);
       },
       ""},
      {"a stale temporary of this process's number is passed over, untouched", nothing,
       [](const TempDir& dir) {
         const std::string stale = ".tessarune-" + std::to_string(getpid()) + "-0";
         fixture::write_file(dir / stale, kOlder);
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const bool finished = finish_output(&output);
         const bool kept = fixture::read_file(dir / stale) == kOlder;
         std::filesystem::remove(dir / stale);
         return expect(kept, "the stale temporary is left as it was") +
                placed_and_closed(dir, output, finished);
       },
       ""},
      {"a folder at the name is refused", [](const TempDir& dir) { std::filesystem::create_directory(dir / "a.bm"); },
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const bool finished = finish_output(&output);
         return expect(!finished, "refused") +
                expect(std::filesystem::is_directory(dir / "a.bm"), "the folder stays") +
                expect_left(dir, {"a.bm"});
       },
       "OPEN"},
      {"the picture itself at the name is refused",
       [](const TempDir& dir) { std::filesystem::create_hard_link(dir / "in.bmp", dir / "a.bm"); },
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         const bool finished = finish_output(&output);
         return expect(!finished, "refused") +
                expect(fixture::read_file(dir / "a.bm") == "picture", "the picture stays") +
                expect_left(dir, {"a.bm"});
       },
       "OPEN"},
      {"a failed write is reported and the older output kept", older_output,
       [](const TempDir& dir) {
         rlimit limit{};
         getrlimit(RLIMIT_FSIZE, &limit);
         const rlim_t before = limit.rlim_cur;
         limit.rlim_cur = 8;  // fewer bytes than kNew
         setrlimit(RLIMIT_FSIZE, &limit);
         Output output;
         const bool opened = open_and_write(dir, &output);
         const bool finished = opened && finish_output(&output);
         limit.rlim_cur = before;
         setrlimit(RLIMIT_FSIZE, &limit);
         if (!opened) return std::string("cannot open\n");
         return expect(!finished, "the failure is reported") +
                closed_and_older_kept(dir, output);
       },
       "WRITE"},
      // An output's length is what its header says: a byte past it, or one short of it,
      // is a fault of what was appended, and no such file may be put in place.
      {"a byte past the output's length is a failed write", older_output,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         append_output(&output, nullptr, 1);
         return fails_keeping_older(dir, &output);
       },
       "WRITE"},
      // Rows copied a read at a time are held to the length as each alone would be: of
      // two rows of two bytes with three to come, the second is a failed write at once.
      {"rows past the output's length are a failed write as they are appended", older_output,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output, kNew.size() + 3)) {
           return std::string("cannot open\n");
         }
         const unsigned char rows[] = {'a', 'b', 'c', 'd'};
         append_rows(&output, rows, 2, 2, 2, 0);
         const bool failed_at_once = output.failed;  // before the finish sets it
         return expect(failed_at_once, "failed as the second row is appended") +
                fails_keeping_older(dir, &output);
       },
       "WRITE"},
      {"an output a byte short of its length is a failed write", older_output,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output, kNew.size() + 1)) {
           return std::string("cannot open\n");
         }
         return fails_keeping_older(dir, &output);
       },
       "WRITE"},
      {"an abandoned output leaves nothing, and the older one whole", older_output,
       [](const TempDir& dir) {
         Output output;
         if (!open_and_write(dir, &output)) return std::string("cannot open\n");
         abandon_output(&output);
         return closed_and_older_kept(dir, output);
       },
       ""},
      {"no such folder: nothing is opened", nothing,
       [](const TempDir& dir) {
         Output output;
         const bool opened = open_output(fixture::name_of((dir / "none" / "a.bm").string()),
                                         KeptFiles{}, kNew.size(), &output);
         return expect(!opened && output.file == kNoFile, "not opened") +
                expect_left(dir, {});
       },
       "OPEN none/"},
  };
  for (const Way way : {Way::kNameless, Way::kNamed, Way::kNamedWithoutNoReplace}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way_name(way)) + ": " + c.what);
      TempDir dir;
      fixture::write_file(dir / "in.bmp", "picture");
      c.set_up(dir);
      // The message and the name it prints, as the output was named.
      std::string printed = c.printed;
      const std::string name = (dir / "a.bm").string();
      if (printed == "OPEN") printed = expected::kOpenError + name + "\n";
      if (printed == "WRITE") printed = expected::kWriteError + name + "\n";
      if (printed == "OPEN none/") {
        printed = expected::kOpenError + (dir / "none" / "a.bm").string() + "\n";
      }
      EXPECT_EQ(in_child(way, dir, c.steps, printed), "");
    }
  }
}

}  // namespace
