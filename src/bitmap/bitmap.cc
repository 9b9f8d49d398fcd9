// The crop engine: the BMP header, the rows a rectangle covers, and their copy.
#include "bitmap/bitmap.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "output/output.h"
#include "platform/platform.h"

// The file header: signature (2), file size (4), reserved (4), data offset (4).
constexpr std::uint64_t kFileHeaderSize = 2 + 4 + 4 + 4;
// The classic info header, the smallest this program reads and the one it writes.
constexpr std::uint32_t kMinInfoSize = 40;
static_assert(kHeaderSize == kFileHeaderSize + kMinInfoSize, "the header read and written");

// Header fields, little-endian, by offset.
constexpr std::size_t kFileSizeOffset = 2;           // u32: bytes in the file
constexpr std::size_t kDataOffsetOffset = 10;        // u32: where the pixel rows start
constexpr std::size_t kInfoSizeOffset = 14;          // u32: bytes in the info header
constexpr std::size_t kWidthOffset = 18;             // s32: pixels a row
constexpr std::size_t kHeightOffset = 22;            // s32: rows; negative is top-down
constexpr std::size_t kPlanesOffset = 26;            // u16: colour planes, always 1
constexpr std::size_t kBitCountOffset = 28;          // u16: bits a pixel
constexpr std::size_t kCompressionOffset = 30;       // u32: 0 is uncompressed
constexpr std::size_t kImageSizeOffset = 34;         // u32: bytes of pixel rows
constexpr std::size_t kColoursUsedOffset = 46;       // u32: colour-table entries
constexpr std::size_t kImportantColoursOffset = 50;  // u32: colours needed to show it
static_assert(kInfoSizeOffset == kFileHeaderSize, "the info header follows the file header");

constexpr std::uint32_t kSupportedBitCount = 24;
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint64_t kBytesPerPixel = 3;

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

// The rectangle's rows as read from the input: a group of rows, or a piece of one.
static unsigned char row_buffer[kRowBufferSize];

static std::uint32_t read_u16(const unsigned char* buffer, std::size_t offset) {
  return static_cast<std::uint32_t>(buffer[offset]) |
         static_cast<std::uint32_t>(buffer[offset + 1]) << 8;
}

static std::uint32_t read_u32(const unsigned char* buffer, std::size_t offset) {
  return read_u16(buffer, offset) | read_u16(buffer, offset + 2) << 16;
}

static void write_u16(unsigned char* buffer, std::size_t offset, std::uint32_t value) {
  buffer[offset] = static_cast<unsigned char>(value);
  buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
}

static void write_u32(unsigned char* buffer, std::size_t offset, std::uint32_t value) {
  write_u16(buffer, offset, value);
  write_u16(buffer, offset + 2, value >> 16);
}

std::uint64_t row_stride(std::int64_t w) {
  return (kBytesPerPixel * static_cast<std::uint64_t>(w) + 3) & ~std::uint64_t{3};
}

std::uint64_t output_length(const CropRect& rect) {
  return kHeaderSize + static_cast<std::uint64_t>(rect.YS) * row_stride(rect.XS);
}

PictureSize picture_size(const unsigned char (&header)[kHeaderSize]) {
  return {static_cast<std::int32_t>(read_u32(header, kWidthOffset)),
          static_cast<std::int32_t>(read_u32(header, kHeightOffset))};
}

LoadResult judge_header(const unsigned char (&header)[kHeaderSize], std::size_t length) {
  if (length < kHeaderSize || header[0] != 'B' || header[1] != 'M') {
    return LoadResult::kNotBitmap;
  }
  // The rows are moved three bytes a pixel wherever the data offset points, so anything
  // but plain 24-bit pixels after a full info header would come out as garbage.
  const std::uint32_t info_size = read_u32(header, kInfoSizeOffset);
  const std::uint64_t data_offset = read_u32(header, kDataOffsetOffset);
  const bool supported = info_size >= kMinInfoSize &&
                         read_u16(header, kBitCountOffset) == kSupportedBitCount &&
                         read_u32(header, kCompressionOffset) == kNoCompression &&
                         data_offset >= kFileHeaderSize + info_size;
  return supported ? LoadResult::kOk : LoadResult::kUnsupported;
}

