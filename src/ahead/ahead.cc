// The look-ahead: peeks at the list, asks for the pictures it names, goes back.
#include "ahead/ahead.h"

#include "bitmap/bitmap.h"
#include "list/list.h"
#include "platform/platform.h"

// What is read of a picture's rows to tell whether they are in memory: a page.
constexpr std::size_t kRowsProbe = 4096;

static PictureAhead& picture_at(LookAhead* ahead, std::size_t i) {
  return ahead->pictures[(ahead->first + i) % kLookAhead];
}

enum class Seen {
  kInMemory,  // all it needs is in memory (or it will be refused at its turn)
  kAsked,     // its rows were not known to be in memory and have been asked for
  kNoHeader,  // its header is not known to be in memory yet
};

// Reads length bytes at position of file into buffer only where they are in memory:
// true when they all came. Where the system cannot tell, the mapped pages are looked at.
static bool read_if_in_memory(FileHandle file, std::uint64_t position, void* buffer,
                              std::size_t length) {
  std::size_t got = 0;
  switch (read_in_memory(file, position, buffer, length, &got)) {
    case Residence::kInMemory: return got == length;
    case Residence::kWouldWait: return false;
    case Residence::kCannotTell: break;
  }
  return memory_holds(file, position, length) == Residence::kInMemory &&
         read_at(file, position, buffer, length) == static_cast<std::int64_t>(length);
}

// Once the header of the picture open as file is in memory (this never waits for it),
// asks for the rows that cutting rect out of it will read; with probe, only when the
// first of them are not in memory already.
static Seen ask_for_rows(FileHandle file, const CropRect& rect, bool probe) {
  unsigned char header[kHeaderSize];
  if (!read_if_in_memory(file, 0, header, kHeaderSize)) return Seen::kNoHeader;
  // Only what the crop at its turn would read: nothing for a file it would refuse.
  PictureKind kind{};
  RowSpan span{};
  if (judge_header(header, kHeaderSize, &kind) != LoadResult::kOk ||
      find_row_span(kind, rect, &span) != FitResult::kOk || span.length == 0) {
    return Seen::kInMemory;
  }
  if (probe) {
    unsigned char first_rows[kRowsProbe];
    const std::size_t length = span.length < kRowsProbe ? span.length : kRowsProbe;
    if (read_if_in_memory(file, span.offset, first_rows, length)) return Seen::kInMemory;
  }
  expect_reads(file, span.offset, span.length);
  return Seen::kAsked;
}

// Asks for a picture seen ahead for the first time: its rows, or where its header is not
// in memory yet, the header, and the rows at a later call. Returns whether it was all in
// memory already.
static bool ask_first(PictureAhead* picture, const CropRect& rect) {
  picture->rows_unasked = false;
  const FileHandle file = open_if_regular(picture->name);
  if (file == kNoFile) return true;  // nothing to ask for: left to its turn
  const Seen seen = ask_for_rows(file, rect, true);
  if (seen == Seen::kNoHeader) {
    expect_reads(file, 0, kHeaderSize);
    picture->rows_unasked = true;
  }
  close_file(file);
  return seen == Seen::kInMemory;
}

static void ask_again(PictureAhead* picture, const CropRect& rect) {
  const FileHandle file = open_if_regular(picture->name);
  picture->rows_unasked = file != kNoFile && ask_for_rows(file, rect, false) == Seen::kNoHeader;
  close_file(file);
}

bool look_ahead(LookAhead* ahead, ListFile* list, const CropRect& rect) {
  if (!kSystemTakesReadHints || !list->facts.regular) return true;
  // First, and while stopped now and then, it looks at one picture beyond those it holds.
  std::size_t most = kLookAhead;
  if (!ahead->started) {
    ahead->started = true;
    most = 1;
  } else if (ahead->stopped) {
    if (++ahead->turns_stopped < kTurnsBetweenLooks) return true;
    ahead->turns_stopped = 0;
    most = 1;
  }
  std::uint64_t place = 0;
  if (!mark_place(*list, &place)) {
    ahead->stopped = true;
    return true;
  }
  while (ahead->count > 0 && picture_at(ahead, 0).list_end <= place) {
    ahead->first = (ahead->first + 1) % kLookAhead;
    --ahead->count;
  }
  if (!ahead->stopped) {
    for (std::size_t i = 0; i < ahead->count; ++i) {
      if (picture_at(ahead, i).rows_unasked) ask_again(&picture_at(ahead, i), rect);
    }
  }
  if (ahead->count == kLookAhead) return true;

  // Peeks at the entries after those already seen, then goes back.
  const std::uint64_t from = ahead->count > 0 ? picture_at(ahead, ahead->count - 1).list_end
                                              : place;
  std::size_t seen = 0;
  std::size_t in_memory = 0;
  if (from == place || return_to(list, from)) {
    char line[kLineBufferSize];
    while (ahead->count < kLookAhead && seen < most &&
           read_entry(list, line) == EntryKind::kName) {
      PictureAhead& picture = picture_at(ahead, ahead->count);
      if (!mark_place(*list, &picture.list_end)) break;
      LineText text = LineText::kEightBit;
      // A line too long to be a name is refused at its turn.
      if (!name_from_line(line, *list, &picture.name, &text)) continue;
      ++ahead->count;
      ++seen;
      if (ask_first(&picture, rect)) ++in_memory;
    }
  }
  // Pictures that are in memory before they are asked for are not worth asking for; one
  // that is not starts it again.
  if (seen > 0) ahead->stopped = in_memory == seen;
  return return_to(list, place);
}
