// Runs the built program on files made here and compares its standard output, its exit
// status and every file it leaves, byte for byte.
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"
#include "run_program.h"
#include "text_encodings.h"

namespace {

using namespace expected;
using fixture::expected_crop;
using fixture::make_bmp;
using fixture::TempDir;

// What a fixture file is: its bytes, or one of these markers.
const std::string kFolder = std::string("\0folder", 7);
const std::string kLinkPrefix = std::string("\0->", 3);
std::string link_to(const std::string& target) { return kLinkPrefix + target; }
const std::optional<std::string> kNoFile = std::nullopt;

using Files = std::vector<std::pair<std::string, std::string>>;
using Expected = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Case {
  const char* why;
  std::vector<std::string> args;
  Files files;    // made in the folder before the run
  int status;
  std::string out;  // with LF line ends
  Expected after;   // files that must hold these bytes afterwards, or not exist
  // Where the Windows program must differ: why, in one line, and what it prints or
  // leaves there instead. A case with a reason and neither is not run on Windows.
  const char* windows_why = nullptr;
  std::optional<std::string> windows_out = std::nullopt;
  std::optional<Expected> windows_after = std::nullopt;
};

void make_files(const TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    if (bytes == kFolder) {
      std::filesystem::create_directories(path);
    } else if (bytes.compare(0, kLinkPrefix.size(), kLinkPrefix) == 0) {
      std::filesystem::create_symlink(bytes.substr(kLinkPrefix.size()), path);
    } else {
      fixture::write_file(path, bytes);
    }
  }
}

void run_cases(const std::vector<Case>& cases) {
  const bool windows = testing_windows_program();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (windows && c.windows_why != nullptr && !c.windows_out && !c.windows_after) continue;
    TempDir dir;
    make_files(dir, c.files);
    const RunResult run = run_program(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, as_printed(windows && c.windows_out ? *c.windows_out : c.out));
    for (const auto& [name, bytes] : windows && c.windows_after ? *c.windows_after : c.after) {
      const std::filesystem::path path = dir / name;
      if (!bytes) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)))
            << name << " must not exist";
      } else {
        EXPECT_EQ(fixture::read_file(path), *bytes) << name;
      }
    }
  }
}

// A relative name of exactly length bytes ending in ".bmp", in folders, since one file
// name may have at most 255 bytes here.
std::string nested_name(std::size_t length) {
  std::string name;
  for (int i = 0; i < 4; ++i) name += std::string(200, static_cast<char>('d' + i)) + "/";
  return name + std::string(length - name.size() - 4, 'f') + ".bmp";
}

std::string bad(const std::string& number, const std::string& text) {
  return number + kIsInvalid + "[" + text + "]\n";
}

const std::string kPicture = make_bmp(64, 48);
const std::string kCrop = expected_crop(10, 20, 10, 5);  // of kPicture

TEST(EndToEnd, StartsFromTheCommandLine) {
  run_cases({
      {"no arguments", {}, {}, 1, kUsage, {}},
      {"five arguments", {"-f", "a.bmp", "1", "2", "3"}, {}, 1, kUsage, {}},
      {"five arguments and a bad flag", {"-x", "a", "1", "2", "3"}, {}, 1, kUsage, {}},
      {"an unknown flag", {"-x", "a.bmp", "1", "2", "3", "4"}, {}, 1, kModeMissing, {}},
      {"no dash", {"F", "a.bmp", "1", "2", "3", "4"}, {}, 1, kModeMissing, {}},
      {"two dashes", {"--F", "a.bmp", "1", "2", "3", "4"}, {}, 1, kModeMissing, {}},
      {"a doubled flag", {"-FF", "a.bmp", "1", "2", "3", "4"}, {}, 1, kModeMissing, {}},
      {"an empty flag", {"", "a.bmp", "1", "2", "3", "4"}, {}, 1, kModeMissing, {}},
      {"a file name too long", {"-f", std::string(1024, 'a'), "1", "2", "3", "4"}, {}, 1,
       kNameTooLong, {}},
      {"a list name too long", {"-l", std::string(1024, 'a'), "1", "2", "3", "4"}, {}, 1,
       kNameTooLong, {}},
  });
}

