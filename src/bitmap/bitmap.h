// The crop engine: reads one BMP file's header, checks it, then reads only the rows a
// rectangle covers, with positioned reads, and writes them as a new BMP file. Pictures
// and outputs of any size the format can describe go through two fixed buffers owned
// here, one for the rows read and one for the output as it is built; file positions are
// 64-bit.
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
#include <cstdio>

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
// The fuzz build: buffers so small that small files take every way through them in
// pieces.
constexpr std::size_t kRowBufferSize = 61;
constexpr std::size_t kOutputBufferSize = 37;
#else
// Rows are read, and the output written, in pieces of at most these sizes. Measured
// against buffers that hold a whole 1080p picture, these were as fast or faster (what is
// read is copied on while it is still in the processor's cache) and touch a fraction of
// the memory: 64 x 64 out of a 4K picture needs 1.5 MiB in all, not 2.
constexpr std::size_t kRowBufferSize = 256 * 1024;
constexpr std::size_t kOutputBufferSize = 256 * 1024;
#endif

// One picture from its load to its close. Data only: the engine's steps read it, the
// caller owns it.
struct Picture {
  std::FILE* file;                     // open from load_bitmap to close_bitmap, or null
  unsigned char header[kHeaderSize];   // the file's first bytes
  std::uint64_t length;                // bytes in the file when it was loaded
  Name name;                           // its name, spelled as it opened
  FileId id;                           // what identifies the file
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

// Opens the file called name into *picture, reads its 54-byte header (the file header
// and the first 40 bytes of the info header), learns its length and what identifies it,
// then checks the header. picture->name is name as it opened (on Windows a byte name may
// open only as UTF-8: see open_input). Prints "ファイルリードエラー" and the name (it cannot
// be opened, read or positioned: a folder, a pipe), "BMPデータではありません" (not a
// bitmap) or "対応していないBMP形式です" (unsupported). On every result picture->file is
// the open file, or null when it could not be opened: the caller closes it with
// close_bitmap. Nothing an earlier picture left is ever used.
LoadResult load_bitmap(const Name& name, Picture* picture);

// Closes the picture's file, if it is open, and leaves the record with none.
void close_bitmap(Picture* picture);

// The width and height fields (offsets 18 and 22, signed) of a loaded picture.
std::int32_t input_width(const Picture& picture);
std::int32_t input_height(const Picture& picture);

// Checks that rect lies inside the picture, horizontally first, then vertically, then
// that the file holds every byte to copy, then that the output is at most 4,294,967,295
// bytes, what its header's size field can say. Prints "横がはみ出ます", "縦がはみ出ます",
// "画像データが不足しています" or "画像サイズが大きすぎます" on failure. Reads nothing but
// the record. REQUIRES: load_bitmap returned kOk for picture.
FitResult check_fit(const Picture& picture, const CropRect& rect);

// A picture asked for ahead of its turn, while earlier ones are cropped, so that the
// disk serves several at once. For speed only: nothing of it is printed, decided or
// written, and at its turn the picture is loaded anew by its name.
struct PictureAhead {
  ReadHint hint;
  bool rows_asked;  // whether there is nothing more to ask for
};

// Opens the file called name apart and asks the system for its header.
void ask_ahead(const Name& name, PictureAhead* ahead);

// Once the picture's header is in memory (this never waits for it), asks for the bytes
// of the rows that cropping rect out of it will read, if its header allows that crop.
void ask_rows_ahead(PictureAhead* ahead, const CropRect& rect);

// Closes what ask_ahead opened.
void forget_ahead(PictureAhead* ahead);

// Cuts rect out of the picture into the file called output: a 54-byte header and the
// rows of rect, bottom-up, each padded with zeros to row_stride(XS). Reads from the
// picture's file, at their positions, only the bytes the rows need, and builds the output
// in a fixed buffer that is written out each time it fills, so any size check_fit
// accepts goes through; the system is asked for all the rows' bytes at once before the
// first read. The output is built in a new file beside output's name and
// renamed onto it only once every read, write and the close succeeded, so an older file
// of that name stays whole until then, and after a failure no new file is left.
// Before anything is written, output is refused when it is a folder or the very file the
// picture is read from, or the list (list, when not null), by identity, not by spelling.
// Returns true when the output is in place. Prints "ファイルオープンエラー" and the output's
// name when it is refused or cannot be created or put in place, "ファイルリードエラー" and
// the picture's name when its file comes back shorter than it was (it shrank),
// "ファイルライトエラー" and the output's name when writing failed. The picture's file
// stays open for its caller to close.
// REQUIRES: check_fit(picture, rect) returned kOk.
bool crop_bitmap(const Picture& picture, const Name& output, const CropRect& rect,
                 const FileId* list);

#endif  // TESSARUNE_BITMAP_BITMAP_H
