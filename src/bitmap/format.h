// Inside the engine only: where the BMP format keeps its fields, and the little-endian
// reads and writes of them. Shared by kind.cc (what a header says) and bitmap.cc (the
// load, the checks and the crop).
#ifndef TESSARUNE_BITMAP_FORMAT_H
#define TESSARUNE_BITMAP_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"

// Info-header sizes: the core header (OS/2 1.x), the classic one, the two Adobe ones
// with bit masks inside (52: red, green, blue; 56: and alpha), and versions 4 and 5.
constexpr std::uint32_t kCoreInfoSize = 12;
constexpr std::uint32_t kClassicInfoSize = 40;
constexpr std::uint32_t kV5InfoSize = 124;

// Fields of every header, by offset.
constexpr std::size_t kFileSizeOffset = 2;    // u32: bytes in the file
constexpr std::size_t kDataOffsetOffset = 10; // u32: where the pixel rows start
constexpr std::size_t kInfoSizeOffset = 14;   // u32: bytes in the info header
static_assert(kInfoSizeOffset == kFileHeaderSize, "the info header follows the file header");

// Fields of the core header.
constexpr std::size_t kCoreWidthOffset = 18;     // u16: pixels a row
constexpr std::size_t kCoreHeightOffset = 20;    // u16: rows, bottom-up
constexpr std::size_t kCorePlanesOffset = 22;    // u16: colour planes, 1
constexpr std::size_t kCoreBitCountOffset = 24;  // u16: bits a pixel

// Fields of the classic header, which the larger ones begin with.
constexpr std::size_t kWidthOffset = 18;             // s32: pixels a row
constexpr std::size_t kHeightOffset = 22;            // s32: rows; negative is top-down
constexpr std::size_t kPlanesOffset = 26;            // u16: colour planes, 1
constexpr std::size_t kBitCountOffset = 28;          // u16: bits a pixel
constexpr std::size_t kCompressionOffset = 30;       // u32: how the pixels are stored
constexpr std::size_t kImageSizeOffset = 34;         // u32: bytes of pixel rows
constexpr std::size_t kColoursUsedOffset = 46;       // u32: colour-table entries
constexpr std::size_t kImportantColoursOffset = 50;  // u32: colours needed to show it
static_assert(kImportantColoursOffset + 4 == kHeaderSize, "the classic header's last field");

// Fields of the version-5 header, counted from the start of the file.
constexpr std::size_t kColourSpaceOffset = kFileHeaderSize + 56;   // u32: its colour space
constexpr std::size_t kProfileDataOffset = kFileHeaderSize + 112;  // u32: where its profile
                                                                   // is, from offset 14
constexpr std::size_t kProfileSizeOffset = kFileHeaderSize + 116;  // u32: its bytes

// Compressions kept as they are: none, and bit fields (masks give each channel's bits),
// with or without an alpha mask.
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

inline std::uint32_t read_u16(const unsigned char* buffer, std::size_t offset) {
  return static_cast<std::uint32_t>(buffer[offset]) |
         static_cast<std::uint32_t>(buffer[offset + 1]) << 8;
}

inline std::uint32_t read_u32(const unsigned char* buffer, std::size_t offset) {
  return read_u16(buffer, offset) | read_u16(buffer, offset + 2) << 16;
}

inline void write_u16(unsigned char* buffer, std::size_t offset, std::uint32_t value) {
  buffer[offset] = static_cast<unsigned char>(value);
  buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
}

inline void write_u32(unsigned char* buffer, std::size_t offset, std::uint32_t value) {
  write_u16(buffer, offset, value);
  write_u16(buffer, offset + 2, value >> 16);
}

// Bytes of an output's headers, masks and colour table: the kept ones, or the classic
// header.
inline std::uint64_t output_header_bytes(const PictureKind& kind) {
  return kind.kept_bytes > 0 ? kind.kept_bytes : kHeaderSize;
}

// Fills kind's colour profile, which a version-5 header that an output keeps may name (an
// embedded profile, or a linked one's file name). REQUIRES: header holds the first
// kind->kept_bytes bytes of the file.
void find_profile(const unsigned char* header, PictureKind* kind);

#endif  // TESSARUNE_BITMAP_FORMAT_H
