#include "bitmap/bitmap.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"

namespace {

using fixture::name_of;

using namespace expected;
using fixture::Layout;
using fixture::make_bmp;
using fixture::TempDir;

// A picture record that closes its file when the test is done with it, as a driver does.
struct Held {
  Picture picture{};
  ~Held() { close_bitmap(&picture); }
};

struct Printed {
  LoadResult load;
  std::string out;
};

// Writes bytes to in.bmp in dir and loads it into *picture, keeping what the load printed.
Printed load_bytes(const TempDir& dir, const std::string& bytes, Picture* picture) {
  fixture::write_file(dir / "in.bmp", bytes);
  testing::internal::CaptureStdout();
  const LoadResult result = load_bitmap(name_of((dir / "in.bmp").string()), picture);
  return {result, testing::internal::GetCapturedStdout()};
}

struct FitPrinted {
  FitResult fit;
  std::string out;
};

FitPrinted fit(const Picture& picture, const CropRect& rect) {
  testing::internal::CaptureStdout();
  RowSpan span{};
  const FitResult result = check_fit(picture, rect, &span);
  return {result, testing::internal::GetCapturedStdout()};
}

struct Cropped {
  bool ok;
  std::string out;   // what it printed
  std::string file;  // in.bm afterwards, or "(none)"
};

// What a driver does with a loaded picture: checks the fit, opens the output, crops into
// it, and puts it in place or removes it. True when it is in place. With cold, crops as
// a worker does (copy_crop), reading rows found not in memory as *cold says.
bool crop_into(const Picture& picture, const std::string& out, const CropRect& rect,
               const ColdReads* cold) {
  static RowBuffer rows;
  RowSpan span{};
  if (check_fit(picture, rect, &span) != FitResult::kOk) return false;
  Output output;
  if (!open_output(name_of(out), KeptFiles{{picture.id}, 1}, output_length(picture.kind, rect),
                   &output)) {
    return false;
  }
  const bool read = cold == nullptr ? crop_bitmap(picture, rect, span, &output)
                                    : copy_crop(picture, rect, span, *cold, &rows, &output);
  if (!read) {
    abandon_output(&output);
    return false;
  }
  return finish_output(&output);
}

// Crops the picture, loaded from in.bmp of dir, into in.bm.
Cropped crop(const TempDir& dir, const Picture& picture, const CropRect& rect,
             const ColdReads* cold = nullptr) {
  const std::string out = (dir / "in.bm").string();
  testing::internal::CaptureStdout();
  const bool ok = crop_into(picture, out, rect, cold);
  const std::string printed = testing::internal::GetCapturedStdout();
  return {ok, printed, std::filesystem::exists(out) ? fixture::read_file(out) : "(none)"};
}

TEST(RowStride, PadsEachRowsBitsToFourBytes) {
  const struct {
    std::uint32_t bits;
    std::int64_t width;
    std::uint64_t stride;
  } cases[] = {
      {24, 0, 0}, {24, 1, 4}, {24, 2, 8}, {24, 3, 12}, {24, 4, 12}, {24, 5, 16},
      {24, 10, 32}, {24, 64, 192}, {24, 2147483647, 6442450944},
      {1, 1, 4}, {1, 32, 4}, {1, 33, 8}, {4, 8, 4}, {4, 9, 8}, {8, 5, 8},
      {16, 3, 8}, {32, 3, 12}, {32, 2147483647, 8589934588},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_stride(c.bits, c.width), c.stride) << c.bits << " bits, " << c.width;
  }
}

// A picture of a kind: bits a pixel, info-header size, compression, and a colour table.
std::string picture_of(std::uint16_t bits, std::uint32_t info_size = 40,
                       std::uint32_t compression = 0) {
  return make_bmp(fixture::layout_of(5, 3, bits, info_size, compression));
}

