// The crop engine's steps: the load, the fit check, and the copy of a rectangle's stored
// bits into an output of the input's kind.
#include "bitmap/bitmap.h"

#include <cstdio>
#include <cstring>

#include "bitmap/format.h"
#include "messages/messages.h"
#include "output/output.h"
#include "platform/platform.h"

// The largest output the header's 32-bit file-size field can describe.
constexpr std::uint64_t kLargestOutput = 0xffffffffu;

// Where the bytes a row leaves out between two rows' parts exceed this, each row's part
// is read on its own rather than reading the gap along with it: one more read costs less
// than moving that many bytes for nothing. The fuzz build's gap is as small as its
// buffers.
#if defined(TESSARUNE_SMALL_BUFFERS)
constexpr std::uint64_t kSeparateReadGap = 8;
#else
constexpr std::uint64_t kSeparateReadGap = 16 * 1024;
#endif

// The rows of the crop made at its turn.
static RowBuffer row_buffer;

RowBuffer* turn_rows() { return &row_buffer; }

LoadResult open_bitmap(const Name& name, Picture* picture) {
  return take_bitmap(open_input(name), name, picture);
}

LoadResult take_bitmap(FileHandle file, const Name& name, Picture* picture) {
  *picture = Picture{};
  picture->name = name;
  picture->file = file;
  if (picture->file == kNoFile) return LoadResult::kOpenFailed;
  // What the file is comes before any read of it: a device or a pipe may wait for a
  // reader's input (a serial port, the console) instead of answering.
  FileFacts facts{};
  std::int64_t got = -1;
  if (learn_file(picture->file, &facts)) {
    got = read_at(picture->file, 0, picture->header, kMostHeaderBytes);
  }
  // The length decides later which rows exist; a file that cannot be positioned (a pipe,
  // a FIFO) could not give them anyway. Reading the header of a folder fails here too.
  if (got < 0) return LoadResult::kReadFailed;
  picture->length = facts.length;
  picture->id = facts.id;
  picture->changed = facts.changed;
  picture->header_length = static_cast<std::size_t>(got);
  LoadResult judged = judge_header(picture->header, picture->header_length, &picture->kind);
  // A file that ends inside the headers, masks or colour table an output keeps.
  if (judged == LoadResult::kOk && picture->kind.kept_bytes > picture->header_length) {
    judged = LoadResult::kNotBitmap;
  }
  if (judged == LoadResult::kOk) find_profile(picture->header, &picture->kind);
  return judged;
}

LoadResult load_bitmap(const Name& name, Picture* picture) {
  const LoadResult result = open_bitmap(name, picture);
  switch (result) {
    case LoadResult::kOk: break;
    case LoadResult::kOpenFailed:
    case LoadResult::kReadFailed: print_with_name(kReadError, picture->name); break;
    case LoadResult::kNotBitmap: print_message(kNotBitmap); break;
    case LoadResult::kUnsupported: print_message(kUnsupportedBitmap); break;
  }
  return result;
}

void close_bitmap(Picture* picture) {
  close_file(picture->file);
  picture->file = kNoFile;
}

// The message each refusal prints.
static const char* fit_message(FitResult result) {
  switch (result) {
    case FitResult::kOk: return "";
    case FitResult::kTooWide: return kTooWide;
    case FitResult::kTooTall: return kTooTall;
    case FitResult::kDataShort: return kDataShort;
    case FitResult::kTooLarge: return kImageTooLarge;
  }
  return "";
}

FitResult judge_fit(const Picture& picture, const CropRect& rect, RowSpan* span) {
  const FitResult inside = find_row_span(picture.kind, rect, span);
  if (inside != FitResult::kOk) return inside;
  const PictureKind& kind = picture.kind;
  const bool rows_short = span->length > 0 && span->offset + span->length > picture.length;
  // Both are below 2^33: nothing wraps.
  const bool profile_short = kind.profile_at + kind.profile_size > picture.length;
  if (rows_short || profile_short) return FitResult::kDataShort;
  if (output_length(kind, rect) > kLargestOutput) return FitResult::kTooLarge;
  return FitResult::kOk;
}

FitResult check_fit(const Picture& picture, const CropRect& rect, RowSpan* span) {
  const FitResult result = judge_fit(picture, rect, span);
  print_message(fit_message(result));
  return result;
}

// The rows being read for one crop: where they lie, how they are read where they are
// not in memory, and whether the system has been looked at yet.
struct RowReader {
  const Picture& picture;
  RowSpan span;
  ColdReads cold_reads;
  bool asked;
  bool cold;              // the first read found them not all in memory
  unsigned char* buffer;  // kRowBufferSize bytes
};

