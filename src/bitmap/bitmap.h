// The crop engine: reads one BMP file whole, checks it, cuts a rectangle out of it into
// a second buffer and writes that buffer as a new BMP file.
//
// A picture goes through load_bitmap, check_fit, crop_bitmap and write_bitmap in that
// order. Each step prints at most one message from messages.h (plus a name and a line
// feed where the message takes one) to standard output and returns its result; none of
// them ends the process. Both image buffers live for the whole run and are owned here.
#ifndef TESSARUNE_BITMAP_BITMAP_H
#define TESSARUNE_BITMAP_BITMAP_H

#include <cstdint>

// The rectangle to cut: X and Y are the column and row of its top-left pixel, counted
// from 0 at the picture's top-left corner; XS and YS its width and height in pixels.
// Every field is 0 or more.
struct CropRect {
  std::int32_t X;
  std::int32_t Y;
  std::int32_t XS;
  std::int32_t YS;
};

enum class LoadResult {
  kOk,
  kOpenFailed,   // the file could not be opened
  kReadFailed,   // it opened, but reading it failed (a folder, a device error)
  kNotBitmap,    // no "BM" signature, or shorter than the 54-byte header
  kUnsupported,  // a BMP, but not an uncompressed 24-bit one with a 40-byte or larger
                 // info header and its pixel data after that header
};

enum class FitResult {
  kOk,
  kTooWide,   // X + XS is more than the width
  kTooTall,   // Y + YS is more than the height
  kTooLarge,  // the rows lie past the end of the input buffer (the file may be longer
              // than it holds), or the output would not fit the output buffer
  kDataShort, // the rows lie past the end of a file that was read whole
};

// Bytes one stored row of a picture w pixels wide occupies: 3 bytes a pixel, rounded up
// to a multiple of 4. REQUIRES: 0 <= w < 2^32.
std::uint64_t row_stride(std::int64_t w);

// Bytes of the output file for rect: the 54-byte header and YS padded rows of XS pixels.
std::uint64_t output_length(const CropRect& rect);

// Reads the file called name into the input buffer with one block read and checks its
// header. Prints "ファイルリードエラー" and the name (open or read failed),
// "BMPデータではありません" (not a bitmap) or "対応していないBMP形式です" (unsupported).
// The file is closed before it returns, on every path. Only the bytes this call read
// count as the picture: nothing left from an earlier file is ever used.
LoadResult load_bitmap(const char* name);

// The width and height fields (offsets 18 and 22, signed) of the picture last loaded.
// REQUIRES: the last load_bitmap returned kOk.
std::int32_t input_width();
std::int32_t input_height();

// Checks that rect lies inside the picture last loaded, horizontally first, then
// vertically, then that every byte to copy was read and the output fits its buffer.
// Prints "横がはみ出ます", "縦がはみ出ます", "画像サイズが大きすぎます" or
// "画像データが不足しています" on failure. REQUIRES: the last load_bitmap returned kOk.
FitResult check_fit(const CropRect& rect);

// Builds the output file in the output buffer: a 54-byte header and the rows of rect,
// bottom-up, each padded with zeros to row_stride(XS). Every byte of the output buffer
// past output_length(rect) is zero afterwards. Prints nothing.
// REQUIRES: check_fit(rect) returned kOk for the picture last loaded.
void crop_bitmap(const CropRect& rect);

// The output buffer as crop_bitmap left it; output_length(rect) bytes of it are the file.
const unsigned char* output_bytes();

// Writes the first output_length(rect) bytes of the output buffer to the file called
// name (created or truncated) with one block write through a 3 MiB buffer. Returns true
// when the write, the flush and the close all succeeded. Prints "ファイルオープンエラー"
// and the name when it cannot be created; prints "ファイルライトエラー" and the name and
// removes the file when writing it failed, so no partial file is left behind.
// REQUIRES: crop_bitmap(rect) was the last crop.
bool write_bitmap(const char* name, const CropRect& rect);

#endif  // TESSARUNE_BITMAP_BITMAP_H