TEST(LoadBitmap, TakesEveryUncompressedKindAndRefusesTheRest) {
  TempDir dir;
  const std::string good = make_bmp(5, 3);
  auto with_u32 = [](std::string s, std::size_t at, std::uint32_t v) {
    fixture::put_u32(s, at, v);
    return s;
  };
  auto with_u16 = [](std::string s, std::size_t at, std::uint32_t v) {
    fixture::put_u16(s, at, v);
    return s;
  };
  Layout v5;
  v5.width = 5;
  v5.height = 3;
  v5.info_size = 124;
  const std::string pal8 = picture_of(8);
  const struct {
    const char* why;
    std::string bytes;
    LoadResult result;
  } cases[] = {
      {"a plain 24-bit picture", good, LoadResult::kOk},
      {"a 124-byte info header, pixels at 138", make_bmp(v5), LoadResult::kOk},
      {"the header alone", good.substr(0, 54), LoadResult::kOk},
      {"1 bit, a colour table of 2", picture_of(1), LoadResult::kOk},
      {"4 bits, a colour table of 16", picture_of(4), LoadResult::kOk},
      {"8 bits, a colour table of 256", pal8, LoadResult::kOk},
      {"8 bits, 12 colours used", with_u32(picture_of(8), 46, 12), LoadResult::kOk},
      {"16 bits", picture_of(16), LoadResult::kOk},
      {"16 bits, bit fields after a 40-byte header", picture_of(16, 40, 3), LoadResult::kOk},
      {"16 bits, alpha bit fields", picture_of(16, 40, 6), LoadResult::kOk},
      {"32 bits", picture_of(32), LoadResult::kOk},
      {"32 bits, bit fields in a 56-byte header", picture_of(32, 56, 3), LoadResult::kOk},
      {"32 bits, bit fields in a 108-byte header", picture_of(32, 108, 3), LoadResult::kOk},
      {"32 bits, a 52-byte header", picture_of(32, 52, 3), LoadResult::kOk},
      {"8 bits, the 12-byte core header", picture_of(8, 12), LoadResult::kOk},
      {"24 bits, the 12-byte core header", picture_of(24, 12), LoadResult::kOk},
      {"24 bits, planes 3", with_u16(good, 26, 3), LoadResult::kOk},
      {"top-down", with_u32(good, 22, static_cast<std::uint32_t>(-3)), LoadResult::kOk},
      {"an empty file", "", LoadResult::kNotBitmap},
      {"one byte", "B", LoadResult::kNotBitmap},
      {"lower-case signature", "bm" + good.substr(2), LoadResult::kNotBitmap},
      {"a PNG", "\x89PNG\r\n\x1a\n" + std::string(60, '\0'), LoadResult::kNotBitmap},
      {"the header cut at 53 bytes", good.substr(0, 53), LoadResult::kNotBitmap},
      {"a core header cut at 25 bytes", picture_of(8, 12).substr(0, 25), LoadResult::kNotBitmap},
      {"8 bits, the colour table cut", pal8.substr(0, 54 + 1023), LoadResult::kNotBitmap},
      {"2 bits a pixel", with_u16(pal8, 28, 2), LoadResult::kUnsupported},
      {"64 bits a pixel", with_u16(good, 28, 64), LoadResult::kUnsupported},
      {"RLE8 compression", with_u32(pal8, 30, 1), LoadResult::kUnsupported},
      {"RLE4 compression", with_u32(picture_of(4), 30, 2), LoadResult::kUnsupported},
      {"JPEG inside", with_u32(good, 30, 4), LoadResult::kUnsupported},
      {"PNG inside", with_u32(good, 30, 5), LoadResult::kUnsupported},
      {"bit fields at 24 bits", with_u32(good, 30, 3), LoadResult::kUnsupported},
      {"bit fields at 8 bits", with_u32(pal8, 30, 3), LoadResult::kUnsupported},
      {"16 bits in a core header", picture_of(16, 12), LoadResult::kUnsupported},
      {"8 bits, planes 2", with_u16(pal8, 26, 2), LoadResult::kUnsupported},
      {"8 bits, 257 colours used", with_u32(pal8, 46, 257), LoadResult::kUnsupported},
      {"4 bits, 17 colours used", with_u32(picture_of(4), 46, 17), LoadResult::kUnsupported},
      {"16 bits, 257 colours used", with_u32(picture_of(16), 46, 257),
       LoadResult::kUnsupported},
      {"a colour table past the pixels' start", with_u32(pal8, 10, 54 + 1020),
       LoadResult::kUnsupported},
      {"a height of -2^31", with_u32(good, 22, 0x80000000u), LoadResult::kUnsupported},
      {"an info header of 39 bytes", with_u32(good, 14, 39), LoadResult::kUnsupported},
      {"8 bits, an info header of 64 bytes (OS/2 2), all else in its place",
       picture_of(8, 64), LoadResult::kUnsupported},
      {"24 bits, an info header of 41 bytes: the classic header, as ever",
       with_u32(with_u32(good, 14, 41), 10, 55), LoadResult::kOk},
      {"pixels inside the info header", with_u32(good, 10, 53), LoadResult::kUnsupported},
      {"an info header of 4 GiB", with_u32(good, 14, 0xffffffff), LoadResult::kUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Held held;
    const Printed p = load_bytes(dir, c.bytes, &held.picture);
    EXPECT_EQ(p.load, c.result);
    EXPECT_EQ(p.out, c.result == LoadResult::kOk          ? ""
                     : c.result == LoadResult::kNotBitmap ? kNotBitmap
                                                          : kUnsupported);
    // The engine and the reference reader agree on what is cropped.
    EXPECT_EQ(p.load == LoadResult::kOk,
              fixture::reference_crop(c.bytes, 0, 0, 0, 0).has_value());
  }
}

TEST(LoadBitmap, ReportsAMissingFileAndAFolderAsReadErrors) {
  TempDir dir;
  const std::string missing = (dir / "missing.bmp").string();
  Held held;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_bitmap(name_of(missing), &held.picture), LoadResult::kOpenFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kReadError + missing + "\n");
  EXPECT_EQ(held.picture.file, kNoFile);

  const std::string folder = dir.path().string();
  testing::internal::CaptureStdout();
  const LoadResult result = load_bitmap(name_of(folder), &held.picture);
  EXPECT_TRUE(result == LoadResult::kReadFailed || result == LoadResult::kOpenFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kReadError + folder + "\n");
}

