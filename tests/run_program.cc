#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

static std::string from_env(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

static bool crlf_output() { return from_env("TESSARUNE_CRLF", "0") == "1"; }

std::string as_printed(const std::string& text) {
  if (!crlf_output()) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

RunResult run_program(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> command;
  const std::string emulator = from_env("TESSARUNE_EMULATOR", "");
  if (!emulator.empty()) command.push_back(emulator);
  command.push_back(from_env("TESSARUNE_PROGRAM", TESSARUNE_PROGRAM));
  command.insert(command.end(), args.begin(), args.end());
  return run_command(folder, command);
}

RunResult run_command(const std::filesystem::path& folder, std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return {-1, "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}
