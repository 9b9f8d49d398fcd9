#include "bitmap/bitmap.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "messages/messages.h"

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
// The output file as it is built, written out whenever it is full and at the end.
static unsigned char output_buffer[kOutputBufferSize];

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

static bool has_signature(const unsigned char* header, std::size_t length) {
  return length >= 2 && header[0] == 'B' && header[1] == 'M';
}

// The rows are moved three bytes a pixel wherever the data offset points, so anything
// but plain 24-bit pixels after a full info header would come out as garbage.
static bool is_supported(const unsigned char* header) {
  const std::uint32_t info_size = read_u32(header, kInfoSizeOffset);
  const std::uint64_t data_offset = read_u32(header, kDataOffsetOffset);
  return info_size >= kMinInfoSize &&
         read_u16(header, kBitCountOffset) == kSupportedBitCount &&
         read_u32(header, kCompressionOffset) == kNoCompression &&
         data_offset >= kFileHeaderSize + info_size;
}

std::uint64_t row_stride(std::int64_t w) {
  return (kBytesPerPixel * static_cast<std::uint64_t>(w) + 3) & ~std::uint64_t{3};
}

// Where in the file the rectangle's first stored row starts: its bottom row, picture
// row Y + YS - 1, is stored row H - Y - YS. REQUIRES: rect fits the header's picture.
static std::uint64_t rows_start(const unsigned char* header, const CropRect& rect) {
  const auto W = static_cast<std::int32_t>(read_u32(header, kWidthOffset));
  const auto H = static_cast<std::int32_t>(read_u32(header, kHeightOffset));
  const auto first_row = static_cast<std::uint64_t>(std::int64_t{H} - rect.Y - rect.YS);
  return read_u32(header, kDataOffsetOffset) + first_row * row_stride(W) +
         kBytesPerPixel * static_cast<std::uint64_t>(rect.X);
}

// Bytes from the start of the rectangle's first stored row to the end of its last.
// REQUIRES: rect fits the header's picture and has pixels.
static std::uint64_t rows_length(const unsigned char* header, const CropRect& rect) {
  const auto W = static_cast<std::int32_t>(read_u32(header, kWidthOffset));
  return (static_cast<std::uint64_t>(rect.YS) - 1) * row_stride(W) +
         kBytesPerPixel * static_cast<std::uint64_t>(rect.XS);
}

std::uint64_t output_length(const CropRect& rect) {
  return kHeaderSize + static_cast<std::uint64_t>(rect.YS) * row_stride(rect.XS);
}

LoadResult load_bitmap(const Name& name, Picture* picture) {
  *picture = Picture{};
  picture->name = name;
  picture->file = open_input(name, &picture->name.form);
  if (picture->file == nullptr) {
    print_with_name(kReadError, picture->name);
    return LoadResult::kOpenFailed;
  }
  // The length decides later which rows exist; a file that cannot be positioned (a pipe)
  // could not give them anyway. Reading the header of a folder fails here too.
  const std::int64_t got = read_at(picture->file, 0, picture->header, kHeaderSize);
  if (got < 0 || !find_length(picture->file, &picture->length) ||
      !identify_file(picture->file, &picture->id)) {
    print_with_name(kReadError, picture->name);
    return LoadResult::kReadFailed;
  }
  const auto header_length = static_cast<std::size_t>(got);
  if (!has_signature(picture->header, header_length) || header_length < kHeaderSize) {
    std::fputs(kNotBitmap, stdout);
    return LoadResult::kNotBitmap;
  }
  if (!is_supported(picture->header)) {
    std::fputs(kUnsupportedBitmap, stdout);
    return LoadResult::kUnsupported;
  }
  return LoadResult::kOk;
}

void close_bitmap(Picture* picture) {
  if (picture->file != nullptr) std::fclose(picture->file);
  picture->file = nullptr;
}

std::int32_t input_width(const Picture& picture) {
  return static_cast<std::int32_t>(read_u32(picture.header, kWidthOffset));
}

std::int32_t input_height(const Picture& picture) {
  return static_cast<std::int32_t>(read_u32(picture.header, kHeightOffset));
}