TEST(EndToEnd, FileModeCropsOnePicture) {
  const std::string w = "64", h = "48";
  const std::string deep = nested_name(1023);
  const std::string sjis_name = "\x89\xe6\x91\x9c.bmp";  // 画像.bmp
  run_cases({
      {"the 64 x 48 example", {"-f", "a.bmp", "10", "20", "10", "5"}, {{"a.bmp", kPicture}},
       0, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5), {{"a.bm", kCrop}}},
      {"-F, and later arguments ignored", {"-F", "a.bmp", "10", "20", "10", "5", "x", "-l"},
       {{"a.bmp", kPicture}}, 0, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5),
       {{"a.bm", kCrop}}},
      {"leading zeros", {"-f", "a.bmp", "010", "0020", "10", "05"}, {{"a.bmp", kPicture}},
       0, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5), {{"a.bm", kCrop}}},
      {"the output replaces an older file", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", std::string(500, 'x')}}, 0,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5), {{"a.bm", kCrop}}},
      {"empty numbers are 0: a header-only file", {"-f", "a.bmp", "", "", "", ""},
       {{"a.bmp", kPicture}}, 0, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 0, 0),
       {{"a.bm", expected_crop(0, 0, 0, 0)}}},
      {"the whole picture", {"-f", "a.bmp", "0", "0", "64", "48"}, {{"a.bmp", kPicture}}, 0,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 64, 48),
       {{"a.bm", expected_crop(0, 0, 64, 48)}}},
      {"any name loses its last byte", {"-f", "a.bm", "1", "2", "3", "4"}, {{"a.bm", kPicture}},
       0, name_lines("a.bm", "a.b") + size_lines(64, 48, 3, 4),
       {{"a.b", expected_crop(1, 2, 3, 4)}}},
      {"a Shift_JIS name", {"-f", sjis_name, "1", "2", "3", "4"}, {{sjis_name, kPicture}}, 0,
       name_lines(sjis_name, "\x89\xe6\x91\x9c.bm") + size_lines(64, 48, 3, 4),
       {{"\x89\xe6\x91\x9c.bm", expected_crop(1, 2, 3, 4)}},
       "Wine names files in UTF-8: the Japanese Windows table has this case"},
      {"a name of 1,023 bytes", {"-f", deep, "1", "2", "3", "4"}, {{deep, kPicture}}, 0,
       name_lines(deep, deep.substr(0, 1022)) + size_lines(64, 48, 3, 4),
       {{deep.substr(0, 1022), expected_crop(1, 2, 3, 4)}}},
  });
}

