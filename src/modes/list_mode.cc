#include <cstdio>
#include <cstring>

#include "ahead/ahead.h"
#include "cli/cli.h"
#include "list/list.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "output/output.h"
#include "platform/platform.h"
#include "workers/workers.h"

// Echoes an entry's line as it was read (up to a NUL in it), and ends the echo's line
// where it shows something that does not end in an LF (a list's last line, a line ended
// by a CR alone), so that what is printed next starts a line of its own.
static void echo_line(const char (&line)[kLineBufferSize], LineText text) {
  print_line(line, text);
  const std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] != '\n') print_message("\n");
}

// Crops the picture one entry names, once its line is echoed: with the crop a worker
// made ahead where that may be used, else here.
static bool crop_entry(const char (&line)[kLineBufferSize], ListFile* list, const Name& list_name,
                       LookAhead* ahead, Workers* workers, const CropJob& job) {
  Name input;
  LineText text = LineText::kEightBit;
  // Settled before the echo, which shows the line as the name was read.
  const bool named = name_from_line(line, *list, &input, &text);
  echo_line(line, text);
  if (!named) {
    print_message(kNameTooLong);
    return false;
  }
  if (!look_ahead(ahead, list, job.rect)) {
    print_with_name(kReadError, list_name);  // the list cannot be read on
    return false;
  }
  // A log shows how far a batch got, even when a signal ends the run while a worker is
  // still at this entry; a crop of its own would write the echo out as soon.
  std::fflush(stdout);
  Output made;
  switch (take_entry(workers, list, input, &made)) {
    case EntryCrop::kPlacedAhead: return true;
    case EntryCrop::kMadeAhead: return finish_output(&made);
    case EntryCrop::kListUnreadable: print_with_name(kReadError, list_name); return false;
    case EntryCrop::kCropHere: break;
  }
  Name output;
  make_output_name(input, &output);
  return crop_one(input, output, job);
}

// Goes through the list's entries, from just after its mark, until the end or the first
// failure, and prints the closing line. Returns the exit status.
static int run_batch(ListFile* list, const Name& list_name, const CropJob& job) {
  LookAhead ahead{};
  Workers workers;
  begin_batch(&workers, job.rect, job.keep);
  char line[kLineBufferSize];
  for (;;) {
    bool ok = false;
    // Each entry is read from the list as it stands at its turn, on every path: what was
    // read ahead (by the list reader, the look-ahead or the workers) is not taken for it.
    read_afresh(list);
    const EntryKind entry = read_entry(list, line);
    switch (entry) {
      case EntryKind::kEnd:
        end_batch(&workers);
        print_message(kFinished);
        return kExitOk;
      case EntryKind::kReadError: print_with_name(kReadError, list_name); break;
      case EntryKind::kTooLong: print_message(kNameTooLong); break;
      case EntryKind::kName: ok = crop_entry(line, list, list_name, &ahead, &workers, job); break;
    }
    if (!ok) {
      end_batch(&workers);
      print_message(kAborted);
      return kExitFailed;
    }
  }
}

int run_list_mode(const CommandLine& line) {
  Name list_name;
  if (!take_name_argument(line, &list_name)) return kExitFailed;
  ListFile list;
  if (!open_list(list_name, &list)) {
    print_with_name(kReadError, list_name);
    return kExitFailed;
  }
  // A missing list is reported before a bad number, which ends the run before any batch
  // has begun: no closing line then.
  CropJob job{};
  job.sizes = SizeLines::kQuiet;
  // So that no line's output is ever written over the list itself.
  if (list.identified) job.keep.files[job.keep.count++] = list.facts.id;
  int status = kExitFailed;
  if (parse_crop_rect(line, &job.rect)) {
    take_byte_order_mark(&list);
    status = run_batch(&list, list_name, job);
  }
  close_list(&list);
  return status;
}
