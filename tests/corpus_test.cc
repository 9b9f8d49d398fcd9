// Runs the program on every picture of the BMP Suite, a corpus made outside this
// project: each file is either cropped, with the stored bits the reference reader
// (bmp_builder.h) finds in the rectangle and, where an independent decoder (ImageMagick)
// reads the input, the pixels it reads there; or refused with the message its table row
// names, and then no output file is left. Which malformed or unusual files the decoder
// reads is its own choice, which its security updates change: it decides no verdict
// alone, but it must read the files any reader must, or the check would quietly vanish.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"
#include "run_program.h"

namespace {

using namespace expected;

enum class Outcome {
  kCropped,
  kNotBitmap,
  kUnsupported,
  kTooWide,
  kDataShort,
};

struct CorpusFile {
  const char* path;
  Outcome outcome;
  const char* why;
};

// Which files are cropped follows from the rules: 1, 4, 8, 16, 24 or 32 bits a pixel,
// stored as they are (no compression, or bit fields at 16 and 32 bits), an info header
// of 12, 40, 52, 56, 108 or 124 bytes, a colour table that fits. Every other file is
// refused.
const CorpusFile kCorpus[] = {
    {"b/badbitcount.bmp", Outcome::kUnsupported, "30000 bits a pixel"},
    {"b/badbitssize.bmp", Outcome::kCropped, "1 bit, a wrong image-size field"},
    {"b/baddens1.bmp", Outcome::kCropped, "1 bit, odd densities"},
    {"b/baddens2.bmp", Outcome::kCropped, "1 bit, odd densities"},
    {"b/badfilesize.bmp", Outcome::kCropped, "1 bit, a wrong file-size field"},
    {"b/badheadersize.bmp", Outcome::kUnsupported, "an info header of 66 bytes"},
    {"b/badpalettesize.bmp", Outcome::kUnsupported, "8 bits, a colour table of 2^31 entries"},
    {"b/badplanes.bmp", Outcome::kUnsupported, "1 bit, 10 planes"},
    {"b/badrle.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badrle4.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrle4bis.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrle4ter.bmp", Outcome::kUnsupported, "RLE4"},
    {"b/badrlebis.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badrleter.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/badwidth.bmp", Outcome::kTooWide, "1 bit, a negative width"},
    {"b/pal8badindex.bmp", Outcome::kCropped, "8 bits, indexes past the table, moved as stored"},
    {"b/reallybig.bmp", Outcome::kDataShort, "24 bits, 3000000 x 2000000 claimed in 24 KB"},
    {"b/rgb16-880.bmp", Outcome::kCropped, "16 bits, bit fields 8-8-0"},
    {"b/rletopdown.bmp", Outcome::kUnsupported, "RLE8"},
    {"b/shortfile.bmp", Outcome::kDataShort, "1 bit, the rows cut short"},
    {"g/pal1.bmp", Outcome::kCropped, "1 bit"},
    {"g/pal1bg.bmp", Outcome::kCropped, "1 bit"},
    {"g/pal1wb.bmp", Outcome::kCropped, "1 bit"},
    {"g/pal4.bmp", Outcome::kCropped, "4 bits"},
    {"g/pal4gs.bmp", Outcome::kCropped, "4 bits"},
    {"g/pal4rle.bmp", Outcome::kUnsupported, "RLE4"},
    {"g/pal8-0.bmp", Outcome::kCropped, "8 bits, colours used 0"},
    {"g/pal8.bmp", Outcome::kCropped, "8 bits"},
    {"g/pal8gs.bmp", Outcome::kCropped, "8 bits"},
    {"g/pal8nonsquare.bmp", Outcome::kCropped, "8 bits"},
    {"g/pal8os2.bmp", Outcome::kCropped, "8 bits, OS/2 12-byte header"},
    {"g/pal8rle.bmp", Outcome::kUnsupported, "RLE8"},
    {"g/pal8topdown.bmp", Outcome::kCropped, "8 bits, top-down"},
    {"g/pal8v4.bmp", Outcome::kCropped, "8 bits, V4 header"},
    {"g/pal8v5.bmp", Outcome::kCropped, "8 bits, V5 header"},
    {"g/pal8w124.bmp", Outcome::kCropped, "8 bits"},
    {"g/pal8w125.bmp", Outcome::kCropped, "8 bits"},
    {"g/pal8w126.bmp", Outcome::kCropped, "8 bits"},
    {"g/rgb16-565.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"g/rgb16-565pal.bmp", Outcome::kCropped, "16 bits, bit fields, a colour table"},
    {"g/rgb16.bmp", Outcome::kCropped, "16 bits"},
    {"g/rgb16bfdef.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"g/rgb24.bmp", Outcome::kCropped, "the plain 24-bit picture"},
    {"g/rgb24pal.bmp", Outcome::kCropped, "24 bits after a colour table"},
    {"g/rgb32.bmp", Outcome::kCropped, "32 bits"},
    {"g/rgb32bf.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"g/rgb32bfdef.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/pal1huffmsb.bmp", Outcome::kUnsupported, "1 bit, Huffman"},
    {"q/pal1p1.bmp", Outcome::kCropped, "1 bit, a colour table of 1"},
    {"q/pal2.bmp", Outcome::kUnsupported, "2 bits"},
    {"q/pal2color.bmp", Outcome::kUnsupported, "2 bits"},
    {"q/pal4rlecut.bmp", Outcome::kUnsupported, "RLE4"},
    {"q/pal4rletrns.bmp", Outcome::kUnsupported, "RLE4"},
    {"q/pal8offs.bmp", Outcome::kCropped, "8 bits, a gap before the pixels"},
    {"q/pal8os2-hs.bmp", Outcome::kCropped, "8 bits, OS/2 12-byte header"},
    {"q/pal8os2-sz.bmp", Outcome::kCropped, "8 bits, OS/2 12-byte header, a short table"},
    {"q/pal8os2sp.bmp", Outcome::kCropped, "8 bits, OS/2 12-byte header"},
    {"q/pal8os2v2-16.bmp", Outcome::kUnsupported, "OS/2 16-byte header"},
    {"q/pal8os2v2-40sz.bmp", Outcome::kCropped, "8 bits, a 40-byte OS/2 2 header"},
    {"q/pal8os2v2-sz.bmp", Outcome::kUnsupported, "OS/2 64-byte header"},
    {"q/pal8os2v2.bmp", Outcome::kUnsupported, "OS/2 64-byte header"},
    {"q/pal8oversizepal.bmp", Outcome::kUnsupported, "8 bits, a colour table of 300"},
    {"q/pal8rlecut.bmp", Outcome::kUnsupported, "RLE8"},
    {"q/pal8rletrns.bmp", Outcome::kUnsupported, "RLE8"},
    {"q/rgb16-231.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"q/rgb16-3103.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"q/rgb16faketrns.bmp", Outcome::kCropped, "16 bits"},
    {"q/rgb24jpeg.bmp", Outcome::kUnsupported, "JPEG inside"},
    {"q/rgb24largepal.bmp", Outcome::kCropped, "24 bits after a large colour table"},
    {"q/rgb24lprof.bmp", Outcome::kCropped, "24 bits, V5 header, linked profile"},
    {"q/rgb24png.bmp", Outcome::kUnsupported, "PNG inside"},
    {"q/rgb24prof.bmp", Outcome::kCropped, "24 bits, V5 header, embedded profile"},
    {"q/rgb24prof2.bmp", Outcome::kCropped, "24 bits, V5 header, embedded profile"},
    {"q/rgb24rle24.bmp", Outcome::kUnsupported, "OS/2 RLE24"},
    {"q/rgb32-111110.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgb32-7187.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgb32-xbgr.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgb32fakealpha.bmp", Outcome::kCropped, "32 bits"},
    {"q/rgb32h52.bmp", Outcome::kCropped, "32 bits, bit fields, 52-byte header"},
    {"q/rgba16-1924.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"q/rgba16-4444.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"q/rgba16-5551.bmp", Outcome::kCropped, "16 bits, bit fields"},
    {"q/rgba32-1.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgba32-1010102.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgba32-2.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgba32-61754.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgba32-81284.bmp", Outcome::kCropped, "32 bits, bit fields"},
    {"q/rgba32abf.bmp", Outcome::kCropped, "32 bits, alpha bit fields"},
    {"q/rgba32h56.bmp", Outcome::kCropped, "32 bits, bit fields, 56-byte header"},
    {"q/rgba64.bmp", Outcome::kUnsupported, "64 bits"},
    {"x/ba-bm.bmp", Outcome::kNotBitmap, "an OS/2 bitmap array, signature BA"},
};

// A rectangle inside every 127 x 64 picture of the suite, 7 pixels wide so that its
// rows need padding.
const std::vector<std::string> kRect = {"3", "5", "7", "4"};

const std::filesystem::path kCorpusDir = TESSARUNE_CORPUS_DIR;

// The size lines for a file, from its header as its own reader would take it: the core
// header's 16-bit fields, or the signed ones with a top-down height made positive.
std::string size_lines_of(const std::string& bytes, long xs, long ys) {
  if (fixture::get_u32(bytes, 14) == 12) {
    return size_lines(fixture::get_u16(bytes, 18), fixture::get_u16(bytes, 20), xs, ys);
  }
  const auto width = static_cast<std::int32_t>(fixture::get_u32(bytes, 18));
  const auto height = static_cast<std::int32_t>(fixture::get_u32(bytes, 22));
  return size_lines(width, height < 0 ? -static_cast<long>(height) : height, xs, ys);
}

// ImageMagick's convert, or the program TESSARUNE_DECODER in the environment names in its
// place (the suite's own check that a decoder's refusals cannot pass unseen).
std::string decoder() {
  const char* other = std::getenv("TESSARUNE_DECODER");
  return other != nullptr && *other != '\0' ? other : TESSARUNE_CONVERT;
}

// The pixels ImageMagick reads in a rectangle of a file ("" for the whole), 8-bit RGB,
// row by row from the top; nothing where it refuses the file, as it does some malformed
// ones, which is what it prints when that is not the rectangle's pixels (some files it
// reads with a warning and status 1: what it prints is what counts).
std::optional<std::string> decoded(const std::filesystem::path& folder, const std::string& file,
                                   const std::string& crop, std::size_t pixels) {
  std::vector<std::string> command = {decoder(), file};
  if (!crop.empty()) command.insert(command.end(), {"-crop", crop, "+repage"});
  command.insert(command.end(), {"-depth", "8", "rgb:-"});
  std::string out = run_command(folder, command).out;
  if (out.size() != 3 * pixels) return std::nullopt;
  return out;
}

// Whether a corpus file is one that every BMP reader must read: the suite's "good" files.
bool must_be_read(const CorpusFile& f) { return std::string(f.path).rfind("g/", 0) == 0; }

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

  int read_by_the_decoder = 0;
  for (const CorpusFile& f : kCorpus) {
    SCOPED_TRACE(std::string(f.path) + ": " + f.why);
    fixture::TempDir dir;
    const std::string bytes = fixture::read_file(kCorpusDir / f.path);
    fixture::write_file(dir / "in.bmp", bytes);
    std::vector<std::string> args = {"-f", "in.bmp"};
    args.insert(args.end(), kRect.begin(), kRect.end());
    const RunResult run = run_program(dir.path(), args);

    std::string out = name_lines("in.bmp", "in.bm");
    const std::string sizes = size_lines_of(bytes, 7, 4);
    switch (f.outcome) {
      case Outcome::kCropped: out += sizes; break;
      case Outcome::kNotBitmap: out += kNotBitmap; break;
      case Outcome::kUnsupported: out += kUnsupported; break;
      case Outcome::kTooWide: out += sizes + kTooWide; break;
      case Outcome::kDataShort: out += sizes + kDataShort; break;
    }
    EXPECT_SAME_BYTES(run.out, as_printed(out));
    const bool cropped = f.outcome == Outcome::kCropped;
    EXPECT_EQ(run.status, cropped ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(dir / "in.bm"), cropped);
    EXPECT_EQ(fixture::reference_crop(bytes, 3, 5, 7, 4).has_value(), cropped);
    if (!cropped) continue;
    EXPECT_SAME_BYTES(fixture::read_file(dir / "in.bm"),
                      fixture::reference_crop(bytes, 3, 5, 7, 4));
    const std::optional<std::string> want = decoded(dir.path(), "in.bmp", "7x4+3+5", 7 * 4);
    if (!want.has_value()) {
      EXPECT_FALSE(must_be_read(f)) << "the decoder refuses a file every reader must read";
      std::printf("%s: the decoder refuses it; the reference reader alone judged it\n", f.path);
      continue;
    }
    ++read_by_the_decoder;
    EXPECT_EQ(decoded(dir.path(), "in.bm", "", 7 * 4), want) << "the decoder reads the input";
  }
  EXPECT_GT(read_by_the_decoder, 0) << "the decoder read none of the files cropped";
}

// A copy of a bottom-up picture with its rows stored top-down (a negative height), as a
// writer of top-down files would make it.
std::string top_down_copy(const std::string& bytes) {
  std::string out = bytes;
  const std::uint64_t offset = fixture::get_u32(bytes, 10);
  const auto width = static_cast<std::int32_t>(fixture::get_u32(bytes, 18));
  const auto height = static_cast<std::int32_t>(fixture::get_u32(bytes, 22));
  const std::uint64_t stride = fixture::stride_of(fixture::get_u16(bytes, 28), width);
  for (std::int32_t r = 0; r < height; ++r) {
    out.replace(offset + r * stride, stride, bytes, offset + (height - 1 - r) * stride, stride);
  }
  fixture::put_u32(out, 22, static_cast<std::uint32_t>(-height));
  return out;
}

// The kinds that real writers make, each cropped at an odd column so that 1- and 4-bit
// rows shift: the output holds the stored bits the reference reader finds (independent
// of the program) and decodes to the pixels ImageMagick reads in the rectangle; so does
// a top-down copy. Writers other than ImageMagick are used where they are installed
// (Debian's netpbm and python3-pil).
TEST(EndToEndCorpus, KindsThatRealWritersMakeAreCroppedExactly) {
  fixture::TempDir dir;
  const std::string convert = decoder();
  ASSERT_EQ(run_command(dir.path(), {convert, "-size", "37x11", "-seed", "7", "plasma:fractal",
                                     "source.png"}).status, 0);
  ASSERT_EQ(run_command(dir.path(), {convert, "source.png", "source.ppm"}).status, 0);
  const struct {
    const char* name;
    const char* writer;  // the program it needs
    std::string command;
  } writers[] = {
      {"im-1.bmp", "convert", convert + " source.png -type bilevel BMP3:im-1.bmp"},
      {"im-4.bmp", "convert", convert + " source.png -colors 16 -type palette -compress none BMP3:im-4.bmp"},
      {"im-8.bmp", "convert", convert + " source.png -colors 200 -type palette -compress none BMP3:im-8.bmp"},
      {"im-24.bmp", "convert", convert + " source.png -type truecolor BMP3:im-24.bmp"},
      {"im-1-v4.bmp", "convert", convert + " source.png -type bilevel BMP:im-1-v4.bmp"},
      {"im-565.bmp", "convert",
       convert + " source.png -define bmp:subtype=RGB565 BMP:im-565.bmp"},
      {"im-555.bmp", "convert",
       convert + " source.png -define bmp:subtype=RGB555 BMP:im-555.bmp"},
      {"im-4444.bmp", "convert",
       convert + " source.png -alpha set -define bmp:subtype=ARGB4444 BMP:im-4444.bmp"},
      {"im-32-alpha.bmp", "convert",
       convert + " source.png -alpha set -channel A -evaluate set 60% BMP:im-32-alpha.bmp"},
      {"im-core-1.bmp", "convert", convert + " source.png -type bilevel BMP2:im-core-1.bmp"},
      {"im-core-8.bmp", "convert",
       convert + " source.png -colors 200 -type palette -compress none BMP2:im-core-8.bmp"},
      {"im-core-24.bmp", "convert", convert + " source.png -type truecolor BMP2:im-core-24.bmp"},
      {"pbm-1.bmp", "ppmtobmp", "pnmquant 2 source.ppm | ppmtobmp -windows -bpp 1 > pbm-1.bmp"},
      {"pbm-4.bmp", "ppmtobmp", "pnmquant 16 source.ppm | ppmtobmp -windows -bpp 4 > pbm-4.bmp"},
      {"pbm-8.bmp", "ppmtobmp",
       "pnmquant 200 source.ppm | ppmtobmp -windows -bpp 8 > pbm-8.bmp"},
      {"pbm-24.bmp", "ppmtobmp", "ppmtobmp -windows -bpp 24 source.ppm > pbm-24.bmp"},
      {"pbm-os2-1.bmp", "ppmtobmp",
       "pnmquant 2 source.ppm | ppmtobmp -os2 -bpp 1 > pbm-os2-1.bmp"},
      {"pbm-os2-4.bmp", "ppmtobmp",
       "pnmquant 16 source.ppm | ppmtobmp -os2 -bpp 4 > pbm-os2-4.bmp"},
      {"pbm-os2-24.bmp", "ppmtobmp", "ppmtobmp -os2 -bpp 24 source.ppm > pbm-os2-24.bmp"},
      {"pil-1.bmp", "/usr/bin/python3", "pil 1"},
      {"pil-L.bmp", "/usr/bin/python3", "pil L"},
      {"pil-P.bmp", "/usr/bin/python3", "pil P"},
      {"pil-RGB.bmp", "/usr/bin/python3", "pil RGB"},
      {"pil-RGBA.bmp", "/usr/bin/python3", "pil RGBA"},
  };
  const bool have_pil =
      run_command(dir.path(), {"/usr/bin/python3", "-c", "import PIL"}).status == 0;
  const bool have_netpbm = run_command(dir.path(), {"sh", "-c", "command -v ppmtobmp"}).status == 0;
  int made = 0;
  int read_by_pillow = 0;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string writer = w.writer;
    if ((writer == "ppmtobmp" && !have_netpbm) || (writer == "/usr/bin/python3" && !have_pil)) {
      continue;
    }
    std::string command = w.command;
    if (command.rfind("pil ", 0) == 0) {
      command = "/usr/bin/python3 -c \"from PIL import Image; Image.open('source.png')."
                "convert('" + command.substr(4) + "').save('" + w.name + "')\"";
    }
    ASSERT_EQ(run_command(dir.path(), {"sh", "-c", command + " 2>/dev/null"}).status, 0);
    ++made;
    const std::string bytes = fixture::read_file(dir / w.name);
    std::vector<std::pair<std::string, std::string>> files = {{"in.bmp", bytes}};
    if (fixture::get_u32(bytes, 14) != 12) files.push_back({"in.bmp", top_down_copy(bytes)});
    for (const auto& [name, file] : files) {
      SCOPED_TRACE(&file == &files[0].second ? "as written" : "top-down copy");
      fixture::write_file(dir / name, file);
      std::filesystem::remove(dir / "in.bm");
      const RunResult run = run_program(dir.path(), {"-f", "in.bmp", "3", "2", "29", "7"});
      EXPECT_EQ(run.status, 0);
      EXPECT_SAME_BYTES(run.out,
                        as_printed(name_lines("in.bmp", "in.bm") + size_lines(37, 11, 29, 7)));
      EXPECT_SAME_BYTES(fixture::read_file(dir / "in.bm"),
                        fixture::reference_crop(file, 3, 2, 29, 7));
      // Files this test has just written, of kinds real writers make: the decoder must
      // read them.
      const std::optional<std::string> want = decoded(dir.path(), "in.bmp", "29x7+3+2", 29 * 7);
      EXPECT_TRUE(want.has_value()) << "the decoder refuses a file a writer made";
      EXPECT_EQ(decoded(dir.path(), "in.bm", "", 29 * 7), want);
      // Pillow reads the output as the same pixels, where it reads the input at all (it
      // refuses 4-4-4-4 bit fields); the files it wrote itself it must read.
      if (have_pil) {
        const RunResult pil = run_command(dir.path(), {"/usr/bin/python3", "-c", R"(
from PIL import Image
try:
    a = Image.open("in.bmp").convert("RGBA").crop((3, 2, 32, 9))
except OSError:
    print("unread")
else:
    b = Image.open("in.bm").convert("RGBA")
    print("same" if list(a.getdata()) == list(b.getdata()) else "different")
)"});
        EXPECT_TRUE(pil.out == "same\n" || (pil.out == "unread\n" && writer != "/usr/bin/python3"))
            << pil.out;
        if (pil.out == "same\n") ++read_by_pillow;
        if (pil.out == "unread\n") std::printf("%s: Pillow refuses it\n", w.name);
      }
    }
  }
  std::printf("%d files from real writers\n", made);
  if (have_pil) {
    EXPECT_GT(read_by_pillow, 0) << "Pillow read none of the files";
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
    EXPECT_SAME_BYTES(run.out, as_printed(name_lines("in.bmp", "in.bm") +
                                  size_lines(c.width, c.height, c.xs, c.ys)));
    const std::size_t pixels = std::size_t{1} * c.xs * c.ys;
    const std::optional<std::string> want = decoded(dir.path(), "in.bmp", rect, pixels);
    ASSERT_TRUE(want.has_value()) << "the decoder refuses a picture this test wrote";
    const std::optional<std::string> got = decoded(dir.path(), "in.bm", "", pixels);
    ASSERT_TRUE(got.has_value()) << "the decoder refuses the crop";
    EXPECT_SAME_BYTES(*got, *want);
  }
}

}  // namespace
