// The program's entry, as a function: what main does with the command line, callable in
// process (the fuzzers drive it so). It stands above everything else in src/.
#ifndef TESSARUNE_TESSARUNE_H
#define TESSARUNE_TESSARUNE_H

#include "platform/platform.h"

// Checks the argument count (too few: the usage text), selects the mode from argument 1
// ("-F" or "-f": file mode, "-L" or "-l": list mode, anything else: "モードを指定して下さい")
// and runs it. Returns the exit status: 0 after a complete run, 1 after the usage text
// or any failure, and 1 when not everything printed could be written to standard output
// (the crops are done all the same, as they would have been).
int run_tessarune(const CommandLine& line);

#endif  // TESSARUNE_TESSARUNE_H