// A FIFO is refused at once as a pipe is, writer or not: its open never waits for a
// writer, and it has no positions to read at.
TEST(LoadBitmap, RefusesAFifoWithoutWaitingForItsWriter) {
  TempDir dir;
  const std::string fifo = (dir / "fifo.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Held held;
  testing::internal::CaptureStdout();
  const auto started = std::chrono::steady_clock::now();
  const LoadResult result = load_bitmap(name_of(fifo), &held.picture);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, LoadResult::kReadFailed);
  EXPECT_EQ(printed, kReadError + fifo + "\n");
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(CheckFit, TestsWidthThenHeight) {
  TempDir dir;
  const struct {
    std::int32_t width, height;
    CropRect rect;
    FitResult result;
    std::string printed;
  } cases[] = {
      {64, 48, {10, 20, 10, 5}, FitResult::kOk, ""},
      {64, 48, {54, 43, 10, 5}, FitResult::kOk, ""},  // ends at the corner
      {64, 48, {0, 0, 64, 48}, FitResult::kOk, ""},   // the whole picture
      {64, 48, {55, 0, 10, 5}, FitResult::kTooWide, kTooWide},
      {64, 48, {0, 44, 10, 5}, FitResult::kTooTall, kTooTall},
      {64, 48, {55, 44, 10, 5}, FitResult::kTooWide, kTooWide},  // width first
      {64, 48, {64, 48, 0, 0}, FitResult::kOk, ""},
      {64, 48, {10, 10, 0, 5}, FitResult::kOk, ""},
      {64, 48, {65, 0, 0, 1}, FitResult::kTooWide, kTooWide},
      {64, 48, {2147483647, 0, 2147483647, 1}, FitResult::kTooWide, kTooWide},
      {64, 48, {0, 2147483647, 1, 2147483647}, FitResult::kTooTall, kTooTall},
      {64, -48, {0, 0, 1, 1}, FitResult::kOk, ""},  // top-down: 48 rows
      {64, -48, {0, 0, 64, 48}, FitResult::kOk, ""},
      {64, -48, {0, 44, 10, 5}, FitResult::kTooTall, kTooTall},
      {64, -48, {60, 0, 5, 1}, FitResult::kTooWide, kTooWide},
      {-64, 48, {0, 0, 1, 1}, FitResult::kTooWide, kTooWide},
      {-64, 48, {0, 0, 0, 0}, FitResult::kTooWide, kTooWide},
  };
  const std::string picture = make_bmp(64, 48);
  for (const auto& c : cases) {
    std::string file = picture;
    fixture::put_u32(file, 18, static_cast<std::uint32_t>(c.width));
    fixture::put_u32(file, 22, static_cast<std::uint32_t>(c.height));
    Held held;
    ASSERT_EQ(load_bytes(dir, file, &held.picture).load, LoadResult::kOk);
    const FitPrinted f = fit(held.picture, c.rect);
    EXPECT_EQ(f.fit, c.result) << c.width << "x" << c.height << " at " << c.rect.X << ","
                               << c.rect.Y << " " << c.rect.XS << "x" << c.rect.YS;
    EXPECT_EQ(f.out, c.printed);
  }
}

std::string with_size(std::string bytes, std::int32_t width, std::int32_t height) {
  fixture::put_u32(bytes, 18, static_cast<std::uint32_t>(width));
  fixture::put_u32(bytes, 22, static_cast<std::uint32_t>(height));
  return bytes;
}

TEST(CheckFit, RefusesRowsPastTheEndOfTheFile) {
  TempDir dir;
  const std::string picture = make_bmp(64, 48);  // 9,270 bytes, the top row last
  const struct {
    const char* why;
    std::string bytes;
    CropRect rect;
    FitResult result;
    std::string printed;
  } cases[] = {
      {"the last byte missing, top row taken", picture.substr(0, picture.size() - 1),
       {0, 0, 64, 1}, FitResult::kDataShort, kDataShort},
      {"the last byte missing, one pixel less", picture.substr(0, picture.size() - 1),
       {0, 0, 63, 1}, FitResult::kOk, ""},
      {"the last byte missing, top row left out", picture.substr(0, picture.size() - 1),
       {0, 1, 64, 47}, FitResult::kOk, ""},
      {"a header claiming 1000 rows", with_size(picture, 64, 1000), {0, 0, 1, 1},
       FitResult::kDataShort, kDataShort},
      {"a header claiming 1000 rows, bottom row taken", with_size(picture, 64, 1000),
       {0, 999, 64, 1}, FitResult::kOk, ""},
      {"the largest size a header can claim", with_size(picture, 2147483647, 2147483647),
       {2147483646, 0, 1, 2147483647}, FitResult::kDataShort, kDataShort},
      {"pixels said to start past the end", [&picture] {
         std::string s = picture;
         fixture::put_u32(s, 10, 0xffffffff);
         return s;
       }(), {0, 47, 1, 1}, FitResult::kDataShort, kDataShort},
      {"nothing to copy needs no rows", with_size(picture, 64, 100000), {0, 0, 0, 100000},
       FitResult::kOk, ""},
      {"a picture larger than the buffers", make_bmp(1920, 1200), {0, 0, 1920, 1200},
       FitResult::kOk, ""},
  };
  for (const auto& c : cases) {
    Held held;
    ASSERT_EQ(load_bytes(dir, c.bytes, &held.picture).load, LoadResult::kOk) << c.why;
    const FitPrinted f = fit(held.picture, c.rect);
    EXPECT_EQ(f.fit, c.result) << c.why;
    EXPECT_EQ(f.out, c.printed) << c.why;
  }
}

TEST(CheckFit, RefusesAnOutputPastWhatItsHeaderCanSay) {
  TempDir dir;
  // One row of 1,431,655,747 pixels: 4,294,967,244 bytes with padding. Each width is
  // checked against a sparse file of exactly its row, so the rows are there.
  const struct {
    std::int32_t width;
    std::uint64_t output;
    FitResult result;
    std::string printed;
  } cases[] = {
      {1431655746, 54 + 4294967240ull, FitResult::kOk, ""},  // the largest output there is
      {1431655747, 54 + 4294967244ull, FitResult::kTooLarge, kTooLarge},
  };
  for (const auto& c : cases) {
    const CropRect rect{0, 0, c.width, 1};
    fixture::write_sparse(dir / "in.bmp", with_size(make_bmp(1, 1).substr(0, 54), c.width, 1),
                          54 + row_stride(24, c.width), {});
    Held held;
    ASSERT_EQ(load_bitmap(name_of((dir / "in.bmp").string()), &held.picture),
              LoadResult::kOk);
    ASSERT_EQ(output_length(held.picture.kind, rect), c.output);
    const FitPrinted f = fit(held.picture, rect);
    EXPECT_EQ(f.fit, c.result) << c.width;
    EXPECT_EQ(f.out, c.printed) << c.width;
  }
}

// One record loaded again and again, as a driver's loop does: each load judges only the
// file it opened, never the bytes or length an earlier, longer file left in the record.
TEST(CheckFit, NeverUsesWhatAnEarlierFileLeft) {
  TempDir dir;
  const std::string picture = make_bmp(64, 48);
  Held held;
  const struct {
    std::string bytes;
    LoadResult load;
    FitResult fit;  // of the whole picture, where it loads
  } files[] = {
      {picture, LoadResult::kOk, FitResult::kOk},
      {picture.substr(0, 100), LoadResult::kOk, FitResult::kDataShort},
      {picture, LoadResult::kOk, FitResult::kOk},
      {"B", LoadResult::kNotBitmap, FitResult::kOk},
      {picture.substr(0, 53), LoadResult::kNotBitmap, FitResult::kOk},
      {"", LoadResult::kNotBitmap, FitResult::kOk},
  };
  for (const auto& f : files) {
    ASSERT_EQ(load_bytes(dir, f.bytes, &held.picture).load, f.load) << f.bytes.size();
    if (f.load == LoadResult::kOk) {
      EXPECT_EQ(fit(held.picture, {0, 0, 64, 48}).fit, f.fit) << f.bytes.size();
    }
    close_bitmap(&held.picture);
  }
}

// As a driver goes through a list: every picture, refused at whatever step, is closed
// before the next is loaded, and nothing of it is used for the next.
TEST(Picture, EachIsClosedByItsCallerAndLeavesNothingForTheNext) {
  TempDir dir;
  std::string unsupported = make_bmp(64, 48);
  fixture::put_u16(unsupported, 28, 8);
  const std::size_t open_before = fixture::open_descriptors();
  const struct {
    const char* why;
    std::string bytes;
    LoadResult load;
    FitResult fit;
  } refused[] = {
      {"not a bitmap", "GIF89a" + std::string(100, '\0'), LoadResult::kNotBitmap, {}},
      {"unsupported", unsupported, LoadResult::kUnsupported, {}},
      {"too small for the rectangle", make_bmp(12, 12), LoadResult::kOk, FitResult::kTooWide},
      {"cut short", make_bmp(64, 48).substr(0, 300), LoadResult::kOk, FitResult::kDataShort},
  };
  const CropRect rect{10, 20, 10, 5};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    Picture picture;
    const Printed loaded = load_bytes(dir, r.bytes, &picture);
    EXPECT_EQ(loaded.load, r.load);
    if (loaded.load == LoadResult::kOk) {
      EXPECT_EQ(fit(picture, rect).fit, r.fit);
    }
    close_bitmap(&picture);
    EXPECT_EQ(picture.file, kNoFile);
    EXPECT_EQ(fixture::open_descriptors(), open_before);

    Picture next;
    ASSERT_EQ(load_bytes(dir, make_bmp(64, 48), &next).load, LoadResult::kOk);
    EXPECT_EQ(fit(next, rect).fit, FitResult::kOk);
    EXPECT_SAME_BYTES(crop(dir, next, rect).file, fixture::expected_crop(10, 20, 10, 5));
    close_bitmap(&next);
    EXPECT_EQ(fixture::open_descriptors(), open_before);
  }
}

