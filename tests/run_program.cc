#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "bmp_builder.h"

static std::string from_env(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

bool testing_windows_program() { return from_env("TESSARUNE_WINDOWS", "0") == "1"; }

std::string as_printed(const std::string& text) {
  if (!testing_windows_program()) return text;
  // A text stream turns each LF into CR LF. A CR LF already there stays as it is: it is
  // an echoed list line, whose CR LF a text-mode read made into LF before the echo.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::vector<std::string> program_command(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  const std::string emulator = from_env("TESSARUNE_EMULATOR", "");
  if (!emulator.empty()) command.push_back(emulator);
  command.push_back(from_env("TESSARUNE_PROGRAM", TESSARUNE_PROGRAM));
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

RunResult run_program(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return run_command(folder, program_command(args));
}

std::vector<std::string> logged_command(const std::string& log,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> command = {"sh", "-c", "exec \"$0\" \"$@\" > " + log};
  for (const std::string& part : program_command(args)) command.push_back(part);
  return command;
}

int start_program(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return start_command(folder, program_command(args));
}

const std::string kPicture = fixture::make_bmp(64, 48);
const std::string kCrop = fixture::expected_crop(10, 20, 10, 5);

std::vector<std::string> list_args(const std::string& list, const std::string& x,
                                   const std::string& y) {
  return {"-l", list, x, y, "10", "5"};
}

// Starts command in folder with standard input /dev/null and standard output output (or
// /dev/null for -1), and no other descriptor of this process: a descriptor limit then
// counts the program's own. Returns its process id, -1 when it cannot be started.
static int spawn(const std::filesystem::path& folder, std::vector<std::string> command,
                 int output) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(output >= 0 ? output : null, 1);
    if (null > 1) close(null);
    if (output > 1) close(output);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int start_command(const std::filesystem::path& folder, std::vector<std::string> command) {
  return spawn(folder, std::move(command), -1);
}

int wait_for(int process) {
  int status = 0;
  waitpid(process, &status, 0);
  return status;
}

RunResult run_command(const std::filesystem::path& folder, std::vector<std::string> command) {
  int out[2];
  if (pipe(out) != 0) return {-1, "pipe failed", -1};
  // The child's copy of the reading end would keep the pipe from ending.
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  const int child = spawn(folder, std::move(command), out[1]);
  close(out[1]);
  std::string printed;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  // What it read is told while it is a zombie, before it is waited for.
  long long read_bytes = -1;
  siginfo_t ended{};
  if (child > 0 && waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) == 0) {
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    std::string field;
    while (io >> field && field != "rchar:") {
    }
    if (!(io >> read_bytes)) read_bytes = -1;
  }
  const int status = wait_for(child);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed, read_bytes};
}
