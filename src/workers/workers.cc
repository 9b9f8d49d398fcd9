// Crops made ahead: the workers' loop, the driver's queue and its turn.
#include "workers/workers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "list/list.h"
#include "output/output.h"
#include "platform/platform.h"

// Each worker's buffers. The driver crops an entry that no worker has begun through its
// own crops' buffers: their pages are in memory already, where fresh ones would take
// their first faults just as the workers start, and wait behind the threads' starts.
static RowBuffer rows_ahead[kMostWorkers];
static OutputBuffer outputs_ahead[kMostWorkers];

// How long a thread that waits for a change looks for it before it sleeps: a crop or an
// entry queued comes within a few turns, and a sleeping thread's waking can take far
// longer than that (a millisecond on a virtual machine).
constexpr std::int64_t kSpinMicroseconds = 200;

// Marks a change that a waiting thread may be looking for. REQUIRES: the lock is held.
static void mark_change(Workers* workers) {
  workers->changes.fetch_add(1, std::memory_order_release);
}

// Waits, with the lock let go, until a change is marked or wakeup is woken; the caller
// looks again at what it waits for. Where every thread has a processor of its own, it
// first looks for a change for a while, so that it need not sleep. REQUIRES: the lock is
// held.
static void wait_for_change(Workers* workers, Wakeup* wakeup) {
  if (workers->spins) {
    const unsigned seen = workers->changes.load(std::memory_order_acquire);
    release_lock(&workers->lock);
    const std::int64_t until = steady_microseconds() + kSpinMicroseconds;
    while (workers->changes.load(std::memory_order_acquire) == seen &&
           steady_microseconds() < until) {
    }
    take_lock(&workers->lock);
    if (workers->changes.load(std::memory_order_acquire) != seen) return;
  }
  wait_for_wakeup(wakeup, &workers->lock);
}

static CropAhead& crop_at(Workers* workers, std::size_t i) {
  return workers->crops[(workers->first + i) % kMostAhead];
}

static bool same_name(const Name& a, const Name& b) {
  const std::size_t length = name_length(a);
  return length == name_length(b) &&
         std::memcmp(a.text, b.text, length * sizeof(NameUnit)) == 0;
}

static bool same_facts(const FileFacts& a, const FileFacts& b) {
  return a.regular && b.regular && same_file(a.id, b.id) && a.length == b.length &&
         a.changed == b.changed;
}

static std::uint64_t crop_pixels(const CropRect& rect) {
  return static_cast<std::uint64_t>(rect.XS) * static_cast<std::uint64_t>(rect.YS);
}

// Whether the picture that stands at input now is the one read (same identity, length
// and change time): an earlier entry's output, or anyone, may have replaced it since.
static bool still_stands(const Name& input, const FileFacts& read) {
  FileFacts now{};
  return learn_named(input, &now) && same_facts(now, read);
}

// Loads the picture at input into *picture, and where rect fits it, where its rows lie
// into *span, printing nothing. Only a regular file is opened: never a FIFO or a device.
// False, with nothing left open, when anything stands in the way; else the caller closes
// the picture (close_bitmap).
static bool load_fitting(const Name& input, const CropRect& rect, Picture* picture,
                         RowSpan* span) {
  const FileHandle file = open_if_regular(input);
  if (file == kNoFile) return false;
  if (take_bitmap(file, input, picture) == LoadResult::kOk &&
      judge_fit(*picture, rect, span) == FitResult::kOk) {
    return true;
  }
  close_bitmap(picture);
  return false;
}

// Crops one entry quietly into a new file that no one sees yet, through the given
// buffers. False, with nothing left open, when anything stands in the way; the entry is
// then done at its turn.
static bool make_crop(CropAhead* crop, const CropRect& rect, const KeptFiles& keep,
                      bool replacing, ColdReads cold, const std::atomic<bool>* cancel,
                      RowBuffer* rows, OutputBuffer* buffer) {
  crop->facts = FileFacts{};
  Picture picture;
  RowSpan span{};
  if (!load_fitting(crop->input, rect, &picture, &span)) return false;
  crop->facts = FileFacts{picture.length, picture.id, true, picture.changed};
  KeptFiles kept = keep;
  kept.files[kept.count++] = picture.id;
  bool made = open_output_ahead(crop->output_name, kept, output_length(picture.kind, rect),
                                buffer, cancel, &crop->output);
  if (made && !(copy_crop(picture, rect, span, cold, rows, &crop->output) &&
                write_out_output(&crop->output, replacing))) {
    abandon_output(&crop->output);
    made = false;
  }
  close_bitmap(&picture);
  return made;
}