TEST(EndToEnd, FileModeRefusesWithOneMessage) {
  const std::string old = "an older file";
  std::string eight_bit = kPicture;
  fixture::put_u16(eight_bit, 28, 8);
  run_cases({
      {"a bad X before a missing file", {"-f", "missing.bmp", "x", "0", "1", "1"}, {}, 1,
       name_lines("missing.bmp", "missing.bm") + bad("X", "x"), {}},
      {"only the first bad number", {"-f", "a.bmp", "1", "+2", "-3", "4.0"},
       {{"a.bmp", kPicture}}, 1, name_lines("a.bmp", "a.bm") + bad("Y", "+2"), {{"a.bm", kNoFile}}},
      {"a per-cent sign repeated as typed", {"-f", "a.bmp", "1", "2", "%s%n%d", "4"},
       {{"a.bmp", kPicture}}, 1, name_lines("a.bmp", "a.bm") + bad("XS", "%s%n%d"), {}},
      {"a number past 32 bits", {"-f", "a.bmp", "1", "2", "3", "2147483648"},
       {{"a.bmp", kPicture}}, 1, name_lines("a.bmp", "a.bm") + bad("YS", "2147483648"), {}},
      {"a missing input", {"-f", "missing.bmp", "1", "2", "3", "4"}, {}, 1,
       name_lines("missing.bmp", "missing.bm") + kReadError + "missing.bmp\n",
       {{"missing.bm", kNoFile}}},
      {"an input that is a folder", {"-f", "d.bmp", "1", "2", "3", "4"},
       {{"d.bmp", kFolder}, {"d.bm", old}}, 1, name_lines("d.bmp", "d.bm") + kReadError + "d.bmp\n",
       {{"d.bm", old}}},
      {"not a bitmap", {"-f", "a.bmp", "1", "2", "3", "4"},
       {{"a.bmp", "GIF89a" + std::string(100, '\0')}, {"a.bm", old}}, 1,
       name_lines("a.bmp", "a.bm") + kNotBitmap, {{"a.bm", old}}},
      {"an empty file", {"-f", "a.bmp", "0", "0", "0", "0"}, {{"a.bmp", ""}}, 1,
       name_lines("a.bmp", "a.bm") + kNotBitmap, {{"a.bm", kNoFile}}},
      {"an 8-bit bitmap", {"-f", "a.bmp", "1", "2", "3", "4"},
       {{"a.bmp", eight_bit}, {"a.bm", old}}, 1, name_lines("a.bmp", "a.bm") + kUnsupported,
       {{"a.bm", old}}},
      {"a rectangle too wide", {"-f", "a.bmp", "55", "0", "10", "5"}, {{"a.bmp", kPicture}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kTooWide, {{"a.bm", kNoFile}}},
      {"a rectangle too tall", {"-f", "a.bmp", "0", "44", "10", "5"}, {{"a.bmp", kPicture}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kTooTall, {{"a.bm", kNoFile}}},
      {"a top-down picture", {"-f", "a.bmp", "0", "0", "1", "1"},
       {{"a.bmp", [] {
          std::string s = kPicture;
          fixture::put_u32(s, 22, static_cast<std::uint32_t>(-48));
          return s;
        }()}},
       1, name_lines("a.bmp", "a.bm") + size_lines(64, -48, 1, 1) + kTooTall, {{"a.bm", kNoFile}}},
      {"a truncated picture", {"-f", "a.bmp", "0", "0", "64", "48"},
       {{"a.bmp", kPicture.substr(0, 5000)}, {"a.bm", old}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 64, 48) + kDataShort, {{"a.bm", old}}},
      {"an output that cannot be created", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", kFolder}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kOpenError + "a.bm\n", {}},
      {"an output into a missing folder", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("missing/a.bm")}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kOpenError + "a.bm\n",
       {{"missing", kNoFile}}},
      {"an output onto a full disk", {"-f", "a.bmp", "0", "0", "64", "48"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("/dev/full")}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 64, 48) + kWriteError + "a.bm\n",
       {{"a.bm", kNoFile}}, "Wine does not delete a link to a device", std::nullopt, Expected{}},
  });
}

// Pictures larger than any buffer of the program: cropped where the rectangle lies,
// refused where the file ends inside it.
TEST(EndToEnd, FileModeCropsPicturesOfAnySize) {
  const std::string old = "an older file";
  const std::string uhd = make_bmp(3840, 2160);
  // The top 100 rows are stored last: cutting the file 50 rows short leaves them half.
  const std::string uhd_short = uhd.substr(0, uhd.size() - 50 * 11520);
  run_cases({
      {"4K, 2400 x 1600: more than one write", {"-f", "a.bmp", "700", "300", "2400", "1600"},
       {{"a.bmp", uhd}}, 0, name_lines("a.bmp", "a.bm") + size_lines(3840, 2160, 2400, 1600),
       {{"a.bm", expected_crop(700, 300, 2400, 1600)}}},
      {"4K, 64 x 64 in the top rows", {"-f", "a.bmp", "3000", "0", "64", "64"},
       {{"a.bmp", uhd}}, 0, name_lines("a.bmp", "a.bm") + size_lines(3840, 2160, 64, 64),
       {{"a.bm", expected_crop(3000, 0, 64, 64)}}},
      {"4K cut short inside the rectangle's rows", {"-f", "a.bmp", "0", "0", "3840", "100"},
       {{"a.bmp", uhd_short}, {"a.bm", old}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(3840, 2160, 3840, 100) + kDataShort,
       {{"a.bm", old}}},
      {"4K cut short below the rectangle's rows", {"-f", "a.bmp", "0", "100", "3840", "100"},
       {{"a.bmp", uhd_short}}, 0, name_lines("a.bmp", "a.bm") + size_lines(3840, 2160, 3840, 100),
       {{"a.bm", expected_crop(0, 100, 3840, 100)}}},
  });
}

// A file past 4 GiB, sparse: a header claiming 40,000 x 40,000 pixels (4,800,000,054
// bytes) and the pattern written only where the rectangle lies.
TEST(EndToEnd, FileModeCropsPast4GiBWithoutReadingTheRest) {
  constexpr int kSide = 40000;
  constexpr std::uint64_t kStride = 3 * kSide;
  constexpr std::uint64_t kLength = 54 + kStride * kSide;
  static_assert(kLength > (std::uint64_t{1} << 32), "past 4 GiB");
  fixture::TempDir dir;
  std::string header = make_bmp(1, 1).substr(0, 54);
  fixture::put_u32(header, 18, kSide);
  fixture::put_u32(header, 22, kSide);
  const int X = 20000, Y = 30000, XS = 10, YS = 5;
  std::vector<fixture::Piece> rows;
  for (int y = Y; y < Y + YS; ++y) {
    std::string row;
    for (int x = X; x < X + XS; ++x) {
      const fixture::Pixel p = fixture::pattern(x, y);
      row += {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r)};
    }
    rows.push_back({54 + static_cast<std::uint64_t>(kSide - 1 - y) * kStride + 3 * X, row});
  }
  fixture::write_sparse(dir / "big.bmp", header, kLength, rows);

  const auto start = std::chrono::steady_clock::now();
  RunResult run = run_program(dir.path(), {"-f", "big.bmp", std::to_string(X),
                                           std::to_string(Y), std::to_string(XS),
                                           std::to_string(YS)});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, as_printed(name_lines("big.bmp", "big.bm") +
                                size_lines(kSide, kSide, XS, YS)));
  EXPECT_EQ(fixture::read_file(dir / "big.bm"), expected_crop(X, Y, XS, YS));
  // Reading the whole file would take many seconds.
  EXPECT_LT(took, std::chrono::seconds(1));

  // 36,000 rows of 120,000 bytes: an output past what a BMP header can say.
  fixture::write_file(dir / "big.bm", "an older file");
  run = run_program(dir.path(), {"-f", "big.bmp", "0", "0", "40000", "36000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, as_printed(name_lines("big.bmp", "big.bm") +
                                size_lines(kSide, kSide, kSide, 36000) + kTooLarge));
  EXPECT_EQ(fixture::read_file(dir / "big.bm"), "an older file");
}

