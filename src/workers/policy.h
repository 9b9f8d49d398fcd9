// When a batch has workers, and how many: a pure function of what the batch has shown of
// itself and of the machine, so that the rule can be tested as it is, without a clock.
// workers.cc measures the batch (its entries' times, the list's bytes still to read) and
// asks this at a few of its first turns.
#ifndef TESSARUNE_WORKERS_POLICY_H
#define TESSARUNE_WORKERS_POLICY_H

#include <cstdint>

// The most workers a batch starts: for large crops, where each entry's bytes are the
// work, one for each processor up to this (docs/benchmark.md says how these three were
// found). It sizes the buffers, the ring of crops held ahead and the descriptors they
// hold.
constexpr unsigned kMostWorkers = 16;

// The most for small crops, where a batch's time goes into making and placing its
// outputs in their one folder, one placing at a time: more workers would only wait for
// the folder (and for the driver's own part of each entry).
constexpr unsigned kMostWorkersForSmallCrops = 8;

// From this many workers on, crops made ahead read rows that are not in memory row by
// row, without asking the system for them all (bitmap.h, ColdReads): the workers' own
// reads in order keep the disk busy, and one large request a crop gets in the others'
// way. Fewer do better asking (docs/benchmark.md says how it was found).
constexpr unsigned kWorkersReadingRowByRow = 4;

// Crops of at least this many pixels are large.
constexpr std::uint64_t kLargeCropPixels = 256 * 1024;

// The turn at which a batch is first judged by its entries' times: its first entries, one
// after another, give the time an entry takes. A batch of large crops is judged so at
// its second turn, by its first entry alone: its time is the crop's bytes, of which what
// the run does once is a small part, and each turn it waits costs a large crop's time.
constexpr unsigned kFirstJudgedTurn = 4;
constexpr unsigned kFirstJudgedTurnForLargeCrops = 2;

// Before that, at its first turn, a batch is judged by the time its first picture's crop
// is estimated to take: kEntryMicrosecondsAtLeast for what every entry does (opening the
// picture, making and placing its output), and a microsecond for each
// kCropBytesAMicrosecond bytes the crop writes. Both are about twice as fast as an entry
// goes alone here (docs/benchmark.md), so that the work to come is rather under- than
// overestimated. So a long batch has its workers from its first entry on, as a parallel
// program would; one that this leaves without them is judged again from its entries'
// times, as above.
constexpr std::int64_t kEntryMicrosecondsAtLeast = 50;
constexpr std::uint64_t kCropBytesAMicrosecond = 4096;

// The serial work, in microseconds, that a batch must still have to come for workers to
// start: their start costs about a millisecond, and what they save on a small crop is a
// small part of its time (docs/benchmark.md says how it was chosen).
constexpr std::int64_t kWorkWorthWorkers = 10000;

// What the first judgements (up to kFirstJudgedTurn) ask for instead: they have one or
// two entries' times only, and the first entries of a run often take half as long again
// as the later ones (a machine that has just woken for it), so that short batches of
// small crops seemed worth workers one time in ten. A batch from a cold disk, whose
// entries take ten times as long, still has them from the 4th turn.
constexpr std::int64_t kWorkWorthWorkersAtFirst = 2 * kWorkWorthWorkers;

// What a batch has shown at one of its judged turns.
struct BatchPace {
  unsigned turn;                // entries taken so far, this one included
  std::int64_t entry_time;      // microseconds an entry takes, as the batch has timed it
  double entries_to_come;       // after this one, as the list's bytes still to read say
};

// Whether the serial work the batch still has to come (an entry's time, times the
// entries to come) is worth the workers' start.
bool worth_workers(const BatchPace& pace);

// The turn at which a batch whose crops have crop_pixels is first judged by its entries'
// times.
unsigned first_judged_turn(std::uint64_t crop_pixels);

// The microseconds taken for an entry whose crop writes crop_bytes, at a batch's first
// turn.
std::int64_t estimated_entry_time(std::uint64_t crop_bytes);

// How many workers a batch worth them starts, the first one included, where the process
// may use this many processors and each entry's crop has crop_pixels: none on one
// processor.
unsigned workers_for(unsigned processors, std::uint64_t crop_pixels);

#endif  // TESSARUNE_WORKERS_POLICY_H