TEST(LoadBitmap, IdentifiesTheFileWhateverItsName) {
  TempDir dir;
  fixture::write_file(dir / "a.bmp", make_bmp(5, 3));
  fixture::write_file(dir / "b.bmp", make_bmp(5, 3));
  std::filesystem::create_symlink("a.bmp", dir / "link.bmp");
  std::filesystem::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
  auto id_of = [&dir](const std::string& name) {
    Held held;
    EXPECT_EQ(load_bitmap(name_of((dir / name).string()), &held.picture), LoadResult::kOk);
    return held.picture.id;
  };
  const FileId a = id_of("a.bmp");
  for (const char* same : {"link.bmp", "hard.bmp", "./a.bmp"}) {
    const FileId id = id_of(same);
    EXPECT_TRUE(id.device == a.device && id.index == a.index) << same;
  }
  const FileId b = id_of("b.bmp");
  EXPECT_FALSE(b.device == a.device && b.index == a.index);
}

TEST(CropBitmap, MovesEveryRowBottomUpWithZeroPadding) {
  TempDir dir;
  const CropRect rects[] = {
      {10, 20, 10, 5},  // 30-byte rows padded to 32
      {0, 0, 5, 3},     // 15 bytes padded to 16
      {60, 44, 4, 4},   // 12 bytes, no padding
      {0, 0, 64, 48},   // all of it
      {63, 47, 1, 1},   // the bottom-right pixel
      {3, 4, 0, 5},     // no columns: the header alone
      {3, 4, 5, 0},     // no rows
  };
  const std::string picture = make_bmp(64, 48);
  for (const CropRect& r : rects) {
    Held held;
    ASSERT_EQ(load_bytes(dir, picture, &held.picture).load, LoadResult::kOk);
    const Cropped c = crop(dir, held.picture, r);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.out, "");
    EXPECT_SAME_BYTES(c.file, fixture::expected_crop(r.X, r.Y, r.XS, r.YS))
        << r.X << "," << r.Y << " " << r.XS << "x" << r.YS;
  }
  PictureKind kind{};
  kind.bits = 24;
  EXPECT_EQ(output_length(kind, {10, 20, 10, 5}), 214u);
}

