// What a BMP header says: which kind of picture it is, and where a rectangle's bits lie.
#include <cstdint>

#include "bitmap/bitmap.h"
#include "bitmap/format.h"

// The largest colour table kept, in entries: what 8 bits a pixel can index, and so all a
// table of 1, 4 and 8 bits may hold; a table of more is refused at any depth.
constexpr std::uint64_t kMostColours = 256;
static_assert(kMostHeaderBytes == kFileHeaderSize + kV5InfoSize + 4 * 4 + kMostColours * 4,
              "the largest headers, masks and colour table are read whole");

// Colour spaces of the version-5 header whose profile an output carries: one embedded
// in the file, and one linked by a file name stored in the file.
constexpr std::uint32_t kEmbeddedProfile = 0x4d424544;  // "MBED"
constexpr std::uint32_t kLinkedProfile = 0x4c494e4b;    // "LINK"

std::uint64_t row_stride(std::uint32_t bits, std::int64_t w) {
  return (bits * static_cast<std::uint64_t>(w) + 31) / 32 * 4;
}

std::uint64_t output_length(const PictureKind& kind, const CropRect& rect) {
  return output_header_bytes(kind) +
         static_cast<std::uint64_t>(rect.YS) * row_stride(kind.bits, rect.XS) +
         kind.profile_size;
}

PictureSize picture_size(const PictureKind& kind) {
  return {static_cast<std::int32_t>(kind.width), static_cast<std::int32_t>(kind.height)};
}

