// Inside the output room only: what output.cc asks of the file for this system
// (output_posix.cc or output_windows.cc, one built by CMake). Each call takes an Output
// in the state output.h names and leaves it in the one said here.
#ifndef TESSARUNE_OUTPUT_OUTPUT_SYSTEM_H
#define TESSARUNE_OUTPUT_OUTPUT_SYSTEM_H

#include "output/output.h"

// Bytes a temporary name needs beyond its folder's: ".tessarune-", the process, "-", the
// count, and the NUL.
constexpr std::size_t kTemporarySuffixRoom = 11 + 20 + 1 + 10 + 1;
static_assert(kMaxNameLength + kTemporarySuffixRoom <= kLongestPath, "a temporary name fits");

// Different temporary names are tried this many times before giving up.
constexpr unsigned kTemporaryTries = 100;

// Fills output->temporary with the count-th temporary name for process beside the
// output: the output's folder (output->folder units of its name), then
// ".tessarune-PROCESS-COUNT". Written once, in output.cc, for both systems.
void name_temporary(Output* output, unsigned long process, unsigned count);

// From closed, with name and keep set: creates the new file beside output->name, nameless
// where the system allows, else under a temporary name that is made exclusively and
// registered for the interrupt handler as it is made. Where a named temporary could be
// neither renamed nor removed (an append-only folder), none is made. True when open;
// false, and still closed, when it cannot be created.
bool create_beside(Output* output);

// From closed, with name and keep set: for a crop made ahead of its turn, creates the
// new file beside output->name where no one can see it: nameless where the file system
// allows (POSIX, O_TMPFILE with /proc to link it in later), else (Windows) a temporary
// made and registered as create_beside makes one; never a named temporary on POSIX,
// whose signal handler holds one name. POSIX also learns what identifies the file
// (output->id), for a placing ahead, here on the crop's own thread rather than where
// outputs are placed one at a time. True when open; false, and still closed, otherwise.
// Prints nothing, and may run on any thread.
bool create_unseen(Output* output);

enum class Placing {
  kPlaced,     // the file now has the output's name
  kTaken,      // something stands at the name (or the system cannot tell without replacing)
  kFailed,     // it cannot be put there (no permission, a folder on the way, a folder
               // whose files cannot be renamed or removed)
  kUnwritten,  // a write or closing the file failed: what was written may not be whole
};

// With everything written: closes the file and gives it the output's name only where
// nothing stands there yet (a named file is closed first; a nameless one once it has the
// name, and should closing then fail, the name is taken away again). On kPlaced the
// output is closed; otherwise what is left of the file (a nameless one still open, or a
// temporary name) is there for place_over or remove_beside.
Placing place_if_free(Output* output);

// After kTaken, once what stands there may be replaced: replaces it whole, or refuses
// (kFailed) where the folder lets no file be renamed or removed. Either way the output
// ends closed, with nothing new left behind.
Placing place_over(Output* output);

// For a crop made ahead, written out, once every entry before it is in place: gives it
// the output's name only where nothing stands there, never replacing anything, and holds
// the name (and what identifies the file) for the signal handler until let_go_held_name.
// POSIX, for a nameless file: kPlaced, closed, as place_if_free leaves it; kTaken where
// anything stands at the name, or once a signal is ending the run; kFailed where it
// cannot be linked there; kUnwritten where closing failed, the name taken away again.
// Windows: kTaken, always (the output is placed at its turn). On anything but kPlaced the
// file is as it was, open for place_if_free at its turn or remove_beside. One thread at a
// time, with every signal blocked (block_signals: blocked here meanwhile).
Placing place_ahead_if_free(Output* output, bool block_signals);

// The name place_ahead_if_free gave is the entry's for good (take_away false), or its
// turn will not come (true): the name is then removed where it still leads to the file
// placed there. Either way the signal handler no longer holds it.
void let_go_held_name(Output* output, bool take_away);

// From open or placing: closes what is open and removes the file (a nameless one goes
// with its last descriptor), then forgets its registration. Leaves the output closed.
void remove_beside(Output* output);

#endif  // TESSARUNE_OUTPUT_OUTPUT_SYSTEM_H