// A 24-bit picture without bit fields is written with the plain 54-byte header whatever
// its info header's size: what follows the header's first 40 bytes (V4 and V5 fields, a
// colour profile) and a colour table are dropped, planes made 1, and the rows taken from
// the data offset.
TEST(CropBitmap, TakesRowsFromTheDataOffsetAndWritesAPlainHeader) {
  TempDir dir;
  for (const std::uint32_t info_size : {40u, 41u, 52u, 60u, 64u, 100u, 108u, 124u, 1000u}) {
    for (const bool profile : {false, true}) {
      if (profile && info_size != 124) continue;
      SCOPED_TRACE(testing::Message() << "an info header of " << info_size << " bytes"
                                      << (profile ? ", an embedded profile" : ""));
      Layout layout;
      layout.width = 13;
      layout.height = 7;
      layout.info_size = info_size;
      layout.header_fill = 0xab;
      layout.gap = 16;  // a colour table a 24-bit file may carry
      layout.colours_used = 4;
      if (profile) layout.profile = std::string(40, '\x5a');
      std::string bytes = make_bmp(layout);
      fixture::put_u16(bytes, 26, 3);  // planes: readers refuse anything but 1
      Held held;
      ASSERT_EQ(load_bytes(dir, bytes, &held.picture).load, LoadResult::kOk);
      EXPECT_SAME_BYTES(crop(dir, held.picture, {2, 1, 9, 5}).file,
                        fixture::expected_crop(2, 1, 9, 5));
    }
  }
}

