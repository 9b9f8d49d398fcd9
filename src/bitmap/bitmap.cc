#include "bitmap/bitmap.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"

// The file header: signature (2), file size (4), reserved (4), data offset (4).
constexpr std::uint64_t kFileHeaderSize = 2 + 4 + 4 + 4;
// The classic info header, the smallest this program reads and the one it writes.
constexpr std::uint32_t kMinInfoSize = 40;
// The output always carries exactly these two headers.
constexpr std::uint64_t kHeaderSize = kFileHeaderSize + kMinInfoSize;

// Header fields, little-endian, by offset.
constexpr std::size_t kFileSizeOffset = 2;           // u32: bytes in the file
constexpr std::size_t kDataOffsetOffset = 10;        // u32: where the pixel rows start
constexpr std::size_t kInfoSizeOffset = 14;          // u32: bytes in the info header
constexpr std::size_t kWidthOffset = 18;             // s32: pixels a row
constexpr std::size_t kHeightOffset = 22;            // s32: rows; negative is top-down
constexpr std::size_t kBitCountOffset = 28;          // u16: bits a pixel
constexpr std::size_t kCompressionOffset = 30;       // u32: 0 is uncompressed
constexpr std::size_t kImageSizeOffset = 34;         // u32: bytes of pixel rows
constexpr std::size_t kColoursUsedOffset = 46;       // u32: colour-table entries
constexpr std::size_t kImportantColoursOffset = 50;  // u32: colours needed to show it
static_assert(kInfoSizeOffset == kFileHeaderSize, "the info header follows the file header");

constexpr std::uint32_t kSupportedBitCount = 24;
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint64_t kBytesPerPixel = 3;

// A 1920 x 1080 picture at 3 bytes a pixel with room to spare for its header.
constexpr std::size_t kImageBufferSize = 1920 * 1080 * 3 + 1024;
static_assert(kImageBufferSize >= 1920 * 1080 * 3 + kHeaderSize, "1080p must fit");

static unsigned char input_image[kImageBufferSize];
// Bytes the last load_bitmap read; nothing at or past this offset belongs to the picture.
static std::size_t input_length = 0;

static unsigned char output_image[kImageBufferSize];
// Bytes at the start of output_image that may be non-zero; all past it are zero.
static std::uint64_t output_used = 0;

// Every output stream's buffer, large enough that most outputs go out in one write.
constexpr std::size_t kStreamBufferSize = 3 * 1024 * 1024;
static char stream_buffer[kStreamBufferSize];

static std::uint32_t read_u16(const unsigned char* buffer, std::size_t offset) {
  return static_cast<std::uint32_t>(buffer[offset]) |
         static_cast<std::uint32_t>(buffer[offset + 1]) << 8;
}

static std::uint32_t read_u32(const unsigned char* buffer, std::size_t offset) {
  return read_u16(buffer, offset) | read_u16(buffer, offset + 2) << 16;
}

static void write_u32(unsigned char* buffer, std::size_t offset, std::uint32_t value) {
  buffer[offset] = static_cast<unsigned char>(value);
  buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
  buffer[offset + 2] = static_cast<unsigned char>(value >> 16);
  buffer[offset + 3] = static_cast<unsigned char>(value >> 24);
}

static bool has_signature() {
  return input_length >= 2 && input_image[0] == 'B' && input_image[1] == 'M';
}

// The rows are moved three bytes a pixel wherever the data offset points, so anything
// but plain 24-bit pixels after a full info header would come out as garbage.
static bool is_supported() {
  const std::uint32_t info_size = read_u32(input_image, kInfoSizeOffset);
  const std::uint64_t data_offset = read_u32(input_image, kDataOffsetOffset);
  return info_size >= kMinInfoSize &&
         read_u16(input_image, kBitCountOffset) == kSupportedBitCount &&
         read_u32(input_image, kCompressionOffset) == kNoCompression &&
         data_offset >= kFileHeaderSize + info_size;
}

static void write_header(const CropRect& rect) {
  const std::uint64_t length = output_length(rect);
  std::memcpy(output_image, input_image, kHeaderSize);
  write_u32(output_image, kFileSizeOffset, static_cast<std::uint32_t>(length));
  write_u32(output_image, kDataOffsetOffset, static_cast<std::uint32_t>(kHeaderSize));
  write_u32(output_image, kInfoSizeOffset, kMinInfoSize);
  write_u32(output_image, kWidthOffset, static_cast<std::uint32_t>(rect.XS));
  write_u32(output_image, kHeightOffset, static_cast<std::uint32_t>(rect.YS));
  write_u32(output_image, kImageSizeOffset, static_cast<std::uint32_t>(length - kHeaderSize));
  // A 24-bit output has no colour table, whatever the input's fields announced.
  write_u32(output_image, kColoursUsedOffset, 0);
  write_u32(output_image, kImportantColoursOffset, 0);
}

std::uint64_t row_stride(std::int64_t w) {
  return (kBytesPerPixel * static_cast<std::uint64_t>(w) + 3) & ~std::uint64_t{3};
}