// Whether an entry before the ring's i-th (or before crop, where it is given) failed
// ahead: at that entry's turn the workers stop, so a crop after it could not be used.
static bool after_a_failure(Workers* workers, std::size_t i, const CropAhead* crop = nullptr) {
  for (std::size_t k = 0; k < i && &crop_at(workers, k) != crop; ++k) {
    if (crop_at(workers, k).state == AheadState::kFailed) return true;
  }
  return false;
}

// The oldest entry no one has begun, or null: none while the crops held are dropped,
// nor after one that failed.
static CropAhead* next_queued(Workers* workers) {
  if (workers->dropping) return nullptr;
  for (std::size_t i = 0; i < workers->count; ++i) {
    const AheadState state = crop_at(workers, i).state;
    if (state == AheadState::kFailed) return nullptr;
    if (state == AheadState::kQueued) return &crop_at(workers, i);
  }
  return nullptr;
}

// Marks crop failed, and every crop after it unwanted: those being made end at their
// next append. REQUIRES: the lock is held.
static void mark_failed(Workers* workers, CropAhead* crop) {
  crop->state = AheadState::kFailed;
  bool after = false;
  for (std::size_t i = 0; i < workers->count; ++i) {
    CropAhead& other = crop_at(workers, i);
    if (after) other.unwanted.store(true, std::memory_order_relaxed);
    after = after || &other == crop;
  }
}

// Crops crop, which its caller has just marked kWorking, through rows and buffer, with
// the lock let go meanwhile. How rows found cold are read follows the workers the batch
// has (policy.h), a count fixed before any of them started.
static void crop_unlocked(Workers* workers, CropAhead* crop, RowBuffer* rows,
                          OutputBuffer* buffer) {
  if (after_a_failure(workers, workers->count, crop)) ++workers->tally.begun_after_failure;
  const bool replacing = workers->replacing;
  const ColdReads cold =
      workers->asked >= kWorkersReadingRowByRow ? ColdReads::kRowByRow : ColdReads::kAskForAll;
  crop->begun_after = workers->changed_names;
  release_lock(&workers->lock);
  const bool made = make_crop(crop, workers->rect, workers->keep, replacing, cold,
                              &crop->unwanted, rows, buffer);
  take_lock(&workers->lock);
  if (made) {
    crop->state = AheadState::kMade;
  } else {
    mark_failed(workers, crop);
  }
  mark_change(workers);
  wake_one(&workers->finished_crop);
}

// Whether a thread is at the crop: it stays where it is in the ring until it is done.
static bool busy(AheadState state) {
  return state == AheadState::kWorking || state == AheadState::kPlacing;
}

// Gives crop, made and the first of the ring not in place while every entry before it
// is, its name where nothing stands there (the room of the output holds it until its
// turn), and only from the picture that stands at its name now: an earlier entry's
// output may have replaced the one read. A worker looks at the picture again only where
// the batch may have changed a name since the crop was begun (Workers::changed_names);
// the driver always does, as its turn's look. The lock is let go meanwhile. REQUIRES: the
// lock is held, and no one else is placing.
static void place_one(Workers* workers, CropAhead* crop, PlacingThread thread) {
  crop->state = AheadState::kPlacing;
  workers->placing = true;
  const bool look =
      thread == PlacingThread::kSignalTaker || crop->begun_after != workers->changed_names;
  release_lock(&workers->lock);
  const AheadPlacing placing = !look || still_stands(crop->input, crop->facts)
                                   ? place_ahead(&crop->output, thread)
                                   : AheadPlacing::kNotPlaced;
  take_lock(&workers->lock);
  workers->placing = false;
  crop->at_turn = placing == AheadPlacing::kNotPlaced;
  if (placing == AheadPlacing::kPlaced) {
    crop->state = AheadState::kPlaced;
  } else if (placing == AheadPlacing::kNotPlaced) {
    crop->state = AheadState::kMade;
  } else {
    mark_failed(workers, crop);
  }
  mark_change(workers);
  wake_one(&workers->finished_crop);
}