static bool is_depth(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Entries of the colour table that a header of info_size bytes with this depth and
// colours-used field announces, before the pixel data at data_offset; false for one that
// cannot be: more entries than the pixels can index (or than kMostColours), or a table
// that runs past the pixel data's start.
static bool count_colours(std::uint32_t bits, bool core, std::uint64_t colours_used,
                          std::uint64_t tables_start, std::uint64_t data_offset,
                          std::uint64_t* bytes) {
  const std::uint64_t entry = core ? 3 : 4;
  const std::uint64_t most = bits <= 8 ? std::uint64_t{1} << bits : kMostColours;
  std::uint64_t count = bits <= 8 && colours_used == 0 ? most : colours_used;
  // The core header has no count: its table is what lies before the pixels, at most
  // what its pixels can index.
  if (core && data_offset >= tables_start && (data_offset - tables_start) / entry < count) {
    count = (data_offset - tables_start) / entry;
  }
  if (count > most || count > kMostColours) return false;
  *bytes = count * entry;
  return tables_start + *bytes <= data_offset;
}

LoadResult judge_header(const unsigned char* header, std::size_t length, PictureKind* kind) {
  if (length < kFileHeaderSize + 4 || header[0] != 'B' || header[1] != 'M') {
    return LoadResult::kNotBitmap;
  }
  *kind = PictureKind{};
  const std::uint32_t info_size = read_u32(header, kInfoSizeOffset);
  kind->core = info_size == kCoreInfoSize;
  if (length < (kind->core ? kFileHeaderSize + kCoreInfoSize : kHeaderSize)) {
    return LoadResult::kNotBitmap;
  }
  kind->data_offset = read_u32(header, kDataOffsetOffset);
  std::uint32_t compression = kNoCompression;
  std::uint32_t planes = 0;
  std::uint64_t colours_used = 0;
  if (kind->core) {
    kind->width = read_u16(header, kCoreWidthOffset);
    kind->height = read_u16(header, kCoreHeightOffset);
    planes = read_u16(header, kCorePlanesOffset);
    kind->bits = read_u16(header, kCoreBitCountOffset);
  } else {
    if (info_size < kClassicInfoSize) return LoadResult::kUnsupported;
    kind->width = static_cast<std::int32_t>(read_u32(header, kWidthOffset));
    const auto height = static_cast<std::int32_t>(read_u32(header, kHeightOffset));
    // The one height with no positive counterpart.
    if (height == INT32_MIN) return LoadResult::kUnsupported;
    kind->top_down = height < 0;
    kind->height = kind->top_down ? -std::int64_t{height} : height;
    planes = read_u16(header, kPlanesOffset);
    kind->bits = read_u16(header, kBitCountOffset);
    compression = read_u32(header, kCompressionOffset);
    colours_used = read_u32(header, kColoursUsedOffset);
  }
  const bool bit_fields = compression == kBitFields || compression == kAlphaBitFields;
  const bool stored_as_is =
      compression == kNoCompression ||
      (bit_fields && (kind->bits == 16 || kind->bits == 32) && !kind->core);
  if (!is_depth(kind->bits) || !stored_as_is ||
      (kind->core && (kind->bits == 16 || kind->bits == 32))) {
    return LoadResult::kUnsupported;
  }
  const std::uint64_t headers_end = kFileHeaderSize + info_size;
  if (kind->data_offset < headers_end) return LoadResult::kUnsupported;
  // 24 bits without bit fields, the classic picture: written with the classic header,
  // whatever the input's (of any size from 40 bytes), its colour table dropped (24-bit
  // pixels index none) and its planes made 1, as ever.
  if (kind->bits == 24 && !kind->core && compression == kNoCompression) {
    return LoadResult::kOk;
  }
  // Every other kind keeps its info header, so it must be one whose fields are known.
  const bool known = kind->core || info_size == kClassicInfoSize || info_size == 52 ||
                     info_size == 56 || info_size == 108 || info_size == kV5InfoSize;
  if (!known) return LoadResult::kUnsupported;
  // A file of any other kind that says more than one plane is broken: readers refuse it,
  // and its header is kept as it is.
  if (planes != 1) return LoadResult::kUnsupported;

  // Three masks, or four with alpha, follow a 40-byte header; larger headers hold them.
  std::uint64_t masks = 0;
  if (info_size == kClassicInfoSize && bit_fields) {
    masks = compression == kAlphaBitFields ? 16 : 12;
  }
  std::uint64_t table = 0;
  if (!count_colours(kind->bits, kind->core, colours_used, headers_end + masks,
                     kind->data_offset, &table)) {
    return LoadResult::kUnsupported;
  }
  kind->kept_bytes = headers_end + masks + table;
  return LoadResult::kOk;
}

void find_profile(const unsigned char* header, PictureKind* kind) {
  kind->profile_at = 0;
  kind->profile_size = 0;
  if (kind->kept_bytes == 0 || read_u32(header, kInfoSizeOffset) != kV5InfoSize) return;
  const std::uint32_t space = read_u32(header, kColourSpaceOffset);
  if (space != kEmbeddedProfile && space != kLinkedProfile) return;
  kind->profile_at = kFileHeaderSize + std::uint64_t{read_u32(header, kProfileDataOffset)};
  kind->profile_size = read_u32(header, kProfileSizeOffset);
}

FitResult find_row_span(const PictureKind& kind, const CropRect& rect, RowSpan* span) {
  // A negative width (a broken header) fails here too, since X + XS is never negative.
  if (std::int64_t{rect.X} + rect.XS > kind.width) return FitResult::kTooWide;
  if (std::int64_t{rect.Y} + rect.YS > kind.height) return FitResult::kTooTall;
  span->stride = row_stride(kind.bits, kind.width);
  // Bottom-up rows store the rectangle's bottom row, picture row Y + YS - 1, as stored
  // row H - Y - YS, the first one read; top-down rows store picture row Y first. Unsigned
  // 64 bits hold every position for any 32-bit W, H, X and Y: (2^31 - 1) *
  // row_stride(32, 2^31 - 1) is below 2^64 with room for the rest.
  const std::int64_t first_row =
      kind.top_down ? rect.Y : kind.height - rect.Y - rect.YS;
  const std::uint64_t first_bit = std::uint64_t{kind.bits} * static_cast<std::uint64_t>(rect.X);
  const std::uint64_t end_bit = first_bit + std::uint64_t{kind.bits} * static_cast<std::uint64_t>(rect.XS);
  span->offset = kind.data_offset + static_cast<std::uint64_t>(first_row) * span->stride +
                first_bit / 8;
  span->row_bytes = (end_bit + 7) / 8 - first_bit / 8;
  span->out_bytes = (end_bit - first_bit + 7) / 8;
  span->shift = static_cast<unsigned>(first_bit % 8);
  span->length = 0;
  if (rect.XS > 0 && rect.YS > 0) {
    span->length = (static_cast<std::uint64_t>(rect.YS) - 1) * span->stride + span->row_bytes;
  }
  return FitResult::kOk;
}
