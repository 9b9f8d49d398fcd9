// The program's entry run in the test's own process, as the fuzzers run it, keeping what
// it printed: for tests that look at what a run leaves in the process (the workers'
// tally).
#ifndef TESSARUNE_TESTS_IN_PROCESS_H
#define TESSARUNE_TESTS_IN_PROCESS_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessarune.h"

struct InProcess {
  int status;
  std::string out;
};

inline InProcess run_here(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"tessarune"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  CommandLine line;
  take_command_line(static_cast<int>(argv.size() - 1), argv.data(), &line);
  const int status = run_tessarune(line);
  return {status, testing::internal::GetCapturedStdout()};
}

#endif  // TESSARUNE_TESTS_IN_PROCESS_H