// Whether crop may be given its name before the driver takes it: made, nothing known to
// stand at its name, and the batch not replacing its older outputs (the driver's hint:
// each name would be taken).
static bool to_place_ahead(const Workers& workers, const CropAhead& crop) {
  return workers.places_ahead && crop.state == AheadState::kMade && !crop.at_turn &&
         !workers.replacing;
}

// Places the crops made ahead, in list order, from the first not yet placed, while every
// entry before it is in place: one thread at a time, which goes on to each next one made.
// Whether it placed or tried any: the lock was let go meanwhile. REQUIRES: the lock is
// held.
static bool place_in_order(Workers* workers) {
  bool tried = false;
  while (workers->front_in_order && !workers->placing && !workers->quitting &&
         !workers->dropping) {
    std::size_t next = 0;
    while (next < workers->count && crop_at(workers, next).state == AheadState::kPlaced) ++next;
    if (next == workers->count || !to_place_ahead(*workers, crop_at(workers, next))) break;
    tried = true;
    place_one(workers, &crop_at(workers, next), PlacingThread::kWorker);
  }
  return tried;
}

static void work(void* argument);

// The first worker starts the others, so that the driver, which starting a thread can
// hold up for a few hundred microseconds on a virtual machine, pays for one only. It
// starts no more once the batch is ending or a crop has failed ahead (no entry after it
// is cropped), so that the batch's end waits for no more of them.
static void start_helpers(Workers* workers) {
  unsigned helpers = 0;
  for (unsigned i = 1; i < workers->asked; ++i) {
    take_lock(&workers->lock);
    const bool quitting = workers->quitting || after_a_failure(workers, workers->count);
    release_lock(&workers->lock);
    if (quitting) break;
    workers->slots[i] = WorkerSlot{workers, i};
    if (!start_thread(work, &workers->slots[i], &workers->threads[i])) break;
    ++helpers;
  }
  take_lock(&workers->lock);
  workers->helpers = helpers;
  release_lock(&workers->lock);
}

static void work(void* argument) {
  const WorkerSlot& slot = *static_cast<WorkerSlot*>(argument);
  Workers* workers = slot.workers;
  if (slot.index == 0) start_helpers(workers);
  take_lock(&workers->lock);
  while (!workers->quitting) {
    // Anything may have changed while a placing let the lock go: looked at afresh.
    if (place_in_order(workers)) continue;
    CropAhead* crop = next_queued(workers);
    if (crop == nullptr) {
      wait_for_change(workers, &workers->queued);
      continue;
    }
    crop->state = AheadState::kWorking;
    crop_unlocked(workers, crop, &rows_ahead[slot.index], &outputs_ahead[slot.index]);
  }
  release_lock(&workers->lock);
}

// Drops a crop held whose turn has not come: its output removed, or, placed ahead,
// taken away from its name again.
static void drop_crop(CropAhead* crop) {
  if (crop->state == AheadState::kMade) abandon_output(&crop->output);
  if (crop->state == AheadState::kPlaced) unplace_ahead(&crop->output);
}

// Cancels the crops being made, waits until no one is cropping or placing, then drops
// every crop held. REQUIRES: the lock is held.
static void drop_all(Workers* workers) {
  // No one takes a queued entry from now: the ring is emptied below, under the lock.
  workers->dropping = true;
  for (std::size_t i = 0; i < workers->count; ++i) {
    CropAhead& crop = crop_at(workers, i);
    if (after_a_failure(workers, i) && crop.state != AheadState::kQueued &&
        crop.state != AheadState::kFailed) {
      ++workers->tally.held_after_failure;
    }
    crop.unwanted.store(true, std::memory_order_relaxed);
  }
  for (;;) {
    bool working = false;
    for (std::size_t i = 0; i < workers->count; ++i) {
      working = working || busy(crop_at(workers, i).state);
    }
    if (!working) break;
    wait_for_change(workers, &workers->finished_crop);
  }
  for (std::size_t i = 0; i < workers->count; ++i) drop_crop(&crop_at(workers, i));
  workers->first = 0;
  workers->count = 0;
  workers->dropping = false;
}