// Reads length bytes from position of the picture's file into the start of the buffer.
// Where the rows take more than one read, the first takes only what is in memory: where
// that is all of it, the rows are most likely all there and the system is asked nothing;
// where it is not, the rows are cold, and with kAskForAll the system is asked for the
// rest of them at once, so that each later read finds its part in memory instead of
// waiting for the disk again. False when the file ends sooner (it shrank since it was
// loaded) or reading fails.
static bool read_rows(RowReader& rows, std::uint64_t position, std::size_t length) {
  std::size_t got = 0;
  // Rows read in one go need no asking: the read itself asks for all of them.
  if (!rows.asked && length < rows.span.length) {
    rows.asked = true;
    const Residence residence =
        read_in_memory(rows.picture.file, position, rows.buffer, length, &got);
    if (got == length) return true;
    // Where the system cannot tell, nothing says that the rows are cold.
    rows.cold = residence != Residence::kCannotTell;
    if (rows.cold && rows.cold_reads == ColdReads::kAskForAll) {
      const std::uint64_t from = position + got;
      expect_reads(rows.picture.file, from, rows.span.offset + rows.span.length - from);
    }
  }
  const std::size_t left = length - got;
  return read_at(rows.picture.file, position + got, rows.buffer + got, left) ==
         static_cast<std::int64_t>(left);
}

static void append_header(Output* output, const Picture& picture, const CropRect& rect) {
  const PictureKind& kind = picture.kind;
  const std::uint64_t length = output_length(kind, rect);
  const std::uint64_t rows = static_cast<std::uint64_t>(rect.YS) * row_stride(kind.bits, rect.XS);
  const auto height = static_cast<std::uint32_t>(kind.top_down ? -rect.YS : rect.YS);
  unsigned char header[kMostHeaderBytes];
  const auto size = static_cast<std::size_t>(output_header_bytes(kind));
  std::memcpy(header, picture.header, size);
  write_u32(header, kFileSizeOffset, static_cast<std::uint32_t>(length));
  write_u32(header, kDataOffsetOffset, static_cast<std::uint32_t>(size));
  if (kind.kept_bytes == 0) {
    // The classic header, whatever the input's was.
    write_u32(header, kInfoSizeOffset, kClassicInfoSize);
    write_u32(header, kWidthOffset, static_cast<std::uint32_t>(rect.XS));
    write_u32(header, kHeightOffset, height);
    // The only value a BMP may hold; readers refuse a picture that says otherwise.
    write_u16(header, kPlanesOffset, 1);
    write_u32(header, kImageSizeOffset, static_cast<std::uint32_t>(rows));
    // A 24-bit output has no colour table, whatever the input's fields announced.
    write_u32(header, kColoursUsedOffset, 0);
    write_u32(header, kImportantColoursOffset, 0);
  } else if (kind.core) {
    write_u16(header, kCoreWidthOffset, static_cast<std::uint32_t>(rect.XS));
    write_u16(header, kCoreHeightOffset, static_cast<std::uint32_t>(rect.YS));
  } else {
    write_u32(header, kWidthOffset, static_cast<std::uint32_t>(rect.XS));
    write_u32(header, kHeightOffset, height);
    write_u32(header, kImageSizeOffset, static_cast<std::uint32_t>(rows));
    // The profile follows the pixels; its offset counts from the info header.
    if (kind.profile_size > 0) {
      write_u32(header, kProfileDataOffset,
                static_cast<std::uint32_t>(size + rows - kFileHeaderSize));
    }
  }
  append_output(output, header, size);
}

// Moves the bits of the first count bytes at part left by shift (1 to 7), in place, each
// byte taking the top bits of the one after it; the byte after the last of the read ones
// counts as zero. Eight bytes a step, as one word whose first byte is the highest, while
// the byte after them was read; then byte by byte. Each step reads its bytes before it
// writes them, and the next step starts at the byte it read last, unchanged.
static void shift_left(unsigned char* part, std::size_t read, std::size_t count,
                       unsigned shift) {
  std::size_t k = 0;
  for (; k + 8 < read && k + 8 <= count; k += 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | part[k + i];
    word = word << shift | part[k + 8] >> (8 - shift);
    for (int i = 7; i >= 0; --i) {
      part[k + i] = static_cast<unsigned char>(word);
      word >>= 8;
    }
  }
  for (; k < count; ++k) {
    const unsigned next = k + 1 < read ? part[k + 1] : 0;
    part[k] = static_cast<unsigned char>(part[k] << shift | next >> (8 - shift));
  }
}

// Moves the first out_bytes of one row's part, at part, into the output. With shift, the
// part's bits are first moved left by that many, so that the rectangle's first pixel
// starts the first byte. Bits past the rectangle's last pixel are cleared: a row's
// padding is zero bits.
static void append_row_part(Output* output, unsigned char* part, std::size_t read,
                            std::size_t out_bytes, unsigned shift, unsigned last_bits,
                            bool row_ends) {
  if (shift > 0) shift_left(part, read, out_bytes, shift);
  if (row_ends && last_bits > 0 && out_bytes > 0) {
    part[out_bytes - 1] &= static_cast<unsigned char>(0xff << (8 - last_bits));
  }
  append_output(output, part, out_bytes);
}