FitResult find_row_span(const unsigned char (&header)[kHeaderSize], const CropRect& rect,
                        RowSpan* span) {
  const PictureSize size = picture_size(header);
  // A negative width or height (a top-down picture) fails here too, since X + XS and
  // Y + YS are never negative.
  if (std::int64_t{rect.X} + rect.XS > size.width) return FitResult::kTooWide;
  if (std::int64_t{rect.Y} + rect.YS > size.height) return FitResult::kTooTall;
  span->stride = row_stride(size.width);
  // Rows are stored bottom-up: the rectangle's bottom row, picture row Y + YS - 1, is
  // stored row H - Y - YS, the first one read. Unsigned 64 bits hold every position for
  // any 32-bit W, H, X and Y: (2^31 - 1) * row_stride(2^31 - 1) is below 2^64 with room
  // for the rest.
  const auto first_row = static_cast<std::uint64_t>(std::int64_t{size.height} - rect.Y - rect.YS);
  span->first = read_u32(header, kDataOffsetOffset) + first_row * span->stride +
                kBytesPerPixel * static_cast<std::uint64_t>(rect.X);
  span->length = 0;
  if (rect.XS > 0 && rect.YS > 0) {
    span->length = (static_cast<std::uint64_t>(rect.YS) - 1) * span->stride +
                   kBytesPerPixel * static_cast<std::uint64_t>(rect.XS);
  }
  return FitResult::kOk;
}

LoadResult load_bitmap(const Name& name, Picture* picture) {
  *picture = Picture{};
  picture->name = name;
  picture->file = open_input(name, &picture->name.form);
  if (picture->file == kNoFile) {
    print_with_name(kReadError, picture->name);
    return LoadResult::kOpenFailed;
  }
  // What the file is comes before any read of it: a device or a pipe may wait for a
  // reader's input (a serial port, the console) instead of answering.
  FileFacts facts{};
  std::int64_t got = -1;
  if (learn_file(picture->file, &facts)) {
    got = read_at(picture->file, 0, picture->header, kHeaderSize);
  }
  // The length decides later which rows exist; a file that cannot be positioned (a pipe,
  // a FIFO) could not give them anyway. Reading the header of a folder fails here too.
  if (got < 0) {
    print_with_name(kReadError, picture->name);
    return LoadResult::kReadFailed;
  }
  picture->length = facts.length;
  picture->id = facts.id;
  const LoadResult judged = judge_header(picture->header, static_cast<std::size_t>(got));
  if (judged == LoadResult::kNotBitmap) std::fputs(kNotBitmap, stdout);
  if (judged == LoadResult::kUnsupported) std::fputs(kUnsupportedBitmap, stdout);
  return judged;
}

void close_bitmap(Picture* picture) {
  close_file(picture->file);
  picture->file = kNoFile;
}

static FitResult refuse(const char* message, FitResult result) {
  std::fputs(message, stdout);
  return result;
}

FitResult check_fit(const Picture& picture, const CropRect& rect) {
  RowSpan span{};
  switch (find_row_span(picture.header, rect, &span)) {
    case FitResult::kOk: break;
    case FitResult::kTooWide: return refuse(kTooWide, FitResult::kTooWide);
    default: return refuse(kTooTall, FitResult::kTooTall);
  }
  if (span.first + span.length > picture.length && span.length > 0) {
    return refuse(kDataShort, FitResult::kDataShort);
  }
  if (output_length(rect) > kLargestOutput) {
    return refuse(kImageTooLarge, FitResult::kTooLarge);
  }
  return FitResult::kOk;
}

// The rows being read for one crop: where they lie, and whether the system has been
// asked for them yet.
struct RowReader {
  const Picture& picture;
  RowSpan span;
  bool asked;
};