// The last batch's tally, for the tests.
static WorkersTally last_tally;

const WorkersTally& last_batch_tally() { return last_tally; }

void begin_batch(Workers* workers, const CropRect& rect, const KeptFiles& keep) {
  workers->first = 0;
  workers->count = 0;
  workers->started = 0;
  workers->quitting = false;
  workers->dropping = false;
  workers->finished = false;
  workers->front_in_order = true;
  workers->placing = false;
  workers->places_ahead = false;
  workers->changed_names = 0;
  workers->turns = 0;
  workers->next_judged = first_judged_turn(crop_pixels(rect));
  workers->timed_from_place = 0;
  workers->last_turn_at = 0;
  workers->processors = 1;
  const char* setting = std::getenv("TESSARUNE_WORKERS");
  workers->forced = setting != nullptr && std::strcmp(setting, "always") == 0;
  workers->kept_off = setting != nullptr && std::strcmp(setting, "never") == 0;
  workers->replacing = false;
  workers->rect = rect;
  workers->keep = keep;
  workers->tally = WorkersTally{};
}

// Tells the threads to return and waits for them; nothing is held ahead after it.
// REQUIRES: the lock is not held.
static void stop_threads(Workers* workers) {
  take_lock(&workers->lock);
  workers->quitting = true;
  mark_change(workers);
  wake_all(&workers->queued);
  drop_all(workers);
  release_lock(&workers->lock);
  // Once the first worker has returned, the helpers it started are all known.
  join_thread(&workers->threads[0]);
  for (unsigned i = 1; i <= workers->helpers; ++i) join_thread(&workers->threads[i]);
  workers->started = 0;
  workers->finished = true;
}

// What take_made found for the entry at its turn.
enum class Taken {
  kNothing,  // no crop that may be used: the caller stops the workers
  kMade,     // *made, open, written out: the caller places it
  kPlaced,   // *made is at its name, held until the caller keeps it or takes it away
};

// Lets go of a crop taken out of the ring that will not be used: removed, or taken away
// from its name again.
static void drop_taken(Taken taken, Output* made) {
  if (taken == Taken::kPlaced) {
    unplace_ahead(made);
  } else {
    abandon_output(made);
  }
}

// Hands the entry's crop made ahead to the driver, and tallies it, once the picture at
// its name is still the one it was made from (looked at here, unless looked_now: the
// driver's own placing of it looked a moment ago, at this same turn); else drops it.
static Taken hand_over(Workers* workers, const Name& input, const FileFacts& read,
                       std::uint64_t made_for, Taken taken, bool looked_now, Output* made) {
  if (!looked_now && !still_stands(input, read)) {
    drop_taken(taken, made);
    return Taken::kNothing;
  }
  WorkersTally& tally = workers->tally;
  if (tally.handed_over < kTalliedEntries) {
    tally.handed_turns[tally.handed_over] = workers->turns;
    tally.handed_places[tally.handed_over] = made_for;
  }
  ++tally.handed_over;
  if (taken == Taken::kPlaced) ++tally.found_placed;
  return taken;
}

