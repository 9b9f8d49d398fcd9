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
// and returns its result; none of them ends the process. Each has a quiet form
// (open_bitmap, judge_fit, copy_crop) that prints nothing and, for the copy, reads
// through a buffer its caller owns: a crop made ahead of its turn shows nothing, and
// several can run at once.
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

// The file header: signature (2), file size (4), reserved (4), data offset (4).
constexpr std::size_t kFileHeaderSize = 2 + 4 + 4 + 4;

// The classic header: the file header and a 40-byte info header. Every picture but one
// with the 12-byte core header has it whole; a 24-bit output is written with it.
constexpr std::size_t kHeaderSize = kFileHeaderSize + 40;

// The most of a file's start that a picture's kind takes, and so what is read of it: the
// file header, the largest info header (124 bytes), the bit masks that may follow a
// 40-byte one (4 of 4 bytes) and the largest colour table (256 entries of 4 bytes).
constexpr std::size_t kMostHeaderBytes = kFileHeaderSize + 124 + 4 * 4 + 256 * 4;

#if defined(TESSARUNE_SMALL_BUFFERS)
// The fuzz build: a buffer so small that small files take every way through it in
// pieces.
constexpr std::size_t kRowBufferSize = 61;
#else
// Rows are read in pieces of at most this size, which holds the 64 rows of a 1080p
// picture that a small crop spans, so that such a crop is a single read
// (docs/benchmark.md says how it was chosen).
constexpr std::size_t kRowBufferSize = 384 * 1024;
#endif

// Room for the rectangle's rows as they are read: a group of rows, or a piece of one;
// then a piece of a colour profile. One crop at a time uses one.
struct RowBuffer {
  unsigned char bytes[kRowBufferSize];
};

// What a picture's header says of its pixels and of what an output keeps of it.
struct PictureKind {
  std::int64_t width;          // pixels a row (negative in a broken header)
  std::int64_t height;         // rows, positive whatever order they are stored in
  bool top_down;               // whether the first stored row is the top one
  std::uint32_t bits;          // bits a pixel: 1, 4, 8, 16, 24 or 32
  bool core;                   // the 12-byte core header: 16-bit width and height
  std::uint64_t data_offset;   // where the pixel rows start
  std::uint64_t kept_bytes;    // the headers, bit masks and colour table an output copies,
                               // from the start of the file; 0 for a picture written
                               // with the classic header (24 bits, no bit fields)
  std::uint64_t profile_at;    // an embedded or linked colour profile an output keeps
  std::uint64_t profile_size;  // (124-byte header): where it lies, and its bytes; 0 if none
};

// One picture from its load to its close. Data only: the engine's steps read it, the
// caller owns it.
struct Picture {
  FileHandle file;                         // open from load_bitmap to close_bitmap
  unsigned char header[kMostHeaderBytes];  // the file's first bytes
  std::size_t header_length;               // how many of them the file holds
  PictureKind kind;                        // what the header says
  std::uint64_t length;                    // bytes in the file when it was loaded
  Name name;                               // its name, for the messages
  FileId id;                               // what identifies the file
  std::int64_t changed;                    // when it last changed (FileFacts::changed)
};

enum class LoadResult {
  kOk,
  kOpenFailed,   // the file could not be opened
  kReadFailed,   // it opened, but reading or positioning it failed (a folder, a pipe)
  kNotBitmap,    // no "BM" signature, or shorter than its headers (54 bytes, or 26
                 // with the core header), bit masks and colour table
  kUnsupported,  // a BMP of a kind that is not cropped: compressed (RLE, JPEG, PNG
                 // inside), an info header of another size, another bit depth, bit
                 // fields at 1 to 8 or 24 bits, planes other than 1, a colour table
                 // larger than 2^bits (or 256) entries or past the pixel data's start
};

enum class FitResult {
  kOk,
  kTooWide,   // X + XS is more than the width
  kTooTall,   // Y + YS is more than the height
  kDataShort, // the rows lie past the end of the file
  kTooLarge,  // the output would be larger than 4,294,967,295 bytes
};

// Bytes one stored row of a picture w pixels wide occupies at bits a pixel, rounded up
// to a multiple of 4. REQUIRES: 0 <= w < 2^32, bits <= 32.
std::uint64_t row_stride(std::uint32_t bits, std::int64_t w);

// Bytes of the output file for rect cut out of a picture of this kind: its headers, YS
// padded rows of XS pixels, and the colour profile it keeps.
std::uint64_t output_length(const PictureKind& kind, const CropRect& rect);

// The width and height a picture has, as the size lines print them: the height positive
// for a top-down picture.
struct PictureSize {
  std::int32_t width;
  std::int32_t height;
};
PictureSize picture_size(const PictureKind& kind);