// Reads length bytes from position of the picture's file into the start of row_buffer.
// The first read takes only what is in memory: where that is all of it, the rows are most
// likely all there and the system is asked nothing; where it is not, the system is asked
// for the rest of the rows at once, so that each later read finds its part in memory
// instead of waiting for the disk again. False when the file ends sooner (it shrank since
// it was loaded) or reading fails.
static bool read_rows(RowReader& rows, std::uint64_t position, std::size_t length) {
  std::size_t got = 0;
  if (!rows.asked) {
    rows.asked = true;
    const Residence residence =
        read_in_memory(rows.picture.file, position, row_buffer, length, &got);
    if (got == length) return true;
    // Where the system cannot tell, nothing says that asking would help.
    if (residence != Residence::kCannotTell) {
      const std::uint64_t from = position + got;
      expect_reads(rows.picture.file, from, rows.span.first + rows.span.length - from);
    }
  }
  const std::size_t left = length - got;
  return read_at(rows.picture.file, position + got, row_buffer + got, left) ==
         static_cast<std::int64_t>(left);
}

static void append_header(Output* output, const Picture& picture, const CropRect& rect) {
  const std::uint64_t length = output_length(rect);
  unsigned char header[kHeaderSize];
  std::memcpy(header, picture.header, kHeaderSize);
  write_u32(header, kFileSizeOffset, static_cast<std::uint32_t>(length));
  write_u32(header, kDataOffsetOffset, static_cast<std::uint32_t>(kHeaderSize));
  write_u32(header, kInfoSizeOffset, kMinInfoSize);
  write_u32(header, kWidthOffset, static_cast<std::uint32_t>(rect.XS));
  write_u32(header, kHeightOffset, static_cast<std::uint32_t>(rect.YS));
  // The only value a BMP may hold; readers refuse a picture that says otherwise.
  write_u16(header, kPlanesOffset, 1);
  write_u32(header, kImageSizeOffset, static_cast<std::uint32_t>(length - kHeaderSize));
  // A 24-bit output has no colour table, whatever the input's fields announced.
  write_u32(header, kColoursUsedOffset, 0);
  write_u32(header, kImportantColoursOffset, 0);
  append_output(output, header, kHeaderSize);
}

// Moves the rectangle's rows from the input to the output. Rows are stored bottom-up in
// both files, so the rectangle's first stored row in the input becomes the output's
// first, and both files are gone through forwards. False when the input could not be
// read.
static bool copy_rows(Output* output, RowReader& rows, const CropRect& rect) {
  if (rows.span.length == 0) return true;
  const std::uint64_t in_stride = rows.span.stride;
  const std::uint64_t row_bytes = kBytesPerPixel * static_cast<std::uint64_t>(rect.XS);
  // Rows are padded to 4 bytes; the padding is zero.
  const std::uint64_t padding = row_stride(rect.XS) - row_bytes;
  // Rows whose parts fit the buffer together are read in one go, the bytes between
  // them included, unless those are many; a row wider than the buffer goes in pieces.
  const bool row_fits = row_bytes <= kRowBufferSize;
  std::uint64_t rows_per_read = 1;
  if (row_fits && in_stride - row_bytes <= kSeparateReadGap) {
    rows_per_read = (kRowBufferSize - row_bytes) / in_stride + 1;
  }
  const auto YS = static_cast<std::uint64_t>(rect.YS);
  std::uint64_t from = rows.span.first;
  for (std::uint64_t row = 0; row < YS && !output->failed;) {
    const std::uint64_t count = rows_per_read < YS - row ? rows_per_read : YS - row;
    if (row_fits) {
      const auto span = static_cast<std::size_t>((count - 1) * in_stride + row_bytes);
      if (!read_rows(rows, from, span)) return false;
      for (std::uint64_t r = 0; r < count; ++r) {
        append_output(output, row_buffer + r * in_stride, row_bytes);
        append_output(output, nullptr, padding);
      }
    } else {
      for (std::uint64_t done = 0; done < row_bytes && !output->failed;) {
        const std::uint64_t left = row_bytes - done;
        const std::size_t piece = left < kRowBufferSize ? left : kRowBufferSize;
        if (!read_rows(rows, from + done, piece)) return false;
        append_output(output, row_buffer, piece);
        done += piece;
      }
      append_output(output, nullptr, padding);
    }
    from += count * in_stride;
    row += count;
  }
  return true;
}

bool crop_bitmap(const Picture& picture, const CropRect& rect, Output* output) {
  RowReader rows{picture, {}, false};
  find_row_span(picture.header, rect, &rows.span);
  append_header(output, picture, rect);
  if (!copy_rows(output, rows, rect)) {
    print_with_name(kReadError, picture.name);
    return false;
  }
  return true;
}