// The crop made ahead for the entry at place, into *made, when there is one that may be
// used; kNothing when there is none, with the crops still held for the caller to drop as
// it stops the workers (stop_threads). Waits for a worker still cropping or placing the
// entry, and crops it itself where no worker has begun.
static Taken take_made(Workers* workers, std::uint64_t place, const Name& input, Output* made) {
  take_lock(&workers->lock);
  // Crops of entries whose turn has gone (the list changed under them) are dropped.
  while (workers->count > 0 && crop_at(workers, 0).list_end < place &&
         !busy(crop_at(workers, 0).state)) {
    if (crop_at(workers, 0).state == AheadState::kPlaced) ++workers->changed_names;
    drop_crop(&crop_at(workers, 0));
    workers->first = (workers->first + 1) % kMostAhead;
    --workers->count;
  }
  // The entry before this one is in place (the caller placed the one it was handed, or a
  // worker did): the first of the ring may be placed. Where the caller placed it, it may
  // have replaced a file.
  if (!workers->front_in_order) {
    ++workers->changed_names;
    workers->front_in_order = true;
    mark_change(workers);
    wake_one(&workers->queued);
  }
  Taken taken = Taken::kNothing;
  if (workers->count > 0 && crop_at(workers, 0).list_end == place &&
      same_name(crop_at(workers, 0).input, input)) {
    CropAhead& crop = crop_at(workers, 0);
    if (crop.state == AheadState::kQueued) {
      crop.state = AheadState::kWorking;
      crop_unlocked(workers, &crop, turn_rows(), turn_output_buffer());
    }
    while (busy(crop.state)) wait_for_change(workers, &workers->finished_crop);
    // Not in place yet (made here, or by a worker while the entry before it was not): it
    // is placed as the workers would have, so that those after it go on being placed
    // ahead. No one else is placing: the first not in place is this one.
    bool looked_now = false;
    if (to_place_ahead(*workers, crop)) {
      place_one(workers, &crop, PlacingThread::kSignalTaker);
      looked_now = crop.state == AheadState::kPlaced;
      // A worker that places goes on to the next one made; the driver leaves that to a
      // worker, which may have found it placing and gone to sleep meanwhile.
      wake_one(&workers->queued);
    }
    if (crop.state == AheadState::kMade || crop.state == AheadState::kPlaced) {
      // Out of the ring: the picture is looked at with the workers free to go on. Until
      // one that is not in place yet is, nothing after it may be placed.
      taken = crop.state == AheadState::kPlaced ? Taken::kPlaced : Taken::kMade;
      if (taken == Taken::kMade) workers->front_in_order = false;
      *made = crop.output;
      const FileFacts read = crop.facts;
      const std::uint64_t made_for = crop.list_end;
      workers->first = (workers->first + 1) % kMostAhead;
      --workers->count;
      release_lock(&workers->lock);
      taken = hand_over(workers, input, read, made_for, taken, looked_now, made);
      take_lock(&workers->lock);
    }
  }
  release_lock(&workers->lock);
  return taken;
}

// The entries timed so far: one at each turn from the third, until workers start or
// the batch may not have them.
static unsigned entries_timed(const Workers& workers) { return workers.turns - 2; }

// The time an entry of the batch takes: the lower median of the last entries' times,
// of which a few that a busy moment of the machine stretched change nothing.
static std::int64_t entry_time(const Workers& workers) {
  const unsigned timed = entries_timed(workers);
  const unsigned count = timed < kTimedEntries ? timed : kTimedEntries;
  std::int64_t times[kTimedEntries];
  std::copy(workers.entry_times, workers.entry_times + count, times);
  std::nth_element(times, times + (count - 1) / 2, times + count);
  return times[(count - 1) / 2];
}

// What the batch has shown at a judged turn, into *pace: an entry's time (time, from the
// timed entries), and the entries still to come, counted by the list's bytes still to
// read at the bytes the timed entries took after from. False where the list gives no
// place, or has nothing more to read.
static bool measure_pace(const ListFile& list, unsigned turn, std::int64_t time,
                         unsigned timed, std::uint64_t from, BatchPace* pace) {
  std::uint64_t place = 0;
  if (!mark_place(list, &place) || place <= from || list.facts.length <= place) return false;
  pace->turn = turn;
  pace->entry_time = time;
  pace->entries_to_come = static_cast<double>(timed) *
                          static_cast<double>(list.facts.length - place) /
                          static_cast<double>(place - from);
  return true;
}

// The bytes the crop of the picture at input writes, into *bytes. False where the picture
// cannot be loaded or the rectangle does not fit it (its turn will say why).
static bool crop_bytes(const Name& input, const CropRect& rect, std::uint64_t* bytes) {
  Picture picture;
  RowSpan span{};
  if (!load_fitting(input, rect, &picture, &span)) return false;
  *bytes = output_length(picture.kind, rect);
  close_bitmap(&picture);
  return true;
}