std::vector<std::string> list_args(const std::string& list, const std::string& x = "10",
                                   const std::string& y = "20") {
  return {"-l", list, x, y, "10", "5"};
}

TEST(EndToEnd, ListModeCropsEveryListedPicture) {
  const std::string other = make_bmp(30, 30);
  const std::string deep = nested_name(1023);
  const std::string deep_out = deep.substr(0, 1022);
  run_cases({
      {"an empty list", list_args("list.txt"), {{"list.txt", ""}}, 0, kFinished, {}},
      {"comments and empty lines only", list_args("list.txt"),
       {{"list.txt", "# pictures\n\n\r\n#a.bmp\n"}, {"a.bmp", kPicture}}, 0, kFinished,
       {{"a.bm", kNoFile}}},
      {"three pictures", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n# c is next\n\nc.bmp\n"},
        {"a.bmp", kPicture}, {"b.bmp", other}, {"c.bmp", kPicture}},
       0, "a.bmp\nb.bmp\nc.bmp\n" + kFinished,
       {{"a.bm", kCrop}, {"b.bm", expected_crop(10, 20, 10, 5)}, {"c.bm", kCrop}}},
      {"-L, and the same file twice", {"-L", "list.txt", "10", "20", "10", "5", "extra"},
       {{"list.txt", "a.bmp\na.bmp\n"}, {"a.bmp", kPicture}}, 0,
       "a.bmp\na.bmp\n" + kFinished, {{"a.bm", kCrop}}},
      {"a last line without LF", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp"}, {"a.bmp", kPicture}, {"b.bmp", kPicture}}, 0,
       "a.bmp\nb.bmp" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"CR LF lines give the same names", list_args("list.txt"),
       {{"list.txt", "a.bmp\r\n\r\nb.bmp\r\n"}, {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       0, "a.bmp\r\nb.bmp\r\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"a leading blank and a # inside a name belong to it", list_args("list.txt"),
       {{"list.txt", " a#1.bmp\n"}, {" a#1.bmp", kPicture}}, 0, " a#1.bmp\n" + kFinished,
       {{" a#1.bm", kCrop}}},
      {"trailing blanks and tabs belong to a name", list_args("list.txt"),
       {{"list.txt", "a.bmp\t \n"}, {"a.bmp\t ", kPicture}}, 0, "a.bmp\t \n" + kFinished,
       {{"a.bmp\t", kCrop}}, "Windows file names cannot end in a blank or hold a tab"},
      {"a per-cent sign echoed as it is", list_args("list.txt"),
       {{"list.txt", "100%s%d.bmp\n"}, {"100%s%d.bmp", kPicture}}, 0,
       "100%s%d.bmp\n" + kFinished, {{"100%s%d.bm", kCrop}}},
      {"a name of 1,023 bytes, then LF, CR LF or the end", list_args("list.txt"),
       {{"list.txt", deep + "\n" + deep + "\r\n" + deep}, {deep, kPicture}}, 0,
       deep + "\n" + deep + "\r\n" + deep + kFinished, {{deep_out, kCrop}}},
      {"a comment longer than a line is skipped whole", list_args("list.txt"),
       {{"list.txt", "#" + std::string(3000, 'c') + "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}},
       0, "b.bmp\n" + kFinished, {{"a.bm", kNoFile}, {"b.bm", kCrop}}},
      {"a header-only crop", list_args("list.txt", "0", "0"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}}, 0, "a.bmp\n" + kFinished,
       {{"a.bm", expected_crop(0, 0, 10, 5)}}},
  });
}

TEST(EndToEnd, ListModeStopsAtTheFirstFailure) {
  const std::string old = "an older file";
  const std::string deep = nested_name(1024);  // one byte too long
  run_cases({
      {"a missing list", list_args("missing.txt"), {}, 1,
       kReadError + "missing.txt\n", {}},
      {"a missing list before a bad number", list_args("missing.txt", "x"), {}, 1,
       kReadError + "missing.txt\n", {}},
      {"a bad number ends the run before the batch", list_args("list.txt", "1", "y"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}}, 1, bad("Y", "y"),
       {{"a.bm", kNoFile}}},
      {"a list that is a folder", list_args("list"), {{"list", kFolder}}, 1,
       kReadError + "list\n" + kAborted, {},
       "Windows cannot open a folder as a file: the open fails before the batch begins",
       kReadError + "list\n"},
      {"the second of three missing", list_args("list.txt"),
       {{"list.txt", "a.bmp\nmissing.bmp\nc.bmp\n"}, {"a.bmp", kPicture},
        {"c.bmp", kPicture}},
       1, "a.bmp\nmissing.bmp\n" + kReadError + "missing.bmp\n" + kAborted,
       {{"a.bm", kCrop}, {"missing.bm", kNoFile}, {"c.bm", kNoFile}}},
      {"the third of three fails after two good ones", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\nsmall.bmp\nd.bmp\n"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}, {"small.bmp", make_bmp(12, 12)}, {"d.bmp", kPicture},
        {"small.bm", old}},
       1, "a.bmp\nb.bmp\nsmall.bmp\n" + kTooWide + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kCrop}, {"small.bm", old}, {"d.bm", kNoFile}}},
      {"a first byte NUL gives an empty name", list_args("list.txt"),
       {{"list.txt", std::string("\0a.bmp\n", 7)}}, 1, kReadError + "\n" + kAborted, {}},
      {"an empty file after a good one", list_args("list.txt"),
       {{"list.txt", "a.bmp\nempty.bmp\n"}, {"a.bmp", kPicture}, {"empty.bmp", ""}}, 1,
       "a.bmp\nempty.bmp\n" + kNotBitmap + kAborted, {{"empty.bm", kNoFile}}},
      {"a one-byte file after a good one", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture}, {"b.bmp", "B"}}, 1,
       "a.bmp\nb.bmp\n" + kNotBitmap + kAborted, {{"b.bm", kNoFile}}},
      {"a truncated file after a good one", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture.substr(0, 200)}},
       1, "a.bmp\nb.bmp\n" + kDataShort + kAborted, {{"b.bm", kNoFile}}},
      {"an unsupported file", list_args("list.txt"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", [] {
          std::string s = kPicture;
          fixture::put_u32(s, 30, 1);
          return s;
        }()}},
       1, "a.bmp\n" + kUnsupported + kAborted, {{"a.bm", kNoFile}}},
      {"a rectangle too wide", list_args("list.txt", "60"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}}, 1, "a.bmp\n" + kTooWide + kAborted,
       {{"a.bm", kNoFile}}},
      {"an output that cannot be created", list_args("list.txt"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}, {"a.bm", kFolder}}, 1,
       "a.bmp\n" + kOpenError + "a.bm\n" + kAborted, {}},
      {"an output onto a full disk", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture}, {"b.bmp", kPicture},
        {"b.bm", link_to("/dev/full")}},
       1, "a.bmp\nb.bmp\n" + kWriteError + "b.bm\n" + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kNoFile}}, "Wine does not delete a link to a device",
       std::nullopt, Expected{{"a.bm", kCrop}}},
      {"a name one byte too long", list_args("list.txt"),
       {{"list.txt", "a.bmp\n" + deep + "\nb.bmp\n"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}},
       1, "a.bmp\n" + deep + "\n" + kNameTooLong + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kNoFile}}},
      {"a line longer than any name", list_args("list.txt"),
       {{"list.txt", std::string(3000, 'n') + "\nb.bmp\n"}, {"b.bmp", kPicture}}, 1,
       kNameTooLong + kAborted, {{"b.bm", kNoFile}}},
  });
}