// Every kind keeps its kind and moves the stored bits of its rectangle, whatever the row
// order and wherever the rectangle starts within a byte: the output is what the reference
// reader (tests/bmp_builder.h), which goes a pixel at a time, says, byte for byte.
TEST(CropBitmap, MovesTheStoredBitsOfEveryKind) {
  TempDir dir;
  const struct {
    const char* why;
    std::uint16_t bits;
    std::uint32_t info_size;
    std::uint32_t compression;
  } kinds[] = {
      {"1 bit", 1, 40, 0},          {"4 bits", 4, 40, 0},
      {"8 bits", 8, 40, 0},         {"16 bits", 16, 40, 0},
      {"16 bits, 5-6-5", 16, 40, 3}, {"16 bits, alpha fields", 16, 40, 6},
      {"24 bits", 24, 40, 0},       {"32 bits", 32, 40, 0},
      {"32 bits, V4 fields", 32, 108, 3}, {"32 bits, 52-byte header", 32, 52, 3},
      {"8 bits, V5", 8, 124, 0},    {"1 bit, core header", 1, 12, 0},
      {"4 bits, core header", 4, 12, 0}, {"24 bits, core header", 24, 12, 0},
  };
  // Odd starts and widths, so that 1- and 4-bit rows shift and end inside a byte.
  const CropRect rects[] = {{0, 0, 37, 11}, {3, 2, 29, 7}, {1, 9, 1, 1}, {36, 10, 1, 1},
                            {7, 4, 0, 3}, {5, 1, 17, 0}};
  for (const auto& k : kinds) {
    for (const bool top_down : {false, true}) {
      if (top_down && k.info_size == 12) continue;  // the core header has no sign
      Layout l = fixture::layout_of(37, 11, k.bits, k.info_size, k.compression);
      l.top_down = top_down;
      l.padding = 0xa5;  // bits after a row's last pixel that must not be carried
      const std::string bytes = make_bmp(l);
      for (const CropRect& r : rects) {
        SCOPED_TRACE(std::string(k.why) + (top_down ? ", top-down" : "") + ", at " +
                     std::to_string(r.X) + "," + std::to_string(r.Y) + " " +
                     std::to_string(r.XS) + "x" + std::to_string(r.YS));
        Held held;
        ASSERT_EQ(load_bytes(dir, bytes, &held.picture).load, LoadResult::kOk);
        EXPECT_EQ(held.picture.kind.height, 11);
        const Cropped c = crop(dir, held.picture, r);
        const auto want = fixture::reference_crop(bytes, r.X, r.Y, r.XS, r.YS);
        ASSERT_TRUE(want.has_value());
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.file, *want);
      }
    }
  }
}

