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
// Workers start only where they can pay: a list that is a regular file, more than one
// processor this process may use, and a batch whose work still to come is worth their
// start. That is judged from the batch itself, at a few of its first turns
// (kTurnsBeforeWorkers, then each time the turns have doubled): the time an entry takes
// (the lower median of those its entries took since the second one's turn, so that a
// moment the machine was busy elsewhere is not taken for the batch's work) times the
// entries still to come (the list's bytes still to read, at the bytes an entry has taken
// since), must come to kWorkWorthWorkers (at the first judgement, to
// kWorkWorthWorkersAtFirst). So a batch of many small crops, or of a few large ones,
// has workers; a short batch of small crops, which their start would slow, has none.
// Where a crop could not be used and the serial code then succeeded (no nameless files
// on this file system, a descriptor limit, a picture changed), the workers stop for the
// rest of the batch. Each worker reads and writes through buffers of its own. Where the
// driver and each worker have a processor of their own, a thread that waits (the driver
// for a crop, a worker for an entry) looks for it for a while before it sleeps: a
// sleeping thread can take a millisecond to run again, many times a small crop's time.
#ifndef TESSARUNE_WORKERS_WORKERS_H
#define TESSARUNE_WORKERS_WORKERS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "list/list.h"
#include "output/output.h"
#include "platform/platform.h"

// The most workers a batch starts (docs/benchmark.md says how it was chosen).
constexpr unsigned kMostWorkers = 4;

// The most entries queued or cropped ahead of the one at its turn: each cropped one
// holds a descriptor until its turn.
constexpr std::size_t kMostAhead = 8;
// Those, and the one taken at its turn while the ring fills again.
static_assert(kMostAhead + 1 <= kMostOutputsOpen, "every output held is registered");

// The turn at which a batch is first judged: its first entries, one after another, give
// the time an entry takes.
constexpr unsigned kTurnsBeforeWorkers = 4;

// How many of the last entries' times the batch is judged by.
constexpr unsigned kTimedEntries = 16;

// The serial work, in microseconds, that a batch must still have to come for workers to
// start: their start costs about a millisecond, and what they save on a small crop is a
// small part of its time (docs/benchmark.md says how it was chosen).
constexpr std::int64_t kWorkWorthWorkers = 10000;

// What the first judgement asks for instead: it has two entries' times only, and the
// first entries of a run often take half as long again as the later ones (a machine that
// has just woken for it), so that short batches of small crops seemed worth workers one
// time in ten. A batch from a cold disk, whose entries take ten times as long, still has
// them from the 4th turn.
constexpr std::int64_t kWorkWorthWorkersAtFirst = 2 * kWorkWorthWorkers;

enum class AheadState {
  kQueued,   // waiting for a worker
  kWorking,  // a worker (or the driver) is cropping it
  kMade,     // cropped, whole on disk, output open and unseen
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
  FileFacts facts;         // the picture's, as the worker read it
  Output output;           // kMade: open, written out
};

// One thread's place: which batch, and whose buffers.
struct WorkerSlot {
  struct Workers* workers;
  unsigned index;
};

// The workers of one batch, held by list mode's driver and made ready by begin_workers.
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
  bool finished;     // no workers for the rest of the batch
  unsigned turns;    // entries taken so far
  unsigned next_judged;  // the turn at which the batch is judged next
  std::uint64_t timed_from_place;  // where the second entry ends in the list
  std::int64_t last_turn_at;       // when the last turn came (steady clock)
  std::int64_t entry_times[kTimedEntries];  // the last entries' times, a ring
  unsigned wanted;   // workers to start at this turn's queue_ahead
  unsigned processors;  // those this process may use, once asked
  bool forced;       // TESSARUNE_WORKERS=always: started however short the batch
  bool kept_off;     // TESSARUNE_WORKERS=never
  bool replacing;    // the last crop made ahead and placed found an older output: those
                     // cropped from now expect to as well (written by the driver, under
                     // the lock)
  CropRect rect;
  KeptFiles keep;    // what no output may replace, but the pictures (the list)
};

// Readies the record for a batch, with no workers yet. Only its few counts and flags are
// set: the ring (some 35 KB) is written only as entries are queued.
void begin_workers(Workers* workers);

// Called once at each entry's turn, with the list just past its line: whether workers
// run for this entry, or are to start once it is taken. Where not, the turn is the
// serial code's alone and costs nothing more than before but at the batch's first turn
// and its judged ones (a look at the clock and the list's place). Asks the system how
// many processors there are once, at the first turn where the work to come is worth
// workers.
bool crops_ahead_this_turn(Workers* workers, const ListFile& list);

// Whether workers are running for this batch.
bool crops_ahead_running(const Workers& workers);

// Called at an entry's turn, with the list just past it (at place): the crop made ahead
// for it, into *made, when there is one that may be used; the caller then finishes it
// (finish_output) as its own. Otherwise false, with every crop held ahead dropped: the
// caller crops the entry itself, then says how that went (crop_done). Waits for a worker
// still cropping the entry, and crops it itself where no worker has begun. Prints
// nothing.
bool take_crop_ahead(Workers* workers, std::uint64_t place, const Name& input, Output* made);

// After a crop made ahead was finished at its turn (finish_output): learns whether it
// found an older output (last_output_found_older), so that the crops made from now start
// their write-back where the batch replaces its older outputs (a re-run), and only there.
void crop_ahead_placed(Workers* workers);

// After the entry's turn was taken by the caller's own crop: where that succeeded while
// workers ran, they stop for the rest of the batch.
void crop_done(Workers* workers, bool cropped);

// Starts the workers once the batch shows it is long, and queues for them the entries
// after place that are not queued yet, peeking at the list as the look-ahead does and
// going back to place. False when it cannot go back (the list cannot be read on). Prints
// nothing. Where workers do not run, does nothing.
bool queue_ahead(Workers* workers, ListFile* list, std::uint64_t place, const CropRect& rect,
                 const KeptFiles& keep);

// Ends the batch's workers: waits for them and drops every crop held ahead. Called on
// every way out of a batch.
void end_workers(Workers* workers);

#endif  // TESSARUNE_WORKERS_WORKERS_H