const std::string kUtf8Mark = "\xef\xbb\xbf";
const std::string kUtf16Mark = "\xff\xfe";

std::string utf16_list(const std::string& utf8) { return kUtf16Mark + encodings::utf16le(utf8); }

TEST(EndToEnd, ListModeReadsByteOrderMarks) {
  const char* const bytes_on_wine = "Wine names files in UTF-8: these names are not";
  run_cases({
      {"a UTF-8 mark is not part of the first name", list_args("list.txt"),
       {{"list.txt", kUtf8Mark + "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       0, "a.bmp\nb.bmp\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"a UTF-8 mark, then a comment and CR LF lines", list_args("list.txt"),
       {{"list.txt", kUtf8Mark + "# mark\r\n\r\na.bmp\r\n"}, {"a.bmp", kPicture}}, 0,
       "a.bmp\r\n" + kFinished, {{"a.bm", kCrop}}},
      {"a mark alone", list_args("list.txt"), {{"list.txt", kUtf8Mark}}, 0, kFinished, {}},
      {"the mark's bytes later are part of a name", list_args("list.txt"),
       {{"list.txt", "a.bmp\n" + kUtf8Mark + "b.bmp\n"}, {"a.bmp", kPicture},
        {kUtf8Mark + "b.bmp", kPicture}},
       0, "a.bmp\n" + kUtf8Mark + "b.bmp\n" + kFinished,
       {{"a.bm", kCrop}, {kUtf8Mark + "b.bm", kCrop}}},
      {"the start of a UTF-8 mark that is not one is part of the name", list_args("list.txt"),
       {{"list.txt", "\xef\xbbx.bmp\n"}, {"\xef\xbbx.bmp", kPicture}}, 0,
       "\xef\xbbx.bmp\n" + kFinished, {{"\xef\xbbx.bm", kCrop}}, bytes_on_wine},
      {"so is a first byte FF without FE", list_args("list.txt"),
       {{"list.txt", "\xff" "a.bmp\n"}, {"\xff" "a.bmp", kPicture}}, 0,
       "\xff" "a.bmp\n" + kFinished, {{"\xff" "a.bm", kCrop}}, bytes_on_wine},
  });
}

// Lists that Windows PowerShell writes: UTF-16LE after FF FE, CR LF lines.
TEST(EndToEnd, ListModeReadsUtf16Lists) {
  const char* const japanese = "the Japanese Windows table runs this under Wine";
  const std::string long_name = [] {
    std::string name;
    for (int i = 0; i < 340; ++i) name += "画";
    return name + ".bmp";  // 1,024 bytes in UTF-8, 344 characters
  }();
  run_cases({
      {"ASCII names, a comment and an empty line", list_args("list.txt"),
       {{"list.txt", utf16_list("# Get-ChildItem -Name\r\na.bmp\r\n\r\nb.bmp\r\n")},
        {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       0, "a.bmp\r\nb.bmp\r\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"Japanese names and one past U+FFFF, as UTF-8 names", list_args("list.txt"),
       {{"list.txt", utf16_list("画像 1.bmp\r\nスクリーン😀.bmp\r\n")},
        {"画像 1.bmp", kPicture}, {"スクリーン😀.bmp", kPicture}},
       0, "画像 1.bmp\r\nスクリーン😀.bmp\r\n" + kFinished,
       {{"画像 1.bm", kCrop}, {"スクリーン😀.bm", kCrop}}, japanese},
      {"no line end after the last name", list_args("list.txt"),
       {{"list.txt", utf16_list("a.bmp\r\nb.bmp")}, {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       0, "a.bmp\r\nb.bmp" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"an odd number of bytes", list_args("list.txt"),
       {{"list.txt", utf16_list("a.bmp\r\nb.bmp\r\n") + "x"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}},
       1, "a.bmp\r\nb.bmp\r\n" + kReadError + "list.txt\n" + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"an unpaired surrogate ends the batch", list_args("list.txt"),
       {{"list.txt", utf16_list("a.bmp\r\n") + std::string("\x3d\xd8", 2) +
                         encodings::utf16le("b.bmp\r\nc.bmp\r\n")},
        {"a.bmp", kPicture}, {"b.bmp", kPicture}, {"c.bmp", kPicture}},
       1, "a.bmp\r\n" + kReadError + "list.txt\n" + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kNoFile}, {"c.bm", kNoFile}}},
      {"a low surrogate alone in a long comment", list_args("list.txt"),
       {{"list.txt", utf16_list("#" + std::string(2000, 'c')) + std::string("\x00\xdc", 2) +
                         encodings::utf16le("\r\na.bmp\r\n")},
        {"a.bmp", kPicture}},
       1, kReadError + "list.txt\n" + kAborted, {{"a.bm", kNoFile}}},
      {"a name of 1,024 bytes in UTF-8", list_args("list.txt"),
       {{"list.txt", utf16_list("a.bmp\n" + long_name + "\nb.bmp\n")}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}},
       1, "a.bmp\n" + long_name + "\n" + kNameTooLong + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kNoFile}}, japanese},
  });
}

// Lists and names as a Japanese Windows has them, on the .exe under Wine with code page
// 932 (LC_ALL=ja_JP.UTF-8). Wine hands the program names in the code page and keeps files
// under UTF-8 names, so the files here are made under their UTF-8 names.
TEST(EndToEnd, JapaneseNamesOnWindows) {
  if (!testing_windows_program()) GTEST_SKIP() << "for the Windows program";
  const char* locale = std::getenv("LC_ALL");
  if (locale == nullptr || std::string(locale).rfind("ja_JP", 0) != 0) {
    GTEST_SKIP() << "needs Wine in a Japanese locale: LC_ALL=ja_JP.UTF-8";
  }
  using encodings::cp932;
  const std::string kana = "スクリーン.bmp", kanji = "画像.bmp", space = "写真　2026.bmp";
  const Files pictures = {{kana, kPicture}, {kanji, kPicture}, {space, kPicture}};
  const Expected outputs = {{"スクリーン.bm", kCrop}, {"画像.bm", kCrop}, {"写真　2026.bm", kCrop}};
  auto with_list = [&pictures](const std::string& list) {
    Files files = pictures;
    files.push_back({"list.txt", list});
    return files;
  };
  const std::string names = kana + "\n" + kanji + "\n" + space + "\n";
  const std::string names_crlf = kana + "\r\n" + kanji + "\r\n" + space + "\r\n";
  const std::string sjis = cp932(names), sjis_crlf = cp932(names_crlf);
  run_cases({
      {"a Japanese name on the command line", {"-f", kana, "10", "20", "10", "5"},
       {{kana, kPicture}}, 0,
       name_lines(cp932(kana), cp932("スクリーン.bm")) + size_lines(64, 48, 10, 5),
       {{"スクリーン.bm", kCrop}}},
      {"a Shift_JIS list", list_args("list.txt"), with_list(sjis), 0, sjis + kFinished, outputs},
      {"a Shift_JIS list, CR LF", list_args("list.txt"), with_list(sjis_crlf), 0,
       sjis_crlf + kFinished, outputs},
      {"a UTF-8 list: the echo is as read", list_args("list.txt"), with_list(names), 0,
       names + kFinished, outputs},
      {"a UTF-8 list, CR LF", list_args("list.txt"), with_list(names_crlf), 0,
       names_crlf + kFinished, outputs},
      {"a UTF-8 list with a mark", list_args("list.txt"), with_list(kUtf8Mark + names), 0,
       names + kFinished, outputs},
      {"a UTF-8 list with a mark, CR LF", list_args("list.txt"),
       with_list(kUtf8Mark + names_crlf), 0, names_crlf + kFinished, outputs},
      {"a UTF-16 list: the echo is in the code page", list_args("list.txt"),
       with_list(utf16_list(names_crlf)), 0, sjis + kFinished, outputs},
      {"a UTF-16 name the code page cannot show", list_args("list.txt"),
       {{"list.txt", utf16_list("😀.bmp\r\n")}, {"😀.bmp", kPicture}}, 0,
       "??.bmp\n" + kFinished, {{"😀.bm", kCrop}}},
      {"a UTF-8 list: names whose last character is past ASCII lose all of it",
       list_args("list.txt"),
       {{"list.txt", "画像\nスクリーン\n"}, {"画像", kPicture}, {"スクリーン", kPicture}}, 0,
       "画像\nスクリーン\n" + kFinished, {{"画", kCrop}, {"スクリー", kCrop}}},
      {"a UTF-16 list: names whose last character is past ASCII lose all of it",
       list_args("list.txt"),
       {{"list.txt", utf16_list("画像\r\nスクリーン\r\n")}, {"画像", kPicture},
        {"スクリーン", kPicture}},
       0, cp932("画像\nスクリーン\n") + kFinished, {{"画", kCrop}, {"スクリー", kCrop}}},
      {"a UTF-8 list naming a missing Japanese file", list_args("list.txt"),
       with_list(kana + "\n存在しない.bmp\n" + kanji + "\n"), 1,
       kana + "\n存在しない.bmp\n" + kReadError + "存在しない.bmp\n" + kAborted,
       {{"スクリーン.bm", kCrop}, {"存在しない.bm", kNoFile}, {"画像.bm", kNoFile}}},
  });
}

}  // namespace
