// Runs the program on every picture of the BMP Suite, a corpus made outside this
// project: each file is either cropped, with the pixels an independent decoder
// (ImageMagick) reads in the same rectangle of the input, or refused with the message
// its table row names, and then no output file is left.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"
#include "run_program.h"

namespace {

using namespace expected;

enum class Outcome { kCropped, kNotBitmap, kUnsupported, kDataShort };

struct CorpusFile {
  const char* path;
  Outcome outcome;
  const char* why;
};

// Which files are cropped follows from the rules: 24 bits a pixel, no compression, an
// info header of 40 bytes or more, not top-down. Every other file is refused.
const CorpusFile kCorpus[] = {
    {"b/badbitcount.bmp", Outcome::kUnsupported, "30000 bits a pixel"},
    {"b/badbitssize.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/baddens1.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/baddens2.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/badfilesize.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/badheadersize.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/badpalettesize.bmp", Outcome::kUnsupported, "8 bits"},
    {"b/badplanes.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/badrle.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badrle4.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrle4bis.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrle4ter.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrlebis.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badrleter.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badwidth.bmp", Outcome::kUnsupported, "1 bit"},
    {"b/pal8badindex.bmp", Outcome::kUnsupported, "8 bits"},
    {"b/reallybig.bmp", Outcome::kDataShort, "24 bits, 3000000 x 2000000 claimed in 24 KB"},
    {"b/rgb16-880.bmp", Outcome::kUnsupported, "16 bits"},
    {"b/rletopdown.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/shortfile.bmp", Outcome::kUnsupported, "1 bit"},
    {"g/pal1.bmp", Outcome::kUnsupported, "1 bit"},
    {"g/pal1bg.bmp", Outcome::kUnsupported, "1 bit"},
    {"g/pal1wb.bmp", Outcome::kUnsupported, "1 bit"},
    {"g/pal4.bmp", Outcome::kUnsupported, "4 bits"},
    {"g/pal4gs.bmp", Outcome::kUnsupported, "4 bits"},
    {"g/pal4rle.bmp", Outcome::kUnsupported, "RLE4"},
    {"g/pal8-0.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8gs.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8nonsquare.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8os2.bmp", Outcome::kUnsupported, "OS/2 12-byte header"},
    {"g/pal8rle.bmp", Outcome::kUnsupported, "RLE8"},
    {"g/pal8topdown.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8v4.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8v5.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8w124.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8w125.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/pal8w126.bmp", Outcome::kUnsupported, "8 bits"},
    {"g/rgb16-565.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"g/rgb16-565pal.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"g/rgb16.bmp", Outcome::kUnsupported, "16 bits"},
    {"g/rgb16bfdef.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"g/rgb24.bmp", Outcome::kCropped, "the plain 24-bit picture"},
    {"g/rgb24pal.bmp", Outcome::kCropped, "24 bits after a colour table"},
    {"g/rgb32.bmp", Outcome::kUnsupported, "32 bits"},
    {"g/rgb32bf.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"g/rgb32bfdef.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/pal1huffmsb.bmp", Outcome::kUnsupported, "1 bit, Huffman"},
    {"q/pal1p1.bmp", Outcome::kUnsupported, "1 bit"},
    {"q/pal2.bmp", Outcome::kUnsupported, "2 bits"},
    {"q/pal2color.bmp", Outcome::kUnsupported, "2 bits"},
    {"q/pal4rlecut.bmp", Outcome::kUnsupported, "RLE4"},
    {"q/pal4rletrns.bmp", Outcome::kUnsupported, "RLE4"},
    {"q/pal8offs.bmp", Outcome::kUnsupported, "8 bits"},
    {"q/pal8os2-hs.bmp", Outcome::kUnsupported, "OS/2 12-byte header"},
    {"q/pal8os2-sz.bmp", Outcome::kUnsupported, "OS/2 12-byte header"},
    {"q/pal8os2sp.bmp", Outcome::kUnsupported, "OS/2 12-byte header"},
    {"q/pal8os2v2-16.bmp", Outcome::kUnsupported, "OS/2 16-byte header"},
    {"q/pal8os2v2-40sz.bmp", Outcome::kUnsupported, "8 bits"},
    {"q/pal8os2v2-sz.bmp", Outcome::kUnsupported, "8 bits"},
    {"q/pal8os2v2.bmp", Outcome::kUnsupported, "8 bits"},
    {"q/pal8oversizepal.bmp", Outcome::kUnsupported, "8 bits"},
    {"q/pal8rlecut.bmp", Outcome::kUnsupported, "RLE8"},
    {"q/pal8rletrns.bmp", Outcome::kUnsupported, "RLE8"},
    {"q/rgb16-231.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"q/rgb16-3103.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"q/rgb16faketrns.bmp", Outcome::kUnsupported, "16 bits"},
    {"q/rgb24jpeg.bmp", Outcome::kUnsupported, "JPEG inside"},
    {"q/rgb24largepal.bmp", Outcome::kCropped, "24 bits after a large colour table"},
    {"q/rgb24lprof.bmp", Outcome::kCropped, "24 bits, V5 header, linked profile"},
    {"q/rgb24png.bmp", Outcome::kUnsupported, "PNG inside"},
    {"q/rgb24prof.bmp", Outcome::kCropped, "24 bits, V5 header, embedded profile"},
    {"q/rgb24prof2.bmp", Outcome::kCropped, "24 bits, V5 header, embedded profile"},
    {"q/rgb24rle24.bmp", Outcome::kUnsupported, "OS/2 RLE24"},
    {"q/rgb32-111110.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgb32-7187.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgb32-xbgr.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgb32fakealpha.bmp", Outcome::kUnsupported, "32 bits"},
    {"q/rgb32h52.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba16-1924.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"q/rgba16-4444.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"q/rgba16-5551.bmp", Outcome::kUnsupported, "16 bits, bit fields"},
    {"q/rgba32-1.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba32-1010102.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba32-2.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba32-61754.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba32-81284.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba32abf.bmp", Outcome::kUnsupported, "32 bits, alpha bit fields"},
    {"q/rgba32h56.bmp", Outcome::kUnsupported, "32 bits, bit fields"},
    {"q/rgba64.bmp", Outcome::kUnsupported, "64 bits"},
    {"x/ba-bm.bmp", Outcome::kNotBitmap, "an OS/2 bitmap array, signature BA"},
};

// A rectangle inside every 127 x 64 picture of the suite, 7 pixels wide so that its
// rows need padding.
const std::vector<std::string> kRect = {"3", "5", "7", "4"};

const std::filesystem::path kCorpusDir = TESSARUNE_CORPUS_DIR;

// The rectangle's pixels as ImageMagick decodes them, 8-bit RGB, row by row from the top.
std::string decoded(const std::filesystem::path& folder, const std::string& file,
                    const std::string& crop) {
  std::vector<std::string> command = {TESSARUNE_CONVERT, file};
  if (!crop.empty()) command.insert(command.end(), {"-crop", crop, "+repage"});
  command.insert(command.end(), {"-depth", "8", "rgb:-"});
  const RunResult run = run_command(folder, command);
  EXPECT_EQ(run.status, 0) << "convert " << file;
  return run.out;
}

TEST(EndToEndCorpus, EveryFileIsCroppedExactlyOrRefused) {
  // Every file of the corpus has its row, and every row its file.
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpusDir)) {
    if (entry.path().extension() == ".bmp") {
      on_disk.insert(entry.path().lexically_relative(kCorpusDir).generic_string());
    }
  }
  std::set<std::string> listed;
  for (const CorpusFile& f : kCorpus) listed.insert(f.path);
  ASSERT_EQ(on_disk, listed);

  for (const CorpusFile& f : kCorpus) {
    SCOPED_TRACE(std::string(f.path) + ": " + f.why);
    fixture::TempDir dir;
    const std::string bytes = fixture::read_file(kCorpusDir / f.path);
    fixture::write_file(dir / "in.bmp", bytes);
    std::vector<std::string> args = {"-f", "in.bmp"};
    args.insert(args.end(), kRect.begin(), kRect.end());
    const RunResult run = run_program(dir.path(), args);

    std::string out = name_lines("in.bmp", "in.bm");
    const auto width = static_cast<std::int32_t>(fixture::get_u32(bytes, 18));
    const auto height = static_cast<std::int32_t>(fixture::get_u32(bytes, 22));
    const std::string sizes = size_lines(width, height, 7, 4);
    switch (f.outcome) {
      case Outcome::kCropped: out += sizes; break;
      case Outcome::kNotBitmap: out += kNotBitmap; break;
      case Outcome::kUnsupported: out += kUnsupported; break;
      case Outcome::kDataShort: out += sizes + kDataShort; break;
    }
    EXPECT_EQ(run.out, as_printed(out));
    const bool cropped = f.outcome == Outcome::kCropped;
    EXPECT_EQ(run.status, cropped ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(dir / "in.bm"), cropped);
    if (cropped) {
      const std::string want = decoded(dir.path(), "in.bmp", "7x4+3+5");
      EXPECT_EQ(want.size(), 7u * 4 * 3);
      EXPECT_EQ(decoded(dir.path(), "in.bm", ""), want);
    }
  }
}

// Screenshots of today's monitors, larger than the program's buffers, cropped in their top
// rows (stored last, the farthest into the file) and checked against the decoder.
TEST(EndToEndCorpus, LargePicturesAreCroppedInTheirTopRows) {
  const struct {
    std::int32_t width, height;
    int x, y, xs, ys;
  } cases[] = {
      {2560, 1440, 100, 0, 64, 64},
      {2560, 1440, 1700, 3, 857, 601},
      {3840, 2160, 3776, 0, 64, 64},
      {3840, 2160, 1000, 1, 2400, 1600},
  };
  for (const auto& c : cases) {
    const std::string rect = std::to_string(c.xs) + "x" + std::to_string(c.ys) + "+" +
                             std::to_string(c.x) + "+" + std::to_string(c.y);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + rect);
    fixture::TempDir dir;
    fixture::write_file(dir / "in.bmp", fixture::make_bmp(c.width, c.height));
    const RunResult run = run_program(dir.path(), {"-f", "in.bmp", std::to_string(c.x),
                                                   std::to_string(c.y), std::to_string(c.xs),
                                                   std::to_string(c.ys)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, as_printed(name_lines("in.bmp", "in.bm") +
                                  size_lines(c.width, c.height, c.xs, c.ys)));
    const std::string want = decoded(dir.path(), "in.bmp", rect);
    EXPECT_EQ(want.size(), 3u * c.xs * c.ys);
    // Compared as a flag: a mismatch of megabytes would drown the log.
    EXPECT_TRUE(decoded(dir.path(), "in.bm", "") == want);
  }
}

}  // namespace
