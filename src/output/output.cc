// What every system shares of the output's life: the buffer, the order of the steps, and
// which files may be replaced. How a file is made, named and removed is in the file for
// the system (output_system.h).
#include "output/output.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "output/output_system.h"
#include "platform/platform.h"

// The output made at its turn as it is built, written out whenever it is full and at
// the end.
static OutputBuffer output_buffer;

OutputBuffer* turn_output_buffer() { return &output_buffer; }

void name_temporary(Output* output, unsigned long process, unsigned count) {
  char suffix[kTemporarySuffixRoom];
  std::snprintf(suffix, sizeof suffix, ".tessarune-%lu-%u", process, count);
  std::size_t at = 0;
  for (; at < output->folder; ++at) output->temporary[at] = output->name.text[at];
  // The suffix is ASCII, the same in every unit.
  for (const char* c = suffix; *c != '\0'; ++c) output->temporary[at++] = *c;
  output->temporary[at] = 0;
}

static void start_output(const Name& name, const KeptFiles& keep, std::uint64_t length,
                         OutputBuffer* buffer, Output* output) {
  output->name = name;
  output->folder = folder_length(name);
  output->keep = keep;
  output->file = kNoFile;
  output->nameless = false;
  output->temporary[0] = '\0';
  output->buffer = buffer;
  output->buffered = 0;
  output->length = length;
  output->appended = 0;
  output->failed = false;
  output->cancel = nullptr;
  output->id = FileId{};
  output->held = -1;
}

bool open_output(const Name& name, const KeptFiles& keep, std::uint64_t length,
                 Output* output) {
  start_output(name, keep, length, &output_buffer, output);
  if (!create_beside(output)) {
    print_with_name(kOpenError, output->name);
    return false;
  }
  return true;
}

bool open_output_ahead(const Name& name, const KeptFiles& keep, std::uint64_t length,
                       OutputBuffer* buffer, const std::atomic<bool>* cancel,
                       Output* output) {
  start_output(name, keep, length, buffer, output);
  output->cancel = cancel;
  return create_unseen(output);
}

static void write_buffered(Output* output) {
  if (!output->failed && !write_all(output->file, output->buffer->bytes, output->buffered)) {
    output->failed = true;
  }
  output->buffered = 0;
}

bool write_out_output(Output* output, bool replacing) {
  write_buffered(output);
  if (output->failed) return false;
  // Only before a replacing rename: a new output's bytes are left to go when the system
  // chooses, as a crop made at its turn leaves them.
  if (replacing) start_write_back(output->file);
  return true;
}

void append_output(Output* output, const unsigned char* bytes, std::uint64_t length) {
  if (length > output->length - output->appended) output->failed = true;
  if (output->cancel != nullptr && output->cancel->load(std::memory_order_relaxed)) {
    output->failed = true;
  }
  if (output->failed) return;
  output->appended += length;
  while (length > 0 && !output->failed) {
    const std::uint64_t room = kOutputBufferSize - output->buffered;
    const std::size_t part = static_cast<std::size_t>(length < room ? length : room);
    if (bytes != nullptr) {
      std::memcpy(output->buffer->bytes + output->buffered, bytes, part);
      bytes += part;
    } else {
      std::memset(output->buffer->bytes + output->buffered, 0, part);
    }
    output->buffered += part;
    length -= part;
    if (output->buffered == kOutputBufferSize) write_buffered(output);
  }
}

void append_rows(Output* output, const unsigned char* first, std::uint64_t stride,
                 std::uint64_t count, std::uint64_t row_bytes, std::uint64_t padding) {
  // Rows that fit both the buffer's room and the length still to come are copied in one
  // go, checked once for all of them: a small crop's row is a few hundred bytes, which
  // the checks of a call a row would cost as much as.
  const std::uint64_t out_row = row_bytes + padding;
  const bool cancelled =
      output->cancel != nullptr && output->cancel->load(std::memory_order_relaxed);
  if (!output->failed && !cancelled && out_row > 0 &&
      count <= (kOutputBufferSize - output->buffered) / out_row &&
      count <= (output->length - output->appended) / out_row) {
    unsigned char* to = output->buffer->bytes + output->buffered;
    const unsigned char* from = first;
    // Many rows have no padding (every 32-bit row; 8- and 24-bit ones whose width is a
    // multiple of 4), and a call that clears nothing costs as much as a short row's copy.
    for (std::uint64_t r = 0; r < count; ++r, from += stride, to += out_row) {
      std::memcpy(to, from, static_cast<std::size_t>(row_bytes));
      if (padding > 0) std::memset(to + row_bytes, 0, static_cast<std::size_t>(padding));
    }
    output->buffered += count * out_row;
    output->appended += count * out_row;
    if (output->buffered == kOutputBufferSize) write_buffered(output);
    return;
  }
  for (std::uint64_t r = 0; r < count; ++r) {
    append_output(output, first + r * stride, row_bytes);
    append_output(output, nullptr, padding);
  }
}

