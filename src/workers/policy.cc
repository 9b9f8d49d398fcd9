// When a batch has workers, and how many.
#include "workers/policy.h"

bool worth_workers(const BatchPace& pace) {
  // Written as a negated comparison so that a NaN count is turned down too.
  if (pace.entry_time < 0 || !(pace.entries_to_come > 0)) return false;
  // Turns 1, 2 and 4 need 20000 microseconds to come; at turn 8, 100 a entry with 150 to come
  // (15000) is enough.
  const std::int64_t needed =
      pace.turn <= kFirstJudgedTurn ? kWorkWorthWorkersAtFirst : kWorkWorthWorkers;
  return static_cast<double>(pace.entry_time) * pace.entries_to_come >=
         static_cast<double>(needed);
}

static bool large(std::uint64_t crop_pixels) { return crop_pixels >= kLargeCropPixels; }

unsigned first_judged_turn(std::uint64_t crop_pixels) {
  return large(crop_pixels) ? kFirstJudgedTurnForLargeCrops : kFirstJudgedTurn;
}

std::int64_t estimated_entry_time(std::uint64_t crop_bytes) {
  // The division rounds down: a crop under 4096 bytes counts as 50, one of 10000 as 52.
  return kEntryMicrosecondsAtLeast + static_cast<std::int64_t>(crop_bytes / kCropBytesAMicrosecond);
}

unsigned workers_for(unsigned processors, std::uint64_t crop_pixels) {
  if (processors < 2) return 0;
  const unsigned most = large(crop_pixels) ? kMostWorkers : kMostWorkersForSmallCrops;
  // With 12 processors, large crops get 12 workers and small ones 8.
  return processors < most ? processors : most;
}