// How many workers a batch shown worth them starts: none on one processor, where it
// never will.
static unsigned workers_wanted(Workers* workers) {
  // Asked once: a batch that cannot have workers now never will.
  workers->processors = usable_processors();
  const unsigned count = workers_for(workers->processors, crop_pixels(workers->rect));
  if (count == 0) workers->finished = true;
  return count;
}

// How many workers this batch is to start at this turn, whose entry names input: none
// before its judged turns, where its work to come is not worth them, on one processor,
// or for a list that cannot be peeked at without waiting. Times the turn while the batch
// is still judged.
static unsigned workers_to_start(Workers* workers, const ListFile& list, const Name& input) {
  if (workers->finished || !list.facts.regular) return 0;
  if (workers->forced) {
    // From the second entry: the first is the serial code's, as ever.
    if (workers->turns < 2) return 0;
    workers->processors = usable_processors();
    return 2;
  }
  if (workers->kept_off) return 0;
  const std::int64_t now = steady_microseconds();
  const std::int64_t last_entry_time = now - workers->last_turn_at;
  workers->last_turn_at = now;
  if (workers->turns == 1) {
    if (!mark_place(list, &workers->timed_from_place)) {
      workers->finished = true;
      return 0;
    }
    // By its first picture's crop; the entries to come counted by the list's bytes
    // before this entry's end, whatever lines came before it.
    std::uint64_t bytes = 0;
    BatchPace pace{};
    const bool worth = crop_bytes(input, workers->rect, &bytes) &&
                       measure_pace(list, 1, estimated_entry_time(bytes), 1, 0, &pace) &&
                       worth_workers(pace);
    return worth ? workers_wanted(workers) : 0;
  }
  BatchPace pace{};
  bool measured = false;
  if (workers->turns == 2) {
    // The later judgements time the entries from the second: the first pays for what the
    // run does once (its buffers' first use, the look-ahead's first look), which would
    // make every entry seem dearer. Only a batch of large crops is judged by it.
    const std::uint64_t first_end = workers->timed_from_place;
    if (!mark_place(list, &workers->timed_from_place)) {
      workers->finished = true;
      return 0;
    }
    if (workers->turns < workers->next_judged) return 0;
    measured = measure_pace(list, workers->turns, last_entry_time, 1, first_end, &pace);
  } else {
    workers->entry_times[(entries_timed(*workers) - 1) % kTimedEntries] = last_entry_time;
    if (workers->turns < workers->next_judged) return 0;
    measured = measure_pace(list, workers->turns, entry_time(*workers), entries_timed(*workers),
                            workers->timed_from_place, &pace);
  }
  workers->next_judged *= 2;
  if (!measured || !worth_workers(pace)) return 0;
  return workers_wanted(workers);
}

static void start_workers(Workers* workers, unsigned count) {
  init_lock(&workers->lock);
  init_wakeup(&workers->queued);
  init_wakeup(&workers->finished_crop);
  workers->changes.store(0, std::memory_order_relaxed);
  // The driver and each worker on a processor of their own: a thread that looks for a
  // change then takes no processor from one that would make it.
  workers->spins = count < workers->processors;
  workers->places_ahead = ready_places_ahead();
  workers->asked = count;
  workers->helpers = 0;
  workers->slots[0] = WorkerSlot{workers, 0};
  if (start_thread(work, &workers->slots[0], &workers->threads[0])) {
    workers->started = 1;
    workers->tally.started = count;
  } else {
    workers->finished = true;  // none could start: the batch goes on alone
  }
}

// Peeks at the entries after from and writes those it finds into the ring's free places
// after its queued ones, which are the driver's alone until they are counted in. The
// number found; a line too long to be a name ends the batch at its turn, so nothing past
// it is queued.
static std::size_t peek_entries(Workers* workers, ListFile* list, std::size_t queued,
                                std::size_t most) {
  char line[kLineBufferSize];
  std::size_t added = 0;
  while (queued + added < most && read_entry(list, line) == EntryKind::kName) {
    CropAhead& crop = workers->crops[(workers->first + queued + added) % kMostAhead];
    LineText text = LineText::kEightBit;
    if (!mark_place(*list, &crop.list_end) || !name_from_line(line, *list, &crop.input, &text)) {
      break;
    }
    make_output_name(crop.input, &crop.output_name);
    crop.state = AheadState::kQueued;
    crop.at_turn = false;
    crop.unwanted.store(false, std::memory_order_relaxed);
    ++added;
  }
  return added;
}