// Moves the rectangle's rows from the input to the output. The output keeps the input's
// row order, so the rectangle's first stored row in the input becomes the output's first,
// and both files are gone through forwards. False when the input could not be read.
static bool copy_rows(Output* output, RowReader& rows, const PictureKind& kind,
                      const CropRect& rect) {
  const RowSpan& span = rows.span;
  if (span.length == 0) return true;
  // Rows are padded to 4 bytes; the padding is zero.
  const std::uint64_t padding = row_stride(kind.bits, rect.XS) - span.out_bytes;
  const auto last_bits =
      static_cast<unsigned>(std::uint64_t{kind.bits} * static_cast<std::uint64_t>(rect.XS) % 8);
  // Rows whose parts fit the buffer together are read in one go, the bytes between
  // them included, unless those are many; a row wider than the buffer goes in pieces.
  const bool row_fits = span.row_bytes <= kRowBufferSize;
  std::uint64_t rows_per_read = 1;
  if (row_fits && span.stride - span.row_bytes <= kSeparateReadGap) {
    rows_per_read = (kRowBufferSize - span.row_bytes) / span.stride + 1;
  }
  const auto YS = static_cast<std::uint64_t>(rect.YS);
  const std::uint64_t rows_together = rows_per_read;
  // Where cold rows go row by row, the first read, which looks at what is in memory, is
  // of the first row alone: where that is not in memory, none of the rest is read in one
  // large piece.
  if (rows.cold_reads == ColdReads::kRowByRow && rows_per_read < YS) rows_per_read = 1;
  std::uint64_t from = span.offset;
  for (std::uint64_t row = 0; row < YS && !output->failed;) {
    const std::uint64_t count = rows_per_read < YS - row ? rows_per_read : YS - row;
    if (row_fits) {
      const auto length = static_cast<std::size_t>((count - 1) * span.stride + span.row_bytes);
      if (!read_rows(rows, from, length)) return false;
      if (span.shift == 0 && last_bits == 0) {
        // Whole bytes, as they stand: no row needs a bit moved or cleared.
        append_rows(output, rows.buffer, span.stride, count, span.out_bytes, padding);
      } else {
        for (std::uint64_t r = 0; r < count; ++r) {
          append_row_part(output, rows.buffer + r * span.stride,
                          static_cast<std::size_t>(span.row_bytes),
                          static_cast<std::size_t>(span.out_bytes), span.shift, last_bits,
                          true);
          append_output(output, nullptr, padding);
        }
      }
    } else {
      // Each piece makes the output bytes whose input bytes it holds whole: with a shift,
      // all but its last, which needs the next piece's first byte too.
      for (std::uint64_t made = 0; made < span.out_bytes && !output->failed;) {
        const std::uint64_t left = span.row_bytes - made;
        const std::size_t piece = left < kRowBufferSize ? left : kRowBufferSize;
        if (!read_rows(rows, from + made, piece)) return false;
        const bool row_ends = piece == left;
        const std::uint64_t make =
            row_ends ? span.out_bytes - made : piece - (span.shift > 0 ? 1 : 0);
        append_row_part(output, rows.buffer, piece, static_cast<std::size_t>(make),
                        span.shift, last_bits, row_ends);
        made += make;
      }
      append_output(output, nullptr, padding);
    }
    from += count * span.stride;
    row += count;
    rows_per_read = rows.cold && rows.cold_reads == ColdReads::kRowByRow ? 1 : rows_together;
  }
  return true;
}

// Copies the colour profile that the output keeps, after its pixels. False when the
// file comes back shorter than it was.
static bool copy_profile(Output* output, const PictureKind& kind, FileHandle file,
                         unsigned char* buffer) {
  for (std::uint64_t done = 0; done < kind.profile_size && !output->failed;) {
    const std::uint64_t left = kind.profile_size - done;
    const std::size_t piece = left < kRowBufferSize ? left : kRowBufferSize;
    if (read_at(file, kind.profile_at + done, buffer, piece) != static_cast<std::int64_t>(piece)) {
      return false;
    }
    append_output(output, buffer, piece);
    done += piece;
  }
  return true;
}

bool copy_crop(const Picture& picture, const CropRect& rect, const RowSpan& span,
               ColdReads cold, RowBuffer* buffer, Output* output) {
  RowReader rows{picture, span, cold, false, false, buffer->bytes};
  append_header(output, picture, rect);
  return copy_rows(output, rows, picture.kind, rect) &&
         copy_profile(output, picture.kind, picture.file, buffer->bytes);
}

bool crop_bitmap(const Picture& picture, const CropRect& rect, const RowSpan& span,
                 Output* output) {
  if (copy_crop(picture, rect, span, ColdReads::kAskForAll, &row_buffer, output)) return true;
  print_with_name(kReadError, picture.name);
  return false;
}
