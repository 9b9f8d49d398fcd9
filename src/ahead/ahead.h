// The look-ahead: while list mode crops one picture, the disk is asked for the next few
// that the list names, so that it serves several at once. For speed only, and invisible:
// nothing found ahead is printed, decided or written, and each picture is loaded anew at
// its turn. It peeks at the list and comes back to where the list was, so that every
// line, the list's end and its errors are met at their turn as if nothing had been read
// ahead (a line added to a growing list is read too). It holds no descriptor between
// calls, so the work never finds one taken, and it opens nothing but regular files, so
// it never waits for a FIFO's writer or wakes a device.
#ifndef TESSARUNE_AHEAD_AHEAD_H
#define TESSARUNE_AHEAD_AHEAD_H

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "list/list.h"
#include "platform/platform.h"

// How many listed pictures are asked for ahead of the one being cropped: enough for a disk
// to serve several requests at once (docs/benchmark.md says how it was chosen).
constexpr std::size_t kLookAhead = 4;

// A picture the list names ahead of its turn.
struct PictureAhead {
  Name name;
  std::uint64_t list_end;  // where its entry ends in the list: its turn comes once the
                           // list has been read that far
  bool rows_unasked;       // whether its rows are still to be asked for, once its header
                           // is in memory
};

// Turns between two looks while looking ahead has stopped: each such look peeks at one
// more picture, so that pictures that start coming from the disk part way through a
// list are asked for again, at a cost spread over this many turns.
constexpr unsigned kTurnsBetweenLooks = 32;

// The look-ahead of one list, held by the list's driver, zero at the start: the pictures
// asked for, oldest first in a ring, and whether looking ahead pays now. Only this room
// reads or changes it.
struct LookAhead {
  PictureAhead pictures[kLookAhead];
  std::size_t first;
  std::size_t count;
  bool started;           // whether the first look has been made
  bool stopped;           // every picture last seen ahead was in memory already
  unsigned turns_stopped; // turns since it stopped or last looked
};

// Called at each entry's turn, before its picture is cropped. Decides alone whether to
// look ahead: at the first turn it looks at the next picture alone, and from then on
// while the pictures seen ahead are not (or not known to be) in memory; once every
// picture newly seen ahead was in memory, it stops, and looks at one more picture every
// kTurnsBetweenLooks turns. A warm batch so pays for two or three pictures looked at. Looking ahead asks for
// the pictures that the kLookAhead entries after the list's current place name, rect to
// be cut from each: for one newly seen, its header, or where that is in memory already
// and its rows are not, those rows; for one seen before whose header has come in since,
// its rows. It forgets those whose turn has come. Where the system cannot tell whether
// bytes are in memory without reading them (tmpfs), it looks at the pages mapped
// (memory_holds); where that cannot tell either, the picture counts as coming from the
// disk. Reads the list ahead only from a regular file, and leaves it where it was: false
// when it cannot go back there (the system failed to position a file it had positioned),
// and the list cannot be read on. Does nothing where the system takes no hints. Prints
// nothing. REQUIRES: the list's byte-order mark was taken and its first entry read.
bool look_ahead(LookAhead* ahead, ListFile* list, const CropRect& rect);

#endif  // TESSARUNE_AHEAD_AHEAD_H