// What stands at the output's name now.
enum class AtName {
  kNothing,
  kReplaceable,
  kKept,  // a folder, a read-only file (Windows), or, by identity, a file the output
          // must keep, whatever it is called (a link, and on Windows a trailing dot or
          // blank, another letter case, a short name)
};

static AtName look_at_name(const Output& output) {
  FileId there{};
  switch (learn_name(output.name, &there)) {
    case Existing::kNothing: return AtName::kNothing;
    case Existing::kFolder:
    case Existing::kReadOnlyFile: return AtName::kKept;
    case Existing::kNotFolder: break;
  }
  for (int i = 0; i < output.keep.count; ++i) {
    if (same_file(there, output.keep.files[i])) return AtName::kKept;
  }
  return AtName::kReplaceable;
}

// Whether the last output placed found an older file at its name: a batch run again over
// its own outputs finds one at every name, a first run at none. Only the order of two
// steps follows from it, a look at the name first or a try to take it first, never what
// is done. Outputs are placed by one thread, list mode's driver (finish_output).
static bool older_found_last = false;

static Placing place_over_older(Output* output) {
  older_found_last = true;
  return place_over(output);
}

bool last_output_found_older() { return older_found_last; }

// Puts the written file in place: at once where nothing stands at the name, else over
// what stands there where that may be replaced.
static Placing place(Output* output) {
  // The name is looked at only when something stands there, or, for a nameless file,
  // which can be looked at before anything is tried, when the last output found
  // something: a new output costs nothing more, and one of a batch run again does not
  // first try to take a name that is taken. What is looked at is what the name leads
  // to, a link followed, a moment before the rename, which replaces the name itself: a
  // link to a kept file is refused though the rename would leave the file alone, and
  // what changes at the name in between is replaced unseen. The files that must never
  // be replaced, the picture and the list, are not moved by this run.
  if (older_found_last && output->nameless) {
    switch (look_at_name(*output)) {
      case AtName::kKept: return Placing::kFailed;
      case AtName::kReplaceable: return place_over_older(output);
      case AtName::kNothing: break;
    }
  }
  const Placing placing = place_if_free(output);
  if (placing != Placing::kTaken) {
    older_found_last = false;
    return placing;
  }
  if (look_at_name(*output) == AtName::kKept) return Placing::kFailed;
  return place_over_older(output);
}

bool finish_output(Output* output) {
  if (output->appended != output->length) output->failed = true;
  write_buffered(output);
  const Placing placing = output->failed ? Placing::kUnwritten : place(output);
  if (placing == Placing::kPlaced) return true;
  remove_beside(output);
  print_with_name(placing == Placing::kUnwritten ? kWriteError : kOpenError, output->name);
  return false;
}

void abandon_output(Output* output) { remove_beside(output); }

AheadPlacing place_ahead(Output* output, PlacingThread thread) {
  // One short of its length is a failed write, which finish_output reports at its turn.
  if (output->failed || output->appended != output->length) return AheadPlacing::kNotPlaced;
  switch (place_ahead_if_free(output, thread == PlacingThread::kSignalTaker)) {
    case Placing::kPlaced: return AheadPlacing::kPlaced;
    case Placing::kUnwritten: return AheadPlacing::kUnwritten;
    case Placing::kTaken:
    case Placing::kFailed: break;
  }
  return AheadPlacing::kNotPlaced;
}

void keep_placed_ahead(Output* output) {
  let_go_held_name(output, false);
  // It found nothing at its name, as a placing at its turn would have.
  older_found_last = false;
}

void unplace_ahead(Output* output) { let_go_held_name(output, true); }
