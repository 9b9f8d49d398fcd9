// The crop engine: reads one BMP file's header, checks it, then reads only the rows a
// rectangle covers and writes them as a new BMP file. Pictures and outputs of any size
// the format can describe go through fixed buffers; file positions are 64-bit.
//
// A picture goes through load_bitmap, check_fit and crop_bitmap in that order. Each step
// prints at most one message from messages.h (plus a name and a line feed where the
// message takes one) to standard output and returns its result; none of them ends the
// process. The header and both image buffers live for the whole run and are owned here.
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
  kReadFailed,   // it opened, but reading or positioning it failed (a folder, a pipe)
  kNotBitmap,    // no "BM" signature, or shorter than the 54-byte header
  kUnsupported,  // a BMP, but not an uncompressed 24-bit one with a 40-byte or larger
                 // info header and its pixel data after that header
};

enum class FitResult {
  kOk,
  kTooWide,   // X + XS is more than the width
  kTooTall,   // Y + YS is more than the height
  kDataShort, // the rows lie past the end of the file
  kTooLarge,  // the output would be larger than 4,294,967,295 bytes
};

// Bytes one stored row of a picture w pixels wide occupies: 3 bytes a pixel, rounded up
// to a multiple of 4. REQUIRES: 0 <= w < 2^32.
std::uint64_t row_stride(std::int64_t w);

// Bytes of the output file for rect: the 54-byte header and YS padded rows of XS pixels.
std::uint64_t output_length(const CropRect& rect);

// Opens the file called name, reads its 54-byte header (the file header and the first
// 40 bytes of the info header) and learns its length, then checks the header. Prints
// "ファイルリードエラー" and the name (it cannot be opened, read or positioned: a folder,
// a pipe), "BMPデータではありません" (not a bitmap) or "対応していないBMP形式です"
// (unsupported). On kOk the file stays open for check_fit and crop_bitmap, one of which
// closes it; on every other result it is closed before this returns, and so is a file an
// earlier load left open. Nothing an earlier file left is ever used: a failed load leaves no picture loaded.
LoadResult load_bitmap(const char* name);

// The width and height fields (offsets 18 and 22, signed) of the picture last loaded.
// REQUIRES: the last load_bitmap returned kOk.
std::int32_t input_width();
std::int32_t input_height();

// Checks that rect lies inside the picture last loaded, horizontally first, then
// vertically, then that the file holds every byte to copy, then that the output is at
// most 4,294,967,295 bytes, what its header's size field can say. Prints "横がはみ出ます",
// "縦がはみ出ます", "画像データが不足しています" or "画像サイズが大きすぎます" on failure,
// and then closes the picture's file: there is nothing to crop.
// REQUIRES: the last load_bitmap returned kOk.
FitResult check_fit(const CropRect& rect);

// Cuts rect out of the picture last loaded into the file called output (created or
// truncated): a 54-byte header and the rows of rect, bottom-up, each padded with zeros
// to row_stride(XS). Reads from the picture's file only the bytes the rows need, and
// builds the output in a fixed buffer that is written out each time it fills, so any size
// check_fit accepts goes through. Returns true when every read, write, the flush and the
// close succeeded. Prints "ファイルリードエラー" and input, the picture's name, when its
// file comes back shorter than it was (it shrank), "ファイルオープンエラー" and the
// output's name when that cannot be created, "ファイルライトエラー" and the output's name
// when writing failed; after a read or write failure the output is removed, so no partial
// file is left behind. Both files are closed before it returns.
// REQUIRES: check_fit(rect) returned kOk for the picture last loaded, from the file
// called input, and that picture has not been cropped yet.
bool crop_bitmap(const char* input, const char* output, const CropRect& rect);

#endif  // TESSARUNE_BITMAP_BITMAP_H