static FitResult refuse(const char* message, FitResult result) {
  std::fputs(message, stdout);
  return result;
}

FitResult check_fit(const Picture& picture, const CropRect& rect) {
  const std::int64_t W = input_width(picture);
  const std::int64_t H = input_height(picture);
  // A negative width or height (a top-down picture) fails here too, since X + XS and
  // Y + YS are never negative.
  if (static_cast<std::int64_t>(rect.X) + rect.XS > W) {
    return refuse(kTooWide, FitResult::kTooWide);
  }
  if (static_cast<std::int64_t>(rect.Y) + rect.YS > H) {
    return refuse(kTooTall, FitResult::kTooTall);
  }
  if (rect.XS > 0 && rect.YS > 0) {
    // The top row of the rectangle is the last stored row read; its end is the last
    // byte copied. Unsigned 64 bits hold it for any 32-bit W, H, X and Y:
    // (2^31 - 1) * row_stride(2^31 - 1) is below 2^64 with room for the rest.
    const std::uint64_t last_row = static_cast<std::uint64_t>(H - 1 - rect.Y);
    const std::uint64_t end = read_u32(picture.header, kDataOffsetOffset) +
                              last_row * row_stride(W) +
                              kBytesPerPixel * static_cast<std::uint64_t>(rect.X + rect.XS);
    if (end > picture.length) {
      return refuse(kDataShort, FitResult::kDataShort);
    }
  }
  if (output_length(rect) > kLargestOutput) {
    return refuse(kImageTooLarge, FitResult::kTooLarge);
  }
  return FitResult::kOk;
}

// The output while it is built: its file, the bytes of output_buffer not yet written,
// and whether every write so far succeeded.
struct Output {
  std::FILE* file;
  std::size_t filled;
  bool ok;
};

// Reads length bytes from position of the picture's file into the start of row_buffer.
// False when the file ends sooner (it shrank since it was loaded) or reading fails.
static bool read_rows(const Picture& picture, std::uint64_t position, std::size_t length) {
  const std::int64_t got = read_at(picture.file, position, row_buffer, length);
  return got == static_cast<std::int64_t>(length);
}

static void write_output(Output& out) {
  if (out.ok && !write_all(out.file, output_buffer, out.filled)) out.ok = false;
  out.filled = 0;
}

// Appends bytes (or, with bytes null, zeros) to the output, writing it out each time
// output_buffer fills.
static void emit(Output& out, const unsigned char* bytes, std::uint64_t length) {
  while (length > 0 && out.ok) {
    const std::uint64_t room = kOutputBufferSize - out.filled;
    const std::size_t part = static_cast<std::size_t>(length < room ? length : room);
    if (bytes != nullptr) {
      std::memcpy(output_buffer + out.filled, bytes, part);
      bytes += part;
    } else {
      std::memset(output_buffer + out.filled, 0, part);
    }
    out.filled += part;
    length -= part;
    if (out.filled == kOutputBufferSize) write_output(out);
  }
}

static void emit_header(Output& out, const Picture& picture, const CropRect& rect) {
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
  emit(out, header, kHeaderSize);
}