// A version-5 header that embeds a colour profile keeps it: copied after the output's
// pixels, its offset saying where.
TEST(CropBitmap, KeepsAnEmbeddedColourProfile) {
  TempDir dir;
  Layout l = fixture::layout_of(9, 5, 8, 124);
  l.profile = std::string(300, 'p') + "profile end";
  const std::string bytes = make_bmp(l);
  Held held;
  ASSERT_EQ(load_bytes(dir, bytes, &held.picture).load, LoadResult::kOk);
  const Cropped c = crop(dir, held.picture, {1, 1, 3, 2});
  ASSERT_TRUE(c.ok);
  EXPECT_SAME_BYTES(c.file, fixture::reference_crop(bytes, 1, 1, 3, 2));
  const std::uint64_t at = 14 + fixture::get_u32(c.file, 14 + 112);
  EXPECT_EQ(c.file.substr(at), l.profile);
  // A profile said to lie past the file's end: the data is short.
  std::string cut = bytes;
  fixture::put_u32(cut, 14 + 116, 1000);
  Held short_one;
  ASSERT_EQ(load_bytes(dir, cut, &short_one.picture).load, LoadResult::kOk);
  EXPECT_EQ(fit(short_one.picture, {1, 1, 3, 2}).fit, FitResult::kDataShort);
}

// Rows that start inside a byte are shifted several bytes a step, then byte by byte: every
// length of a row around those steps, each start within a byte, and rows whose part ends
// on the last byte read or one before it, against the reference reader.
TEST(CropBitmap, ShiftsRowsOfEveryLengthAroundItsSteps) {
  TempDir dir;
  for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}}) {
    Layout l = fixture::layout_of(333, 3, bits);
    l.padding = 0xa5;
    const std::string bytes = make_bmp(l);
    Held held;
    ASSERT_EQ(load_bytes(dir, bytes, &held.picture).load, LoadResult::kOk);
    const int per_byte = 8 / bits;
    for (int X = 1; X < per_byte + 1; ++X) {
      for (int XS = 1; XS <= 26 * per_byte && X + XS <= 333; ++XS) {
        SCOPED_TRACE(std::to_string(bits) + " bits, at " + std::to_string(X) + ", " +
                     std::to_string(XS) + " wide");
        const CropRect r{X, 1, XS, 2};
        const Cropped c = crop(dir, held.picture, r);
        ASSERT_TRUE(c.ok);
        ASSERT_TRUE(fixture::same_bytes("the crop", "the reference reader's", c.file,
                                        fixture::reference_crop(bytes, r.X, r.Y, r.XS, r.YS)));
      }
    }
  }
}

// A 1-bit row wider than the row buffer goes in pieces, and the shift carries a byte from
// each piece into the next.
TEST(CropBitmap, ShiftsAWideRowAcrossItsPieces) {
  TempDir dir;
  const Layout l =
      fixture::layout_of(3 * static_cast<std::int32_t>(kRowBufferSize) * 8 + 13, 2, 1);
  const std::string bytes = make_bmp(l);
  Held held;
  ASSERT_EQ(load_bytes(dir, bytes, &held.picture).load, LoadResult::kOk);
  for (const CropRect& r : {CropRect{5, 0, l.width - 6, 2}, CropRect{8, 1, l.width - 8, 1}}) {
    const Cropped c = crop(dir, held.picture, r);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.file == *fixture::reference_crop(bytes, r.X, r.Y, r.XS, r.YS)) << r.X;
  }
}