// Queues for the workers the entries after place that are not queued yet; back at place
// after it. Where none run, starts count workers first, with the entry at its turn (input,
// ending at place) queued before the others: it is then taken as any crop made ahead, so
// that the serial code never crops while crops are held ahead. False when the list
// cannot be gone back in.
static bool queue_ahead(Workers* workers, ListFile* list, std::uint64_t place,
                        const Name& input, unsigned count) {
  const bool running = workers->started > 0;
  // Two entries a worker: each finds the next waiting as it finishes one, and no more
  // crops hold a descriptor and disk space before their turn.
  const std::size_t most = 2 * std::size_t{running ? workers->asked : count};
  std::size_t queued = 0;
  std::uint64_t from = place;
  if (running) {
    take_lock(&workers->lock);
    queued = workers->count;
    if (queued > 0) from = crop_at(workers, queued - 1).list_end;
    release_lock(&workers->lock);
  } else {
    CropAhead& crop = workers->crops[workers->first];
    crop.input = input;
    make_output_name(input, &crop.output_name);
    crop.list_end = place;
    crop.state = AheadState::kQueued;
    crop.at_turn = false;
    crop.unwanted.store(false, std::memory_order_relaxed);
    queued = 1;
  }
  if (queued >= most) return true;
  if (from != place && !return_to(list, from)) return false;
  std::size_t added = 0;
  if (!running) {
    // The first worker starts as soon as one entry is known to follow, and starts the
    // others while the rest are peeked at.
    added = peek_entries(workers, list, queued, queued + 1);
    if (added > 0) start_workers(workers, count);
    // Nothing follows to crop ahead, or no worker could start: the batch ends alone.
    if (workers->started == 0) {
      workers->finished = true;
      return return_to(list, place);
    }
  }
  added += peek_entries(workers, list, queued + added, most);
  if (!return_to(list, place)) return false;
  if (!running) ++added;  // the entry at its turn
  if (added > 0) {
    take_lock(&workers->lock);
    workers->count += added;
    mark_change(workers);
    for (std::size_t i = 0; i < added; ++i) wake_one(&workers->queued);
    release_lock(&workers->lock);
  }
  return true;
}

EntryCrop take_entry(Workers* workers, ListFile* list, const Name& input, Output* made) {
  ++workers->turns;
  const bool running = workers->started > 0;
  if (running) {
    // The crops made from now start their write-back where the batch replaces its older
    // outputs (a re-run), and only there. The driver alone writes it, so it may look
    // without the lock; a batch changes it seldom, and the lock is taken only then.
    const bool replacing = last_output_found_older();
    if (replacing != workers->replacing) {
      take_lock(&workers->lock);
      workers->replacing = replacing;
      release_lock(&workers->lock);
    }
  }
  const unsigned count = running ? 0 : workers_to_start(workers, *list, input);
  std::uint64_t place = 0;
  if ((!running && count == 0) || !mark_place(*list, &place)) return EntryCrop::kCropHere;
  if (!running) {
    if (!queue_ahead(workers, list, place, input, count)) return EntryCrop::kListUnreadable;
    if (workers->started == 0) return EntryCrop::kCropHere;
  }
  const Taken taken = take_made(workers, place, input, made);
  if (taken != Taken::kNothing) {
    if (!queue_ahead(workers, list, place, input, 0)) {
      drop_taken(taken, made);
      return EntryCrop::kListUnreadable;
    }
    if (taken == Taken::kMade) return EntryCrop::kMadeAhead;
    keep_placed_ahead(made);
    return EntryCrop::kPlacedAhead;
  }
  // Every crop held ahead is dropped as the workers stop: the serial code takes the entry
  // as it would alone, and either succeeds, as it would without workers from here, or
  // ends the batch.
  workers->tally.stopped_at = workers->turns;
  stop_threads(workers);
  return EntryCrop::kCropHere;
}

void end_batch(Workers* workers) {
  if (workers->started > 0) stop_threads(workers);
  last_tally = workers->tally;
}