// Moves the rectangle's rows from the input to the output. Rows are stored bottom-up, in
// both files: the rectangle's bottom row, picture row Y + YS - 1, is stored row
// H - Y - YS of the input and becomes the output's first stored row, so both files are
// gone through forwards. False when the input could not be read.
static bool copy_rows(Output& out, const Picture& picture, const CropRect& rect) {
  if (rect.XS == 0 || rect.YS == 0) return true;
  const std::uint64_t in_stride = row_stride(input_width(picture));
  const std::uint64_t row_bytes = kBytesPerPixel * static_cast<std::uint64_t>(rect.XS);
  // Rows are padded to 4 bytes; the padding is zero.
  const std::uint64_t padding = row_stride(rect.XS) - row_bytes;
  std::uint64_t from = rows_start(picture.header, rect);
  // All the rows are asked for at once: each read after the first then finds its part
  // in memory instead of waiting for the disk again.
  expect_reads(picture.file, from, rows_length(picture.header, rect));

  // Rows whose parts fit the buffer together are read in one go, the bytes between
  // them included, unless those are many; a row wider than the buffer goes in pieces.
  const bool row_fits = row_bytes <= kRowBufferSize;
  std::uint64_t rows_per_read = 1;
  if (row_fits && in_stride - row_bytes <= kSeparateReadGap) {
    rows_per_read = (kRowBufferSize - row_bytes) / in_stride + 1;
  }
  const auto YS = static_cast<std::uint64_t>(rect.YS);
  for (std::uint64_t row = 0; row < YS && out.ok;) {
    const std::uint64_t rows = rows_per_read < YS - row ? rows_per_read : YS - row;
    if (row_fits) {
      const auto span = static_cast<std::size_t>((rows - 1) * in_stride + row_bytes);
      if (!read_rows(picture, from, span)) return false;
      for (std::uint64_t r = 0; r < rows; ++r) {
        emit(out, row_buffer + r * in_stride, row_bytes);
        emit(out, nullptr, padding);
      }
    } else {
      for (std::uint64_t done = 0; done < row_bytes && out.ok;) {
        const std::uint64_t left = row_bytes - done;
        const std::size_t piece = left < kRowBufferSize ? left : kRowBufferSize;
        if (!read_rows(picture, from + done, piece)) return false;
        emit(out, row_buffer, piece);
        done += piece;
      }
      emit(out, nullptr, padding);
    }
    from += rows * in_stride;
    row += rows;
  }
  return true;
}

void ask_ahead(const Name& name, PictureAhead* ahead) {
  ahead->rows_asked = !start_hint(name, kHeaderSize, &ahead->hint);
}

void ask_rows_ahead(PictureAhead* ahead, const CropRect& rect) {
  unsigned char header[kHeaderSize];
  if (ahead->rows_asked || !read_if_cached(ahead->hint, 0, header, kHeaderSize)) return;
  ahead->rows_asked = true;
  const std::int64_t W = static_cast<std::int32_t>(read_u32(header, kWidthOffset));
  const std::int64_t H = static_cast<std::int32_t>(read_u32(header, kHeightOffset));
  // Only what the crop at its turn would read: nothing for a file it would refuse.
  if (!has_signature(header, kHeaderSize) || !is_supported(header) || rect.XS == 0 ||
      rect.YS == 0 || std::int64_t{rect.X} + rect.XS > W || std::int64_t{rect.Y} + rect.YS > H) {
    return;
  }
  ask_for(ahead->hint, rows_start(header, rect), rows_length(header, rect));
}

void forget_ahead(PictureAhead* ahead) {
  end_hint(&ahead->hint);
  ahead->rows_asked = true;
}

static bool same_file(const FileId& a, const FileId& b) {
  return a.device == b.device && a.index == b.index;
}

// Whether output may be written: not a folder, and not, by identity, the file being read
// or the list, whatever it is called (a link, and on Windows a trailing dot or blank,
// another letter case, a short name).
static bool may_write(const Name& output, const Picture& picture, const FileId* list) {
  FileId there{};
  switch (look_up(output, &there)) {
    case Existing::kNothing: return true;
    case Existing::kFolder: return false;
    case Existing::kFile: break;
  }
  return !same_file(there, picture.id) && (list == nullptr || !same_file(there, *list));
}

bool crop_bitmap(const Picture& picture, const Name& output, const CropRect& rect,
                 const FileId* list) {
  OutputFile file;
  if (!may_write(output, picture, list) || !create_beside(output, &file)) {
    print_with_name(kOpenError, output);
    return false;
  }
  Output out{file.file, 0, true};
  emit_header(out, picture, rect);
  const bool read = copy_rows(out, picture, rect);
  write_output(out);
  // Its result counts too: a full disk may show only here.
  out.ok = close_output(&file) && out.ok;
  if (!read || !out.ok) {
    discard_output(&file);
    if (read) {
      print_with_name(kWriteError, output);
    } else {
      print_with_name(kReadError, picture.name);
    }
    return false;
  }
  if (!rename_into_place(&file, output)) {
    print_with_name(kOpenError, output);
    return false;
  }
  return true;
}
