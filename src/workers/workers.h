// Crops made ahead on workers: while list mode takes one entry at its turn, threads crop
// the entries after it into new files that no one can see (nameless on Linux, so that
// nothing of them can be left behind; on Windows a temporary registered for the console
// handler), and say only whether they succeeded. For speed only, and invisible: nothing
// made ahead is printed or decided. At an entry's turn its driver uses a crop made ahead
// only when it was made for that same entry of the list, under the same name, from the
// file that still stands at that name (same identity, length and change time), and
// places it as it would its own. Anything else is done at its turn by the serial code,
// after every crop held ahead has been dropped, so that it meets the disk, the
// descriptors and the files as it would alone.
//
// On Linux a crop made ahead may also be placed ahead, in list order: once every entry
// before it is in place, the worker that finds it made gives it its name, only where
// nothing stands there (never replacing anything), and goes on to the next one made; the
// driver places the first of them itself where its turn finds it not in place. Not in a
// batch that replaces its older outputs: those are placed at their turns, as before.
// Until its turn keeps it, a name placed ahead is held by the room of the output: a batch
// that ends or falls back before that turn, and a signal that ends the run, take it away
// again (where it still leads to the file placed), so that what stands after any ending
// is what the serial code would have left. So the driver's part of an entry is its echo,
// its messages, the look at its picture and the decision to go on.
//
// Workers start only where they can pay: a list that is a regular file, more than one
// processor this process may use, and a batch whose work still to come is worth their
// start (policy.h: the rule, a function of what the batch has shown; here, the
// measuring). That is judged from the batch itself, at a few of its first turns
// (first_judged_turn, then each time the turns have doubled), from the time an entry
// takes (the lower median of those its entries took since the second one's turn, so that
// a moment the machine was busy elsewhere is not taken for the batch's work; at a large
// crop's second turn, the first entry's; at the first turn, the time its first picture's
// crop is estimated to take by its bytes) and the entries still to come (the list's
// bytes still to read, at the bytes the timed entries have taken). Where a crop made ahead
// cannot be used (no nameless files on this file system, a descriptor limit, a picture
// changed), the workers stop for the rest of the batch before the serial code takes the
// entry: its crop either succeeds alone or ends the batch. Each worker reads and writes
// through buffers of its own. Where the driver and each worker have a processor of their
// own, a thread that waits (the driver for a crop, a worker for an entry) looks for it
// for a while before it sleeps: a sleeping thread can take a millisecond to run again,
// many times a small crop's time. A batch that ends or drops its crops ahead cancels
// those being made: each fails at its next append. So does a crop that fails ahead for
// every entry after it, at once: at the failed entry's turn the workers stop, so no crop
// after it could be used (nor is one begun).
//
// List mode's driver makes three calls: begin_batch, take_entry at each entry's turn,
// end_batch.
#ifndef TESSARUNE_WORKERS_WORKERS_H
#define TESSARUNE_WORKERS_WORKERS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "list/list.h"
#include "output/output.h"
#include "platform/platform.h"
#include "workers/policy.h"

// The most entries queued or cropped ahead of the one at its turn, two a worker: each
// cropped one holds a descriptor until its turn.
constexpr std::size_t kMostAhead = 2 * kMostWorkers;
// Those, and the one taken at its turn while the ring fills again.
static_assert(kMostAhead + 1 <= kMostOutputsOpen, "every output held is registered");

// How many of the last entries' times the batch is judged by.
constexpr unsigned kTimedEntries = 16;

enum class AheadState {
  kQueued,   // waiting for a worker
  kWorking,  // a worker (or the driver) is cropping it
  kMade,     // cropped, whole on disk, output open and unseen
  kPlacing,  // made, and being given its name by a worker, every entry before it in place
  kPlaced,   // at its name ahead of its turn, closed: kept at its turn, else taken away
  kFailed,   // not cropped: done again at its turn
};

// One entry cropped ahead. The driver fills the names and list_end and queues it; a
// worker fills the rest.
struct CropAhead {
  Name input;              // as the entry's line settled it
  Name output_name;        // where its output goes
  std::uint64_t list_end;  // where its entry ends in the list: its turn comes once the
                           // list has been read that far
  AheadState state;
  bool at_turn;            // kMade: not to be placed ahead (something stood at its name,
                           // or its picture had changed): its turn places it
  FileFacts facts;         // the picture's, as the worker read it
  unsigned begun_after;    // the batch's changes count (Workers::changed_names) when its
                           // crop was begun
  Output output;           // kMade: open, written out; kPlaced: closed, at its name
  std::atomic<bool> unwanted;  // set once its crop can no longer be used (an entry before
                               // it failed ahead, or the batch drops what it holds): a
                               // crop being made fails at its next append (Output::cancel)
};

// What one batch's workers did, counted as it goes (by the driver's thread, but where
// said): what the tests look at, since nothing a run prints, writes or returns may show
// it. The program itself never reads it.
constexpr std::size_t kTalliedEntries = 64;
struct WorkersTally {
  unsigned started;      // workers the batch started
  unsigned stopped_at;   // the turn at which every crop held ahead was dropped for the
                         // serial code and the workers stopped for the rest of the batch,
                         // or 0
  unsigned handed_over;  // entries whose crop made ahead was handed to the driver
  unsigned found_placed;  // of those, the ones already in place when handed over: placed
                         // by a worker, or by the driver at the turn as one would
  // Crops of entries after one that failed ahead, whose turns could only come after the
  // workers stop: those begun once it had failed (counted by the thread that begins
  // them, under the lock), and those still being made, or made, when the workers stopped.
  unsigned begun_after_failure;
  unsigned held_after_failure;
  // Of the first kTalliedEntries handed over, in order: the entry's turn, and where in the
  // list the entry the crop was made for ends.
  unsigned handed_turns[kTalliedEntries];
  std::uint64_t handed_places[kTalliedEntries];
};

