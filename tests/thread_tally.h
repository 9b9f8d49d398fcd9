// A check of the platform's threads that both the Linux suite and the Windows check
// run: workers that wait for a start, then each add to one count under the lock. A lock
// that lets two in at once loses additions; a wait that keeps the lock never ends.
#ifndef TESSARUNE_TESTS_THREAD_TALLY_H
#define TESSARUNE_TESTS_THREAD_TALLY_H

#include "platform/platform.h"

namespace tally {

constexpr int kWorkers = 4;
constexpr long kAdditions = 100000;

struct Tally {
  Lock lock;
  Wakeup wakeup;
  bool go;
  long count;
};

inline void add_under_lock(void* argument) {
  auto* tally = static_cast<Tally*>(argument);
  take_lock(&tally->lock);
  while (!tally->go) wait_for_wakeup(&tally->wakeup, &tally->lock);
  release_lock(&tally->lock);
  for (long i = 0; i < kAdditions; ++i) {
    take_lock(&tally->lock);
    const long seen = tally->count;
    tally->count = seen + 1;
    release_lock(&tally->lock);
  }
}

// The count the workers reached, once all were started, let go together and waited for;
// -1 when one could not be started.
inline long count_of_workers() {
  Tally tally{};
  init_lock(&tally.lock);
  init_wakeup(&tally.wakeup);
  Thread threads[kWorkers];
  int started = 0;
  while (started < kWorkers && start_thread(add_under_lock, &tally, &threads[started])) {
    ++started;
  }
  take_lock(&tally.lock);
  tally.go = true;
  wake_all(&tally.wakeup);
  release_lock(&tally.lock);
  for (int i = 0; i < started; ++i) join_thread(&threads[i]);
  return started == kWorkers ? tally.count : -1;
}

}  // namespace tally

#endif  // TESSARUNE_TESTS_THREAD_TALLY_H