std::uint64_t output_length(const CropRect& rect) {
  return kHeaderSize + static_cast<std::uint64_t>(rect.YS) * row_stride(rect.XS);
}

LoadResult load_bitmap(const char* name) {
  input_length = 0;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    print_with_name(kReadError, name);
    return LoadResult::kOpenFailed;
  }
  const std::size_t length = std::fread(input_image, 1, kImageBufferSize, file);
  const bool read_failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read_failed) {
    print_with_name(kReadError, name);
    return LoadResult::kReadFailed;
  }
  input_length = length;
  if (!has_signature() || input_length < kHeaderSize) {
    std::fputs(kNotBitmap, stdout);
    return LoadResult::kNotBitmap;
  }
  if (!is_supported()) {
    std::fputs(kUnsupportedBitmap, stdout);
    return LoadResult::kUnsupported;
  }
  return LoadResult::kOk;
}

std::int32_t input_width() {
  return static_cast<std::int32_t>(read_u32(input_image, kWidthOffset));
}

std::int32_t input_height() {
  return static_cast<std::int32_t>(read_u32(input_image, kHeightOffset));
}

FitResult check_fit(const CropRect& rect) {
  const std::int64_t W = input_width();
  const std::int64_t H = input_height();
  // A negative width or height (a top-down picture) fails here too, since X + XS and
  // Y + YS are never negative.
  if (static_cast<std::int64_t>(rect.X) + rect.XS > W) {
    std::fputs(kTooWide, stdout);
    return FitResult::kTooWide;
  }
  if (static_cast<std::int64_t>(rect.Y) + rect.YS > H) {
    std::fputs(kTooTall, stdout);
    return FitResult::kTooTall;
  }
  if (rect.XS > 0 && rect.YS > 0) {
    // The top row of the rectangle is the last stored row read; its end is the last
    // byte copied. Unsigned 64 bits hold it for any 32-bit W, H, X and Y:
    // (2^31 - 1) * row_stride(2^31 - 1) is below 2^64 with room for the rest.
    const std::uint64_t last_row = static_cast<std::uint64_t>(H - 1 - rect.Y);
    const std::uint64_t end = read_u32(input_image, kDataOffsetOffset) +
                              last_row * row_stride(W) +
                              kBytesPerPixel * static_cast<std::uint64_t>(rect.X + rect.XS);
    if (end > input_length) {
      // A file that filled the buffer was probably cut short by it, not damaged.
      const bool filled = input_length == kImageBufferSize;
      std::fputs(filled ? kImageTooLarge : kDataShort, stdout);
      return filled ? FitResult::kTooLarge : FitResult::kDataShort;
    }
  }
  if (output_length(rect) > kImageBufferSize) {
    std::fputs(kImageTooLarge, stdout);
    return FitResult::kTooLarge;
  }
  return FitResult::kOk;
}

void crop_bitmap(const CropRect& rect) {
  const std::uint64_t length = output_length(rect);
  if (rect.XS > 0 && rect.YS > 0) {
    const std::uint64_t in_stride = row_stride(input_width());
    const std::uint64_t out_stride = row_stride(rect.XS);
    const std::uint64_t row_bytes = kBytesPerPixel * static_cast<std::uint64_t>(rect.XS);
    // Rows are stored bottom-up: the rectangle's bottom row, picture row Y + YS - 1,
    // is stored row H - Y - YS, and it becomes the output's first stored row.
    const std::uint64_t first_row =
        static_cast<std::uint64_t>(input_height() - rect.Y - rect.YS);
    std::uint64_t from = read_u32(input_image, kDataOffsetOffset) + first_row * in_stride +
                         kBytesPerPixel * static_cast<std::uint64_t>(rect.X);
    std::uint64_t to = kHeaderSize;
    for (std::int32_t r = 0; r < rect.YS; ++r) {
      std::memcpy(output_image + to, input_image + from, row_bytes);
      // Rows are padded to 4 bytes; the padding is zero.
      std::memset(output_image + to + row_bytes, 0, out_stride - row_bytes);
      from += in_stride;
      to += out_stride;
    }
  }
  write_header(rect);
  // Everything past the file must be zero, as after a clear of the whole buffer; only
  // what an earlier, longer crop left there needs clearing.
  if (output_used > length) {
    std::memset(output_image + length, 0, output_used - length);
  }
  output_used = length;
}

const unsigned char* output_bytes() { return output_image; }

bool write_bitmap(const char* name, const CropRect& rect) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    print_with_name(kOpenError, name);
    return false;
  }
  std::setvbuf(file, stream_buffer, _IOFBF, kStreamBufferSize);
  const std::size_t length = static_cast<std::size_t>(output_length(rect));
  bool written = std::fwrite(output_image, 1, length, file) == length;
  written = std::fflush(file) == 0 && written;
  // Closed once, whatever happened before; its result counts too (a full disk may
  // show only here).
  written = std::fclose(file) == 0 && written;
  if (!written) {
    print_with_name(kWriteError, name);
    std::remove(name);
    return false;
  }
  return true;
}
