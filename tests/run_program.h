// Runs the program under test as a child process.
//
// TESSARUNE_PROGRAM in the environment names another program to run (a cross-built
// one), TESSARUNE_EMULATOR what runs it, and TESSARUNE_WINDOWS=1 says that it is the
// Windows program: its standard output is a text stream that ends lines with CR LF.
#ifndef TESSARUNE_TESTS_RUN_PROGRAM_H
#define TESSARUNE_TESTS_RUN_PROGRAM_H

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  int status;       // the exit status, or -1 when the program did not exit normally
  std::string out;  // everything it wrote to standard output
  long long read;   // the bytes the process (not its children) read, as Linux counts
                    // them (rchar), or -1 where that cannot be told
};

// Runs the program in folder with args after its name, standard input empty.
RunResult run_program(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The command that runs the program with args: the emulator, if any, the program, args.
std::vector<std::string> program_command(const std::vector<std::string>& args);

// Starts command[0] (looked up in PATH) with the rest as its arguments in folder,
// standard input and output /dev/null, and returns its process id without waiting for
// it; -1 when it cannot be started.
int start_command(const std::filesystem::path& folder, std::vector<std::string> command);

// The command that runs the program with args through sh, its standard output going to
// the file log in the folder it runs in.
std::vector<std::string> logged_command(const std::string& log,
                                        const std::vector<std::string>& args);

// start_command of the program with args.
int start_program(const std::filesystem::path& folder, const std::vector<std::string>& args);

// Waits for a process start_program started; returns its wait status as waitpid gives it.
int wait_for(int process);

// Runs command[0] (looked up in PATH) with the rest as its arguments, in folder.
RunResult run_command(const std::filesystem::path& folder, std::vector<std::string> command);

// Whether the program under test is the Windows build.
bool testing_windows_program();

// text, written with LF line ends, as the program under test prints it.
std::string as_printed(const std::string& text);

// The picture the end-to-end tests crop most, 64 x 48, and its crop by list_args.
extern const std::string kPicture;
extern const std::string kCrop;

// The arguments of list mode for list, cutting 10 x 5 at (x, y).
std::vector<std::string> list_args(const std::string& list, const std::string& x = "10",
                                   const std::string& y = "20");

#endif  // TESSARUNE_TESTS_RUN_PROGRAM_H