// Pictures and rectangles that do not fit the buffers in one read or one write, each
// checked against what the pattern says, byte for byte.
TEST(CropBitmap, GoesThroughTheBuffersInPieces) {
  TempDir dir;
  const std::string uhd = make_bmp(3840, 2160);
  // The widest rectangle one read takes, and rows of twice that: each read in pieces.
  constexpr std::int32_t kWidestRead = kRowBufferSize / 3;
  const std::string wide = make_bmp(2 * kWidestRead, 3);
  static_assert(kOutputBufferSize < 2400 * 1600 * 3, "the 4K rectangle takes many writes");
  const struct {
    const char* why;
    const std::string& picture;
    CropRect rect;
  } cases[] = {
      {"4K, the top rows", uhd, {1000, 0, 800, 600}},
      {"4K, 2400 x 1600: more rows than one read, more output than one write", uhd,
       {700, 300, 2400, 1600}},
      {"4K, all of it", uhd, {0, 0, 3840, 2160}},
      {"4K, a narrow column", uhd, {3839, 0, 1, 2160}},
      {"rows wider than a read, whole", wide, {0, 0, 2 * kWidestRead, 3}},
      {"the widest rectangle one read takes", wide, {7, 0, kWidestRead, 3}},
      {"one pixel wider, with padding", wide, {5, 1, kWidestRead + 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Held held;
    ASSERT_EQ(load_bytes(dir, c.picture, &held.picture).load, LoadResult::kOk);
    const Cropped out = crop(dir, held.picture, c.rect);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.out, "");
    // Compared whole; on a mismatch only the sizes and the first difference are shown.
    const std::string want = fixture::expected_crop(c.rect.X, c.rect.Y, c.rect.XS, c.rect.YS);
    ASSERT_EQ(out.file.size(), want.size());
    const auto diff = std::mismatch(want.begin(), want.end(), out.file.begin());
    EXPECT_TRUE(diff.first == want.end()) << "first difference at byte "
                                          << (diff.first - want.begin());
  }
}

// Rows that take many reads, in memory and read from the disk (where the file system lets
// a file leave memory), asked for all at once or read row by row: the same bytes each
// way, whichever rows the system holds when. The row-by-row reads start with the first
// row alone, then go on in groups where it was in memory: shifted 4-bit rows too.
TEST(CropBitmap, ReadsRowsFoundColdAsAskedWithTheSameBytes) {
  TempDir dir;
  Layout nibbles = fixture::layout_of(6001, 700, 4);
  nibbles.padding = 0x5a;
  const struct {
    const char* why;
    std::string picture;
    CropRect rect;
  } cases[] = {
      {"4K, 2400 x 1600", make_bmp(3840, 2160), {700, 300, 2400, 1600}},
      {"4K, a narrow column", make_bmp(3840, 2160), {3000, 5, 3, 2100}},
      {"4-bit, shifted", make_bmp(nibbles), {333, 7, 4001, 690}},
  };
  for (const auto& c : cases) {
    const std::string want =
        *fixture::reference_crop(c.picture, c.rect.X, c.rect.Y, c.rect.XS, c.rect.YS);
    for (const ColdReads cold : {ColdReads::kAskForAll, ColdReads::kRowByRow}) {
      for (const bool evicted : {false, true}) {
        SCOPED_TRACE(std::string(c.why) +
                     (cold == ColdReads::kRowByRow ? ", row by row" : ", asked for all") +
                     (evicted ? ", from the disk" : ""));
        fixture::write_file(dir / "in.bmp", c.picture);
        // Settled, where not evicted: no write-back then holds a page that the first read
        // would find busy, and take for cold.
        if (evicted) {
          fixture::evict(dir / "in.bmp");
        } else {
          fixture::settle(dir / "in.bmp");
        }
        // The last case's output, which may be this one's bytes, is no answer.
        std::filesystem::remove(dir / "in.bm");
        Held held;
        ASSERT_EQ(load_bitmap(name_of((dir / "in.bmp").string()), &held.picture), LoadResult::kOk);
        const Cropped out = crop(dir, held.picture, c.rect, &cold);
        EXPECT_TRUE(out.ok);
        EXPECT_TRUE(fixture::same_bytes("the crop", "the reference reader's", out.file, want));
      }
    }
  }
}

TEST(CropBitmap, WritesTheFileOrReportsWhyNot) {
  TempDir dir;
  const std::string picture = make_bmp(64, 48);
  const std::string in = (dir / "in.bmp").string();
  const std::string out = (dir / "in.bm").string();
  const CropRect rect{10, 20, 10, 5};

  Held older;
  ASSERT_EQ(load_bytes(dir, picture, &older.picture).load, LoadResult::kOk);
  fixture::write_file(out, std::string(500, 'x'));  // an older, longer output
  Cropped c = crop(dir, older.picture, rect);
  EXPECT_TRUE(c.ok);
  EXPECT_SAME_BYTES(c.file, fixture::expected_crop(10, 20, 10, 5));

  const std::string no_folder = (dir / "missing" / "a.bm").string();
  Held missing;
  ASSERT_EQ(load_bytes(dir, picture, &missing.picture).load, LoadResult::kOk);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(crop_into(missing.picture, no_folder, rect, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kOpenError + no_folder + "\n");

  // The input shrank since it was loaded: nothing new is left, and the older output
  // is whole.
  Held shrunk;
  ASSERT_EQ(load_bytes(dir, picture, &shrunk.picture).load, LoadResult::kOk);
  fixture::write_file(in, picture.substr(0, picture.size() - 1));
  c = crop(dir, shrunk.picture, {0, 0, 64, 48});
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, kReadError + in + "\n");
  EXPECT_SAME_BYTES(c.file, fixture::expected_crop(10, 20, 10, 5));
  std::filesystem::remove(out);
  c = crop(dir, shrunk.picture, {0, 0, 64, 48});
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.file, "(none)");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1) << "only in.bmp is left";
}

}  // namespace
