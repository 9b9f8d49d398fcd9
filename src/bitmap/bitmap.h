// The crop engine, the BMP format and nothing else: reads one BMP file's header, checks
// it, works out where the rows a rectangle covers lie, then reads only those, with
// positioned reads, and appends them as a new BMP file to an output (output.h), which
// the caller opens and finishes. Pictures of any size the format can describe go through
// one fixed buffer owned here; file positions are 64-bit.
//
// A picture is a record the caller holds: load_bitmap fills it and opens its file,
// check_fit and crop_bitmap read it, and the caller closes it with close_bitmap, on every
// path, whatever load_bitmap returned. Each step prints at most one message from
// messages.h (plus a name and a line feed where the message takes one) to standard output
// and returns its result; none of them ends the process.
#ifndef TESSARUNE_BITMAP_BITMAP_H
#define TESSARUNE_BITMAP_BITMAP_H

#include <cstddef>
#include <cstdint>
#include "output/output.h"
#include "platform/platform.h"

// The rectangle to cut: X and Y are the column and row of its top-left pixel, counted
// from 0 at the picture's top-left corner; XS and YS its width and height in pixels.
// Every field is 0 or more.
struct CropRect {
  std::int32_t X;
  std::int32_t Y;
  std::int32_t XS;
  std::int32_t YS;
};

// What is read of every input and written at the start of every output: the file header
// (signature 2, file size 4, reserved 4, data offset 4) and the classic 40-byte info
// header.
constexpr std::size_t kHeaderSize = 2 + 4 + 4 + 4 + 40;

#if defined(TESSARUNE_SMALL_BUFFERS)
// The fuzz build: a buffer so small that small files take every way through it in
// pieces.
constexpr std::size_t kRowBufferSize = 61;
#else
// Rows are read in pieces of at most this size. Measured against a buffer that holds a
// whole 1080p picture, this was as fast or faster (what is read is copied on while it is
// still in the processor's cache) and touches a fraction of the memory: 64 x 64 out of a
// 4K picture needs 1.5 MiB in all, not 2.
constexpr std::size_t kRowBufferSize = 256 * 1024;
#endif

// One picture from its load to its close. Data only: the engine's steps read it, the
// caller owns it.
struct Picture {
  FileHandle file;                    // open from load_bitmap to close_bitmap, or kNoFile
  unsigned char header[kHeaderSize];  // the file's first bytes
  std::uint64_t length;               // bytes in the file when it was loaded
  Name name;                          // its name, spelled as it opened
  FileId id;                          // what identifies the file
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

// The width and height fields of a header (offsets 18 and 22, signed).
struct PictureSize {
  std::int32_t width;
  std::int32_t height;
};
PictureSize picture_size(const unsigned char (&header)[kHeaderSize]);

// What the first length bytes of a file (at most kHeaderSize) say of it: kOk for a BMP
// this engine crops, kNotBitmap or kUnsupported. Prints nothing.
LoadResult judge_header(const unsigned char (&header)[kHeaderSize], std::size_t length);

// Where the bytes that a crop reads lie in the file: from first, the start of the
// rectangle's part of its bottom row, length bytes up to the end of its part of the top
// row; stride bytes from one stored row to the next. length is 0 for a rectangle with no
// pixels.
struct RowSpan {
  std::uint64_t first;
  std::uint64_t length;
  std::uint64_t stride;
};

// Whether rect lies inside the picture that header describes, horizontally first (kOk,
// kTooWide or kTooTall), and on kOk where the rows it covers lie, into *span. The one
// place that works out the crop's arithmetic: the fit check, the crop and the look-ahead
// all ask it. Prints nothing. REQUIRES: judge_header returned kOk for header.
FitResult find_row_span(const unsigned char (&header)[kHeaderSize], const CropRect& rect,
                        RowSpan* span);

// Opens the file called name into *picture without waiting for it, learns what it is
// (its length and what identifies it), and only where it is a file that can be read at
// positions reads its 54-byte header (the file header and the first 40 bytes of the info
// header), then checks the header. picture->name is name as it opened (on Windows a
// byte name may open only as UTF-8: see open_input). Prints "ファイルリードエラー" and
// the name (it cannot be opened, read or positioned: a folder, a pipe, a FIFO, on
// Windows a device such as a serial port or the console, which is never read),
// "BMPデータではありません" (not a bitmap) or "対応していないBMP形式です" (unsupported). On every result picture->file is
// the open file, or kNoFile when it could not be opened: the caller closes it with
// close_bitmap. Nothing an earlier picture left is ever used.
LoadResult load_bitmap(const Name& name, Picture* picture);

// Closes the picture's file, if it is open, and leaves the record with none.
void close_bitmap(Picture* picture);

// Checks that rect lies inside the picture, horizontally first, then vertically, then
// that the file holds every byte to copy, then that the output is at most 4,294,967,295
// bytes, what its header's size field can say. Prints "横がはみ出ます", "縦がはみ出ます",
// "画像データが不足しています" or "画像サイズが大きすぎます" on failure. Reads nothing but
// the record. REQUIRES: load_bitmap returned kOk for picture.
FitResult check_fit(const Picture& picture, const CropRect& rect);

// Cuts rect out of the picture into output: a 54-byte header and the rows of rect,
// bottom-up, each padded with zeros to row_stride(XS). Reads from the picture's file, at
// their positions, only the bytes the rows need; where the first of them are not in
// memory yet, the system is asked for all of them at once. Returns false, after printing
// "ファイルリードエラー" and the picture's name, when the file comes back shorter than it
// was (it shrank) or cannot be read; the caller then abandons the output. A failed write
// is the output's to report (finish_output). The picture's file stays open for its
// caller to close. REQUIRES: check_fit(picture, rect) returned kOk; output is open.
bool crop_bitmap(const Picture& picture, const CropRect& rect, Output* output);

#endif  // TESSARUNE_BITMAP_BITMAP_H