// What the first length bytes of a file say of it: kOk for a BMP this engine crops, with
// *kind filled (all but the profile, which needs the whole info header), or kNotBitmap
// or kUnsupported. Reads at most the first kHeaderSize bytes. Prints nothing.
LoadResult judge_header(const unsigned char* header, std::size_t length, PictureKind* kind);

// Where the bytes that a crop reads lie in the file: from offset, the first byte of the
// rectangle's part of the first stored row it covers, length bytes up to the end of its
// part of the last; stride bytes from one stored row to the next, row_bytes of each row
// read, out_bytes of it written once shifted left by shift bits (1 and 4 bits a pixel,
// where the rectangle does not start on a byte). length is 0 for a rectangle with no
// pixels.
struct RowSpan {
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t stride;
  std::uint64_t row_bytes;
  std::uint64_t out_bytes;
  unsigned shift;
};

// Whether rect lies inside the picture, horizontally first (kOk, kTooWide or kTooTall),
// and on kOk where the rows it covers lie, into *span. The one place that works out the
// crop's arithmetic: the fit check, the crop and the look-ahead all ask it. Prints
// nothing. REQUIRES: judge_header returned kOk for kind.
FitResult find_row_span(const PictureKind& kind, const CropRect& rect, RowSpan* span);

// Opens the file called name into *picture without waiting for it, learns what it is
// (its length and what identifies it), and only where it is a file that can be read at
// positions reads its headers (up to kMostHeaderBytes), then checks them and fills
// picture->kind; picture->name is name, for the messages. Prints "ファイルリードエラー" and
// the name (it cannot be opened, read or positioned: a folder, a pipe, a FIFO, on
// Windows a device such as a serial port or the console, which is never read),
// "BMPデータではありません" (not a bitmap) or "対応していないBMP形式です" (unsupported). On every result picture->file is
// the open file, or kNoFile when it could not be opened: the caller closes it with
// close_bitmap. Nothing an earlier picture left is ever used.
LoadResult load_bitmap(const Name& name, Picture* picture);

// load_bitmap printing nothing: the result says what it would have printed.
LoadResult open_bitmap(const Name& name, Picture* picture);

// open_bitmap for a file the caller has opened already (file, called name), which the
// picture then holds: close_bitmap closes it.
LoadResult take_bitmap(FileHandle file, const Name& name, Picture* picture);

// Closes the picture's file, if it is open, and leaves the record with none.
void close_bitmap(Picture* picture);

// Checks that rect lies inside the picture, horizontally first, then vertically, then
// that the file holds every byte to copy (the rows, and a colour profile kept), then that
// the output is at most 4,294,967,295 bytes, what its header's size field can say. On kOk
// *span says where the rows lie (find_row_span), for crop_bitmap. Prints "横がはみ出ます",
// "縦がはみ出ます", "画像データが不足しています" or "画像サイズが大きすぎます" on failure.
// Reads nothing but the record. REQUIRES: load_bitmap returned kOk for picture.
FitResult check_fit(const Picture& picture, const CropRect& rect, RowSpan* span);

// check_fit printing nothing.
FitResult judge_fit(const Picture& picture, const CropRect& rect, RowSpan* span);

// Cuts rect out of the picture into output, as a picture of the input's kind: its
// headers, bit masks and colour table as they are but for the sizes and offsets (24 bits
// without bit fields: the classic 54-byte header), then the rectangle's stored bits row
// by row in the input's row order, each row padded with zero bits to row_stride, then a
// colour profile the input's 124-byte header names. Reads from the picture's file, at
// their positions, only the bytes the rows need; where the first of them are not in
// memory yet, the system is asked for all of them at once. Returns false, after printing
// "ファイルリードエラー" and the picture's name, when the file comes back shorter than it
// was (it shrank) or cannot be read; the caller then abandons the output. A failed write
// is the output's to report (finish_output). The picture's file stays open for its
// caller to close. REQUIRES: check_fit(picture, rect, &span) returned kOk; output is open.
bool crop_bitmap(const Picture& picture, const CropRect& rect, const RowSpan& span,
                 Output* output);

// How a crop's rows are read on where the first of them are found not in memory.
enum class ColdReads {
  // The system is asked for all the rest at once, and they are read in large pieces: a
  // crop read alone, or beside one other, keeps the disk busiest so.
  kAskForAll,
  // No hint, and each row's part read on its own, in order: where several crops are read
  // at once, the system's own read-ahead of each keeps the disk busier than large
  // requests that get in each other's way (docs/benchmark.md).
  kRowByRow,
};

// crop_bitmap printing nothing, reading through rows, and on as cold says where the
// rows are found not in memory.
bool copy_crop(const Picture& picture, const CropRect& rect, const RowSpan& span,
               ColdReads cold, RowBuffer* rows, Output* output);

// The buffer crop_bitmap reads through, for a copy_crop on the same thread between two
// crops of its own: a buffer in use since the run's first crop, whose pages are in
// memory already.
RowBuffer* turn_rows();

#endif  // TESSARUNE_BITMAP_BITMAP_H