// One thread's place: which batch, and whose buffers.
struct WorkerSlot {
  struct Workers* workers;
  unsigned index;
};

// The workers of one batch, held by list mode's driver and made ready by begin_batch.
// Only this room reads or changes it; the crops in the ring are shared with the workers
// under the lock.
struct Workers {
  Lock lock;
  Wakeup queued;    // an entry was queued, or the threads are to return
  Wakeup finished_crop;  // a crop was made or given up (the driver waits for it)
  // Counts every change a thread may wait for, each made under the lock: one who waits
  // looks at it, without the lock, for a while before it sleeps (wait_for_change).
  std::atomic<unsigned> changes;
  bool spins;        // every thread of the batch has a processor of its own
  CropAhead crops[kMostAhead];  // a ring, in list order
  std::size_t first;
  std::size_t count;
  Thread threads[kMostWorkers];
  WorkerSlot slots[kMostWorkers];
  unsigned started;  // threads the driver started: the first worker, or none
  unsigned asked;    // workers the batch is to have, the first one included
  unsigned helpers;  // threads the first worker started (under the lock)
  bool quitting;     // the threads are to return
  bool dropping;     // every crop held is being dropped: no one begins or places one
  bool front_in_order;  // every entry before the ring's first is in place, so the first
                        // may be placed: false while the driver places one it took
  bool placing;         // a thread is placing a crop ahead (one at a time, in order)
  bool places_ahead;    // whether this system lets outputs be placed ahead at all
  // Counts the turns at which the batch itself may have changed what stands at a name
  // otherwise than by placing ahead where nothing stood: the driver placed an output it
  // took unplaced (over an older file, maybe a later entry's picture), or a crop placed
  // ahead was taken away again. A worker places a crop begun since the last of them
  // without looking at its picture again: the batch changed nothing since it was read,
  // and a change from outside is found at the entry's turn all the same.
  unsigned changed_names;
  bool finished;     // no workers for the rest of the batch
  unsigned turns;    // entries taken so far
  unsigned next_judged;  // the turn at which the batch is judged next
  std::uint64_t timed_from_place;  // where the first entry ends in the list, and from
                                   // the second turn the second
  std::int64_t last_turn_at;       // when the last turn came (steady clock)
  std::int64_t entry_times[kTimedEntries];  // the last entries' times, a ring
  unsigned processors;  // those this process may use, once asked
  bool forced;       // TESSARUNE_WORKERS=always: started however short the batch
  bool kept_off;     // TESSARUNE_WORKERS=never
  bool replacing;    // the last output placed found an older one: those cropped from
                     // now expect to as well (written by the driver, under the lock)
  CropRect rect;
  KeptFiles keep;    // what no output may replace, but the pictures (the list)
  WorkersTally tally;
};

// The tally of the last batch that ended in this process (end_batch).
const WorkersTally& last_batch_tally();

// Readies the record for a batch that crops rect, keeping keep (the list), with no
// workers yet. Only its few counts and flags are set: the ring (some 35 KB) is written
// only as entries are queued. For tests and measurements only, TESSARUNE_WORKERS=always
// starts two workers from the batch's second entry on any machine, and
// TESSARUNE_WORKERS=never none (read here).
void begin_batch(Workers* workers, const CropRect& rect, const KeptFiles& keep);

enum class EntryCrop {
  kPlacedAhead,     // the entry's crop is at its name already, as its own crop would
                    // have been placed now: nothing is left to do for it
  kMadeAhead,       // *made is the entry's crop, written out: the caller finishes it
                    // (finish_output) as its own
  kCropHere,        // the caller crops the entry itself, as it would alone
  kListUnreadable,  // the list cannot be read on from here: the batch ends with its read
                    // error, nothing made for the entry
};

// Called once at each entry's turn, with the list just past its line and what was
// printed so far written out. Times the turn where the batch is still judged, starts the
// workers where it shows it is worth them, and queues for them the entries after this
// one (peeking at the list as the look-ahead does, and going back). Where a worker has
// made or is making this entry's crop, for that same entry of the list, under the same
// name, from the file that still stands at that name (same identity, length and change
// time), waits for it and hands it over: already in place where nothing stood at its name
// (placed ahead, or here), else for the caller to place; where a crop ahead exists that
// cannot be used, drops every one held and stops the workers, and the caller crops the
// entry. Where workers do not run, costs nothing more than before but at the batch's
// first turn and its judged ones (a look at the clock and the list's place; at the first
// turn, a look at the first picture's header too). Prints nothing.
EntryCrop take_entry(Workers* workers, ListFile* list, const Name& input, Output* made);

// Ends the batch: cancels and drops every crop held ahead, stops the workers and waits
// for them, and keeps the batch's tally. Called on every way out of a batch.
void end_batch(Workers* workers);

#endif  // TESSARUNE_WORKERS_WORKERS_H
