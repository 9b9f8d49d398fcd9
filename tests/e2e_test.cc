// Runs the built program on files made here and compares its standard output, its exit
// status and every file it leaves, byte for byte.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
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
using fixture::reference_crop;
using fixture::TempDir;

// What a fixture file is: its bytes, or one of these markers.
const std::string kFolder = std::string("\0folder", 7);
// The length is passed because the literal starts with a NUL byte. Without it the string would end
// there and be empty, and since an empty prefix matches any contents, make_files would turn every
// fixture but a folder into a symbolic link. The leading NUL also keeps the markers apart from
// real contents: the list that begins with NUL and then "a.bmp" matches none of them.
const std::string kLinkPrefix = std::string("\0->", 3);
// The target goes into the link as given. A relative one is therefore resolved from the link's own
// folder, and it may lead nowhere: "missing/a.bm" makes a dangling link.
std::string link_to(const std::string& target) { return kLinkPrefix + target; }
const std::string kHardLinkPrefix = std::string("\0=>", 3);
// Unlike a symbolic link's target, this one is a name inside the test's folder, and make_files
// joins it to that folder. It must stand earlier in the same Files list, because a hard link can
// only be made to a file that exists.
std::string hard_link_to(const std::string& target) { return kHardLinkPrefix + target; }
// An absent value says that nothing may stand at the name, not even a link. An empty string is
// different: it asks for contents of no bytes.
const std::optional<std::string> kNoFile = std::nullopt;

using Files = std::vector<std::pair<std::string, std::string>>;
using Expected = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The tables below fill this aggregate by position, so the order of the fields is part of every
// case; a new field belongs at the end, with a default. The status has no Windows counterpart: one
// exit status must hold on both systems, even where the text or the files differ.
struct Case {
  // run_cases puts this into the trace of each failure, so it is what tells a failing row from its
  // neighbours in a long table.
  const char* why;
  std::vector<std::string> args;
  // The order matters where one file refers to another: the target of a hard link has to come
  // before the link.
  Files files;    // made in the folder before the run
  int status;
  std::string out;  // with LF line ends
  // Names that are not listed go unnoticed, so an empty list checks nothing beyond the status and
  // the text. A case about an output that must not appear has to name it with kNoFile.
  Expected after;   // files that must hold these bytes afterwards, or not exist
  // Where the Windows program must differ: why, in one line, and what it prints or
  // leaves there instead. A case with a reason and neither is not run on Windows.
  const char* windows_why = nullptr;
  // Set alone, this changes the text and nothing else: the files are still checked against after,
  // as in the case of a list that is a folder. It is written with LF too, since whichever text
  // run_case picks goes through as_printed.
  std::optional<std::string> windows_out = std::nullopt;
  // This takes the place of the whole of after and is not merged with it, so a file that must hold
  // the same bytes on both systems is repeated here, as shot1.bm is.
  std::optional<Expected> windows_after = std::nullopt;
};

// Makes the fixtures in the order given and tells their kinds apart by the marker their bytes
// begin with. The filesystem calls here take no error code and so throw: a folder or link that
// cannot be made fails the test instead of leaving the program to run on half a fixture.
void make_files(const TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    // A name may contain folders, as the four levels of nested_name do. For a plain name the
    // parent is the test's folder itself, which exists already, and the call changes nothing.
    std::filesystem::create_directories(path.parent_path());
    // The folder marker is compared as a whole string because nothing follows it. The two link
    // markers below are compared as prefixes, since the target comes after them.
    if (bytes == kFolder) {
      std::filesystem::create_directories(path);
    } else if (bytes.compare(0, kLinkPrefix.size(), kLinkPrefix) == 0) {
      std::filesystem::create_symlink(bytes.substr(kLinkPrefix.size()), path);
    } else if (bytes.compare(0, kHardLinkPrefix.size(), kHardLinkPrefix) == 0) {
      // Joined to dir because a bare relative target would be looked up from the test process's
      // current folder. The symbolic link above keeps its target bare for the opposite reason: the
      // system resolves it from where the link stands.
      std::filesystem::create_hard_link(dir / bytes.substr(kHardLinkPrefix.size()), path);
    } else {
      fixture::write_file(path, bytes);
    }
  }
}

// Drops every regular file in folder from memory.
void evict_all(const std::filesystem::path& folder) {
  // The walk enters real folders but does not follow links to folders. is_regular_file does follow
  // a link, which is why links are ruled out separately: with a.bm linked to list.txt, the list is
  // evicted once, under its own name.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) fixture::evict(entry.path());
  }
}

// The test for an empty list of arguments comes first because one case starts the program with
// none, and args[0] would not exist there. Just the flag is looked at, so a list-mode case that
// fails before it opens its list counts as well.
bool is_list_mode(const Case& c) {
  return !c.args.empty() && (c.args[0] == "-l" || c.args[0] == "-L");
}

// Runs one case in a folder of its own, its files dropped from memory first with cold.
void run_case(const Case& c, bool cold) {
  const bool windows = testing_windows_program();
  TempDir dir;
  make_files(dir, c.files);
  if (cold) evict_all(dir.path());
  const RunResult run = run_program(dir.path(), c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_SAME_BYTES(run.out, as_printed(windows && c.windows_out ? *c.windows_out : c.out));
  for (const auto& [name, bytes] : windows && c.windows_after ? *c.windows_after : c.after) {
    const std::filesystem::path path = dir / name;
    if (!bytes) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)))
          << name << " must not exist";
    } else {
      EXPECT_SAME_BYTES(fixture::read_file(path), *bytes) << name;
    }
  }
}

// Each pass of a case gets a folder of its own from run_case, so the pass from the disk cannot
// mistake outputs of the first pass for its own. The checks in run_case are of the EXPECT kind: a
// failing row is reported and the rest of the table still runs.
void run_cases(const std::vector<Case>& cases) {
  const bool windows = testing_windows_program();
  for (const Case& c : cases) {
    // A case is left out only if it has a reason and neither override. Without a reason it runs on
    // Windows against the common expectations, so an override given with no reason would still be
    // used: the reason decides about skipping and nothing else.
    if (windows && c.windows_why != nullptr && !c.windows_out && !c.windows_after) continue;
    // A list's pictures in memory, and again on the disk, where list mode looks ahead:
    // the run must be the same.
    for (const bool cold : {false, true}) {
      // On POSIX a list-mode case thus runs twice and a file-mode case once; on Windows a case
      // runs at most once, with its files left in memory.
      if (cold && (windows || !is_list_mode(c))) continue;
      SCOPED_TRACE(std::string(c.why) + (cold ? ", from the disk" : ""));
      run_case(c, cold);
    }
  }
}

// A relative name of exactly length bytes ending in ".bmp", in folders, since one file
// name may have at most 255 bytes here.
std::string nested_name(std::size_t length) {
  // The length must lie between 808 and 1,059. The folders take 804 bytes and ".bmp" takes 4, so
  // below 808 the unsigned subtraction in the return statement wraps round and the string
  // constructor throws. Above 1,059 the last part grows past 255 bytes.
  std::string name;
  // Four folders of 200 letters, "d" to "g", each with its slash: 4 x 201 = 804 bytes.
  for (int i = 0; i < 4; ++i) name += std::string(200, static_cast<char>('d' + i)) + "/";
  // For a length of 1,023 this adds 1,023 - 804 - 4 = 215 letters and the ending, a file name of
  // 219 bytes. The output of such a name is one byte shorter and stays in the same folder.
  return name + std::string(length - name.size() - 4, 'f') + ".bmp";
}


// The cases fix the order of the first checks. Too few arguments win over a bad flag, since "-x"
// with five arguments gives the usage text and with six the message about the mode. These failures
// come before the name lines are printed, which is why no name_lines appear here. A name of 1,024
// bytes is refused; the next test shows 1,023 accepted.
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
  // The longest name accepted. Its output, one byte shorter, is taken from it with substr(0,
  // 1022), which drops the final "p" just as the program must.
  const std::string deep = nested_name(1023);
  const std::string sjis_name = "\x89\xe6\x91\x9c.bmp";  // 画像.bmp
  // In these plain 24-bit crops a row is padded to a multiple of four bytes: 10 pixels take 30
  // bytes and are stored in 32, so the 10 x 5 crop has 54 + 5 x 32 = 214 bytes. A padding byte
  // with another value fails the comparison like a wrong pixel. An empty number counts as 0, and a
  // rectangle of no pixels still gives a file, its header alone.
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

// The text of each case shows how far the run came. The numbers are checked before the input is
// opened, so a bad X hides a missing file. The size lines appear once the header has been
// accepted, so they are absent for a file that is not a bitmap and present for a rectangle that
// does not fit, for missing pixel data and for an output that cannot be made.
TEST(EndToEnd, FileModeRefusesWithOneMessage) {
  const std::string old = "an older file";
  std::string eight_bit = kPicture;
  // Offset 28 of a BMP file holds the bits per pixel. Changing it alone leaves the pixels starting
  // right after the 54 header bytes, where a colour table for 8-bit pixels would have to stand.
  fixture::put_u16(eight_bit, 28, 8);
  std::string top_down = kPicture;
  // Offset 22 holds the height, and a negative one means that the rows are stored from the top
  // down. The cast gives the two's complement that the field needs, 4,294,967,248 for -48. The
  // rows themselves are not reordered, so the picture now shows its rows in reverse, and the case
  // takes its expected bytes from reference_crop on this very file instead of using kCrop.
  fixture::put_u32(top_down, 22, static_cast<std::uint32_t>(-48));
  // The truncated picture keeps 5,000 of 54 + 48 x 192 = 9,270 bytes and is cropped whole, so the
  // rectangle is certain to reach past the end. Most cases that start with an older output expect
  // it back unchanged, which shows that a refusal touches nothing at that name.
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
      {"an 8-bit bitmap whose colour table does not fit", {"-f", "a.bmp", "1", "2", "3", "4"},
       {{"a.bmp", eight_bit}, {"a.bm", old}}, 1, name_lines("a.bmp", "a.bm") + kUnsupported,
       {{"a.bm", old}}},
      {"a rectangle too wide", {"-f", "a.bmp", "55", "0", "10", "5"}, {{"a.bmp", kPicture}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kTooWide, {{"a.bm", kNoFile}}},
      {"a rectangle too tall", {"-f", "a.bmp", "0", "44", "10", "5"}, {{"a.bmp", kPicture}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kTooTall, {{"a.bm", kNoFile}}},
      {"a top-down picture: its height positive, cropped from its top", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", top_down}}, 0, name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5),
       {{"a.bm", *fixture::reference_crop(top_down, 10, 20, 10, 5)}}},
      {"a truncated picture", {"-f", "a.bmp", "0", "0", "64", "48"},
       {{"a.bmp", kPicture.substr(0, 5000)}, {"a.bm", old}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 64, 48) + kDataShort, {{"a.bm", old}}},
      {"an output that cannot be created", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", kFolder}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kOpenError + "a.bm\n", {}},
  });
}

// Pictures larger than any buffer of the program: cropped where the rectangle lies,
// refused where the file ends inside it.
TEST(EndToEnd, FileModeCropsPicturesOfAnySize) {
  const std::string old = "an older file";
  // A row takes 3 x 3,840 = 11,520 bytes and needs no padding, which is the row size used to
  // shorten the file below. The whole file has 54 + 2,160 x 11,520 = 24,883,254 bytes.
  const std::string uhd = make_bmp(3840, 2160);
  // The top 100 rows are stored last: cutting the file 50 rows short leaves them half.
  const std::string uhd_short = uhd.substr(0, uhd.size() - 50 * 11520);
  // The shortened file has lost 576,000 bytes, which are rows 0 to 49. A rectangle over rows 0 to
  // 99 is therefore refused, while one over rows 100 to 199 finds all its bytes and succeeds: what
  // counts is whether the rectangle's own rows are there, not whether the file is complete.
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

  // Reading the whole file would read gigabytes, and take many seconds: where the system
  // counts what the program reads, that is checked; else (the Windows program, under an
  // emulator) the time it takes, against what starting the program costs here, timed on
  // the usage text.
  auto start = std::chrono::steady_clock::now();
  run_program(dir.path(), {});
  const auto start_up = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  RunResult run = run_program(dir.path(), {"-f", "big.bmp", std::to_string(X),
                                           std::to_string(Y), std::to_string(XS),
                                           std::to_string(YS)});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0);
  EXPECT_SAME_BYTES(run.out, as_printed(name_lines("big.bmp", "big.bm") +
                                size_lines(kSide, kSide, XS, YS)));
  EXPECT_SAME_BYTES(fixture::read_file(dir / "big.bm"), expected_crop(X, Y, XS, YS));
  if (!testing_windows_program()) {
    EXPECT_GE(run.read, 0) << "the system does not say what the program read";
    EXPECT_LT(run.read, 64 << 10);
  } else {
    EXPECT_LT(took, start_up + std::chrono::seconds(1));
  }

  // 36,000 rows of 120,000 bytes: an output past what a BMP header can say.
  fixture::write_file(dir / "big.bm", "an older file");
  run = run_program(dir.path(), {"-f", "big.bmp", "0", "0", "40000", "36000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_SAME_BYTES(run.out, as_printed(name_lines("big.bmp", "big.bm") +
                                size_lines(kSide, kSide, kSide, 36000) + kTooLarge));
  EXPECT_SAME_BYTES(fixture::read_file(dir / "big.bm"), "an older file");
}

// A 64 x 48 picture of another kind than the plain 24-bit one.
std::string kind_of(std::uint16_t bits, std::uint32_t info_size, std::uint32_t compression,
                    bool top_down) {
  // Each kind keeps the size of 64 x 48, so one rectangle fits every picture of the mixed batch.
  // The row order is set in the layout before the bytes are made, so header and rows agree, unlike
  // a header patched afterwards.
  fixture::Layout l = fixture::layout_of(64, 48, bits, info_size, compression);
  l.top_down = top_down;
  return make_bmp(l);
}

TEST(EndToEnd, ListModeCropsEveryListedPicture) {
  const std::string other = make_bmp(30, 30);
  const std::string deep = nested_name(1023);
  const std::string deep_out = deep.substr(0, 1022);
  // A batch of every kind, as screenshots and scans from different tools come.
  const std::string mixed[] = {kind_of(1, 40, 0, false), kind_of(4, 40, 0, true),
                               kind_of(8, 12, 0, false), kind_of(16, 40, 3, false),
                               kind_of(32, 124, 3, true), kPicture};
  auto crop_of = [](const std::string& picture) { return *reference_crop(picture, 11, 20, 10, 5); };
  run_cases({
      {"pictures of every kind, each kept in its kind", list_args("list.txt", "11"),
       {{"list.txt", "1.bmp\n4.bmp\n8.bmp\n16.bmp\n32.bmp\n24.bmp\n"}, {"1.bmp", mixed[0]},
        {"4.bmp", mixed[1]}, {"8.bmp", mixed[2]}, {"16.bmp", mixed[3]}, {"32.bmp", mixed[4]},
        {"24.bmp", mixed[5]}},
       0, "1.bmp\n4.bmp\n8.bmp\n16.bmp\n32.bmp\n24.bmp\n" + kFinished,
       {{"1.bm", crop_of(mixed[0])}, {"4.bm", crop_of(mixed[1])}, {"8.bm", crop_of(mixed[2])},
        {"16.bm", crop_of(mixed[3])}, {"32.bm", crop_of(mixed[4])},
        {"24.bm", crop_of(mixed[5])}}},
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
      // Its echo ends its line: the closing line stands on a line of its own.
      {"a last line without LF", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp"}, {"a.bmp", kPicture}, {"b.bmp", kPicture}}, 0,
       "a.bmp\nb.bmp\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"a last line without LF that fails", list_args("list.txt"),
       {{"list.txt", "a.bmp\nmissing.bmp"}, {"a.bmp", kPicture}}, 1,
       "a.bmp\nmissing.bmp\n" + kReadError + "missing.bmp\n" + kAborted, {{"a.bm", kCrop}}},
      // An old Mac editor's line ends, and some tools': each CR a line end, each echo
      // ended by an LF after the line's bytes (CR LF on Windows, whose text stream makes
      // the LF a CR LF).
      {"CR lines crop every name", list_args("list.txt"),
       {{"list.txt", "a.bmp\r#c\r\rb.bmp\rc.bmp"}, {"a.bmp", kPicture}, {"b.bmp", kPicture},
        {"c.bmp", kPicture}},
       0, "a.bmp\r\nb.bmp\r\nc.bmp\n" + kFinished,
       {{"a.bm", kCrop}, {"b.bm", kCrop}, {"c.bm", kCrop}},
       "a text stream makes the LF after a CR a CR LF",
       "a.bmp\r\r\nb.bmp\r\r\nc.bmp\n" + kFinished},
      {"a CR line that fails ends the batch there", list_args("list.txt"),
       {{"list.txt", "a.bmp\rmissing.bmp\rb.bmp\r"}, {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       1, "a.bmp\r\nmissing.bmp\r\n" + kReadError + "missing.bmp\n" + kAborted,
       {{"a.bm", kCrop}, {"b.bm", kNoFile}},
       "a text stream makes the LF after a CR a CR LF",
       "a.bmp\r\r\nmissing.bmp\r\r\n" + kReadError + "missing.bmp\n" + kAborted},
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
       deep + "\n" + deep + "\r\n" + deep + "\n" + kFinished, {{deep_out, kCrop}}},
      {"a comment longer than a line is skipped whole", list_args("list.txt"),
       {{"list.txt", "#" + std::string(3000, 'c') + "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture},
        {"b.bmp", kPicture}},
       0, "b.bmp\n" + kFinished, {{"a.bm", kNoFile}, {"b.bm", kCrop}}},
      {"a later line names what an earlier line's output replaced: its new content",
       {"-l", "list.txt", "0", "0", "10", "5"},
       {{"list.txt", "a.bmpx\na.bmp\n"}, {"a.bmpx", kPicture}, {"a.bmp", other}}, 0,
       "a.bmpx\na.bmp\n" + kFinished,
       {{"a.bmp", expected_crop(0, 0, 10, 5)}, {"a.bm", expected_crop(0, 0, 10, 5)}}},
      {"a header-only crop", list_args("list.txt", "0", "0"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}}, 0, "a.bmp\n" + kFinished,
       {{"a.bm", expected_crop(0, 0, 10, 5)}}},
  });
}

// Outputs finished before the failure stay, and entries after it are not touched. The closing
// kAborted appears only once the batch has begun: a missing list or a bad number ends the run
// without it. The list is opened before the numbers are checked, so a missing list hides a bad X,
// the reverse of file mode.
TEST(EndToEnd, ListModeStopsAtTheFirstFailure) {
  const std::string old = "an older file";
  // The name needs 1,024 bytes where 1,023 are allowed. Its line is still echoed before the
  // message, while the line of 3,000 bytes further down is refused without an echo.
  const std::string deep = nested_name(1024);  // one byte too long
  // The list that starts with NUL is built with an explicit length of 7, since the literal would
  // otherwise count as empty. The list picture cut to 200 bytes is short for the default
  // rectangle: its lowest row, 24, is stored as row 23 from the bottom and starts at 54 + 23 x 192
  // = 4,470.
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
          // The change is made on a copy, in a lambda called on the spot, because put_u32 alters a
          // string in place and kPicture is shared by the other cases.
          std::string s = kPicture;
          // Offset 30 holds the compression. A value of 1 means 8-bit run-length coding, which
          // does not go with 24-bit pixels.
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

// The input, the list and an older output are never lost: an output is never written
// over the file being read or the list, and it is built beside its name and renamed
// into place.
TEST(EndToEnd, NeverDestroysAnInputAListOrAnOlderOutput) {
  // A picture with bytes unlike kPicture, so a check can tell which of the two files stands at a
  // name after the run.
  const std::string other = make_bmp(30, 30);
  // Used as the contents of a list called names.tx. Its second line, names.txt, loses its last
  // byte and becomes names.tx, so that entry's output would be the list being read.
  const std::string names = "a.bmp\nnames.txt\nb.bmp\n";
  // The blank before the second CR LF belongs to the name. On POSIX "shot2.bmp " is a missing file
  // and the read fails. Its output's name would be shot2.bmp, a picture that exists and must keep
  // its bytes.
  const std::string shots = "shot1.bmp\r\nshot2.bmp \r\n";
  // The cases that use this reason also give Windows text and files, so they do run there. They
  // end with the open error in place of the read error: the input is found, and then turns out to
  // be the file the output would replace.
  const char* const windows_drops =
      "Windows drops a name's trailing blanks and dots: the output's name is the input's";
  // Links are treated in two ways. One that leads to the input or to the list is refused with the
  // open error, and so is a hard link to the input. One that leads elsewhere, to another file, a
  // missing folder or a device, is replaced by the crop. The refusal holds even for a rectangle of
  // no pixels.
  run_cases({
      {"the output's name a link to the input", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("a.bmp")}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kOpenError + "a.bm\n",
       {{"a.bmp", kPicture}}},
      {"the same with a rectangle of no pixels", {"-f", "a.bmp", "0", "0", "0", "0"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("a.bmp")}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 0, 0) + kOpenError + "a.bm\n",
       {{"a.bmp", kPicture}}},
      {"the output's name a hard link to the input", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", hard_link_to("a.bmp")}}, 1,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5) + kOpenError + "a.bm\n",
       {{"a.bmp", kPicture}, {"a.bm", kPicture}}},
      {"a list whose line's output is the list", list_args("names.tx"),
       {{"names.tx", names}, {"a.bmp", kPicture}, {"names.txt", kPicture}, {"b.bmp", kPicture}},
       1, "a.bmp\nnames.txt\n" + kOpenError + "names.tx\n" + kAborted,
       {{"names.tx", names}, {"a.bm", kCrop}, {"names.txt", kPicture}, {"b.bm", kNoFile}}},
      {"an output's name a link to the list", list_args("list.txt"),
       {{"list.txt", "a.bmp\n"}, {"a.bmp", kPicture}, {"a.bm", link_to("list.txt")}}, 1,
       "a.bmp\n" + kOpenError + "a.bm\n" + kAborted, {{"list.txt", "a.bmp\n"}}},
      // A batch that has just replaced an older output looks at the next name before
      // it tries to take it: what stands there is judged the same.
      {"after a replaced output, a line whose output is the list", list_args("names.tx"),
       {{"names.tx", names}, {"a.bmp", kPicture}, {"a.bm", "an older file"},
        {"names.txt", kPicture}}, 1,
       "a.bmp\nnames.txt\n" + kOpenError + "names.tx\n" + kAborted,
       {{"names.tx", names}, {"a.bm", kCrop}, {"names.txt", kPicture}}},
      {"after a replaced output, one whose name is a hard link to its input",
       list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture}, {"a.bm", "an older file"},
        {"b.bmp", other}, {"b.bm", hard_link_to("b.bmp")}}, 1,
       "a.bmp\nb.bmp\n" + kOpenError + "b.bm\n" + kAborted,
       {{"a.bm", kCrop}, {"b.bmp", other}, {"b.bm", other}}},
      {"after a replaced output, a folder at the next one's name", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\n"}, {"a.bmp", kPicture}, {"a.bm", "an older file"},
        {"b.bmp", kPicture}, {"b.bm", kFolder}}, 1,
       "a.bmp\nb.bmp\n" + kOpenError + "b.bm\n" + kAborted, {{"a.bm", kCrop}}},
      {"after a replaced output, nothing at the next one's name", list_args("list.txt"),
       {{"list.txt", "a.bmp\nb.bmp\na.bmp\n"}, {"a.bmp", kPicture}, {"a.bm", "an older file"},
        {"b.bmp", kPicture}}, 0,
       "a.bmp\nb.bmp\na.bmp\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"a link at the output's name is replaced; what it led to is left alone",
       {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"other.bmp", other}, {"a.bm", link_to("other.bmp")}}, 0,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5),
       {{"a.bm", kCrop}, {"other.bmp", other}}},
      {"a link into a missing folder is replaced", {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("missing/a.bm")}}, 0,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5),
       {{"a.bm", kCrop}, {"missing", kNoFile}}},
      {"a link to a device is replaced; the device is left alone",
       {"-f", "a.bmp", "10", "20", "10", "5"},
       {{"a.bmp", kPicture}, {"a.bm", link_to("/dev/null")}}, 0,
       name_lines("a.bmp", "a.bm") + size_lines(64, 48, 10, 5), {{"a.bm", kCrop}},
       "Wine cannot rename onto a link to a device"},
      {"a list line with a trailing blank", list_args("list.txt"),
       {{"list.txt", shots}, {"shot1.bmp", kPicture}, {"shot2.bmp", kPicture}}, 1,
       shots + kReadError + "shot2.bmp \n" + kAborted,
       {{"shot1.bm", kCrop}, {"shot2.bmp", kPicture}, {"shot2.bm", kNoFile}}, windows_drops,
       shots + kOpenError + "shot2.bmp\n" + kAborted,
       Expected{{"shot1.bm", kCrop}, {"shot2.bmp", kPicture}}},
      {"a trailing dot on the command line", {"-f", "p.bmp.", "10", "20", "10", "5"},
       {{"p.bmp", kPicture}}, 1, name_lines("p.bmp.", "p.bmp") + kReadError + "p.bmp.\n",
       {{"p.bmp", kPicture}}, windows_drops,
       name_lines("p.bmp.", "p.bmp") + size_lines(64, 48, 10, 5) + kOpenError + "p.bmp\n",
       Expected{{"p.bmp", kPicture}}},
  });
}

using fixture::temporary_files;

// A small file system that a crop fills up. Needs root, to mount it.
TEST(EndToEnd, AnOlderOutputSurvivesAFullDisk) {
  fixture::TempDir dir;
  const std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directories(disk);
  if (run_command(dir.path(), {"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk.string()})
          .status != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  }
  const std::string picture = make_bmp(700, 700);  // 1,470,054 bytes: half of it is left
  const std::string old(200000, 'o');
  fixture::write_file(disk / "a.bmp", picture);
  fixture::write_file(disk / "a.bm", old);
  const RunResult run = run_program(disk, {"-f", "a.bmp", "0", "0", "700", "700"});
  EXPECT_EQ(run.status, 1);
  EXPECT_SAME_BYTES(run.out, as_printed(name_lines("a.bmp", "a.bm") +
                                size_lines(700, 700, 700, 700) + kWriteError + "a.bm\n"));
  EXPECT_TRUE(fixture::read_file(disk / "a.bm") == old);
  EXPECT_TRUE(fixture::read_file(disk / "a.bmp") == picture);
  EXPECT_EQ(temporary_files(disk), std::vector<std::string>{});
  run_command(dir.path(), {"umount", disk.string()});
}

// Both runs write the same bytes, so it does not matter which one finishes last. What the
// comparison catches is a file that is cut short or mixed from both, and the list of temporary
// files catches two runs disturbing each other's.
TEST(EndToEnd, TwoProcessesIntoOneOutputLeaveOneWholeFile) {
  fixture::TempDir dir;
  const std::string uhd = make_bmp(3840, 2160);
  fixture::write_file(dir / "a.bmp", uhd);
  const std::vector<std::string> args = {"-f", "a.bmp", "0", "0", "3840", "2160"};
  // The output stays from round to round: the first round starts with no a.bm, and the next two
  // replace one.
  for (int round = 0; round < 3; ++round) {
    const int first = start_program(dir.path(), args);
    // Started before the first is waited for, so the two can overlap; an output of 24,883,254
    // bytes gives them time to.
    const int second = start_program(dir.path(), args);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_for(first), 0);
    EXPECT_EQ(wait_for(second), 0);
    EXPECT_TRUE(fixture::read_file(dir / "a.bm") == expected_crop(0, 0, 3840, 2160));
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// The new file has the mode a file created under its own name gets, whatever the older
// one had: 0666 less the umask. The umasks tell that base from 0644 or 0600 (002, 0) and
// keep the group's and others' bits apart (077).
TEST(EndToEnd, TheOutputGetsTheModeOfANewFile) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX file modes";
  for (const mode_t mask : {mode_t{002}, mode_t{0}, mode_t{077}}) {
    fixture::TempDir dir;
    fixture::write_file(dir / "a.bmp", kPicture);
    fixture::write_file(dir / "a.bm", "an older file");
    chmod((dir / "a.bm").c_str(), 0400);
    const mode_t before = umask(mask);
    const RunResult run = run_program(dir.path(), {"-f", "a.bmp", "10", "20", "10", "5"});
    umask(before);
    EXPECT_EQ(run.status, 0);
    struct stat info;
    ASSERT_EQ(stat((dir / "a.bm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    EXPECT_SAME_BYTES(fixture::read_file(dir / "a.bm"), kCrop);
  }
}

const std::string kUtf8Mark = "\xef\xbb\xbf";
const std::string kUtf16Mark = "\xff\xfe";

// Puts the mark in front once. Cases that add raw code units in the middle of a list encode what
// follows with utf16le directly, so that no second mark appears there.
std::string utf16_list(const std::string& utf8) { return kUtf16Mark + encodings::utf16le(utf8); }

TEST(EndToEnd, ListModeReadsByteOrderMarks) {
  const char* const bytes_on_wine = "Wine names files in UTF-8: these names are not";
  // A mark is dropped at the very start of a list, and from the echo too; the same bytes on a
  // later line belong to the name. The literals "\xff" "a.bmp" are written in two parts because a
  // hexadecimal escape takes every hex digit that follows it and would swallow the "a".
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
       // Windows: the name opens only as UTF-8, and the code page has no U+FEFF.
       0, "a.bmp\n" + (testing_windows_program() ? "?" : kUtf8Mark) + "b.bmp\n" + kFinished,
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
       0, "a.bmp\r\nb.bmp\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}}},
      {"CR lines", list_args("list.txt"),
       {{"list.txt", utf16_list("a.bmp\r\rb.bmp\r")}, {"a.bmp", kPicture}, {"b.bmp", kPicture}},
       0, "a.bmp\r\nb.bmp\r\n" + kFinished, {{"a.bm", kCrop}, {"b.bm", kCrop}},
       "a text stream makes the LF after a CR a CR LF",
       "a.bmp\r\r\nb.bmp\r\r\n" + kFinished},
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
  // The null test has to come first, since a string cannot be built from a null pointer. rfind
  // with position 0 can match at the start only, which makes it a test for the prefix "ja_JP",
  // whatever encoding follows.
  if (locale == nullptr || std::string(locale).rfind("ja_JP", 0) != 0) {
    GTEST_SKIP() << "needs Wine in a Japanese locale: LC_ALL=ja_JP.UTF-8";
  }
  using encodings::cp932;
  // The third name contains a full-width space, U+3000, which is a letter like any other to the
  // list reader and not a blank to be dropped.
  const std::string kana = "スクリーン.bmp", kanji = "画像.bmp", space = "写真　2026.bmp";
  const Files pictures = {{kana, kPicture}, {kanji, kPicture}, {space, kPicture}};
  const Expected outputs = {{"スクリーン.bm", kCrop}, {"画像.bm", kCrop}, {"写真　2026.bm", kCrop}};
  // Works on a copy of the three pictures, so each case starts from the same files and differs in
  // its list alone.
  auto with_list = [&pictures](const std::string& list) {
    Files files = pictures;
    files.push_back({"list.txt", list});
    return files;
  };
  const std::string names = kana + "\n" + kanji + "\n" + space + "\n";
  const std::string names_crlf = kana + "\r\n" + kanji + "\r\n" + space + "\r\n";
  // The same names in the code page. They serve twice: as the contents of the Shift_JIS lists and
  // as the echo expected from the UTF-8 and UTF-16 lists.
  const std::string sjis = cp932(names), sjis_crlf = cp932(names_crlf);
  // A name here loses its last character, not its last byte: "画像" is four bytes in the code page
  // and becomes the two of "画", and from a UTF-8 list it goes from six bytes to three. A character
  // outside the code page is echoed as one "?", even an emoji that takes two UTF-16 units, while
  // the file is still opened and written under its exact name.
  run_cases({
      {"a Japanese name on the command line", {"-f", kana, "10", "20", "10", "5"},
       {{kana, kPicture}}, 0,
       name_lines(cp932(kana), cp932("スクリーン.bm")) + size_lines(64, 48, 10, 5),
       {{"スクリーン.bm", kCrop}}},
      {"a Shift_JIS list", list_args("list.txt"), with_list(sjis), 0, sjis + kFinished, outputs},
      {"a Shift_JIS list, CR LF", list_args("list.txt"), with_list(sjis_crlf), 0,
       sjis_crlf + kFinished, outputs},
      // Names that open only as UTF-8 (a list from Notepad) echo in the code page.
      {"a UTF-8 list: the echo is in the code page", list_args("list.txt"), with_list(names),
       0, sjis + kFinished, outputs},
      {"a UTF-8 list, CR LF", list_args("list.txt"), with_list(names_crlf), 0,
       sjis_crlf + kFinished, outputs},
      {"a UTF-8 list with a mark", list_args("list.txt"), with_list(kUtf8Mark + names), 0,
       sjis + kFinished, outputs},
      {"a UTF-8 list with a mark, CR LF", list_args("list.txt"),
       with_list(kUtf8Mark + names_crlf), 0, sjis_crlf + kFinished, outputs},
      {"a UTF-16 list: the echo is in the code page", list_args("list.txt"),
       with_list(utf16_list(names_crlf)), 0, sjis + kFinished, outputs},
      {"a UTF-16 name the code page cannot show: one ? a character", list_args("list.txt"),
       {{"list.txt", utf16_list("😀한.bmp\r\n")}, {"😀한.bmp", kPicture}}, 0,
       "??.bmp\n" + kFinished, {{"😀한.bm", kCrop}}},
      // A name in the code page loses its whole last character, as Windows reads it.
      {"a Shift_JIS name on the command line loses its whole last character",
       {"-f", "画像", "10", "20", "10", "5"}, {{"画像", kPicture}}, 0,
       name_lines(cp932("画像"), cp932("画")) + size_lines(64, 48, 10, 5), {{"画", kCrop}}},
      {"a Shift_JIS list: names lose their whole last character", list_args("list.txt"),
       {{"list.txt", cp932("画像\r\nスクリーン\r\n")}, {"画像", kPicture},
        {"スクリーン", kPicture}},
       0, cp932("画像\r\nスクリーン\r\n") + kFinished, {{"画", kCrop}, {"スクリー", kCrop}}},
      // Typed as ﾃｩ, whose Shift_JIS bytes C3 A9 are é in UTF-8: the name is as typed.
      {"a command-line name is never taken as UTF-8", {"-f", "cafﾃｩ.bmp", "10", "20", "10", "5"},
       {{"café.bmp", kPicture}}, 1,
       name_lines(cp932("cafﾃｩ.bmp"), cp932("cafﾃｩ.bm")) + kReadError + cp932("cafﾃｩ.bmp") +
           "\n",
       {{"café.bm", kNoFile}, {"café.bmp", kPicture}}},
      {"a UTF-8 list: names whose last character is past ASCII lose all of it",
       list_args("list.txt"),
       {{"list.txt", "画像\nスクリーン\n"}, {"画像", kPicture}, {"スクリーン", kPicture}}, 0,
       cp932("画像\nスクリーン\n") + kFinished, {{"画", kCrop}, {"スクリー", kCrop}}},
      {"a UTF-16 list: names whose last character is past ASCII lose all of it",
       list_args("list.txt"),
       {{"list.txt", utf16_list("画像\r\nスクリーン\r\n")}, {"画像", kPicture},
        {"スクリーン", kPicture}},
       0, cp932("画像\nスクリーン\n") + kFinished, {{"画", kCrop}, {"スクリー", kCrop}}},
      // The command line in UTF-16: names the code page cannot hold are taken exactly.
      {"a name the code page lacks a letter of, beside one it best-fits into",
       {"-f", "café.bmp", "10", "20", "10", "5"},
       {{"café.bmp", kPicture}, {"cafe.bmp", make_bmp(30, 30)}}, 0,
       name_lines("caf?.bmp", "caf?.bm") + size_lines(64, 48, 10, 5),
       {{"café.bm", kCrop}, {"cafe.bm", kNoFile}}},
      {"a yen sign is a letter, not a path separator", {"-f", "a¥b.bmp", "10", "20", "10", "5"},
       {{"a¥b.bmp", kPicture}, {"a/b.bmp", make_bmp(30, 30)}}, 0,
       name_lines("a?b.bmp", "a?b.bm") + size_lines(64, 48, 10, 5),
       {{"a¥b.bm", kCrop}, {"a/b.bm", kNoFile}}},
      {"a Korean name", {"-f", "한국.bmp", "10", "20", "10", "5"}, {{"한국.bmp", kPicture}}, 0,
       name_lines("??.bmp", "??.bm") + size_lines(64, 48, 10, 5), {{"한국.bm", kCrop}}},
      {"an emoji name: one ? for it", {"-f", "😀.bmp", "10", "20", "10", "5"},
       {{"😀.bmp", kPicture}}, 0, name_lines("?.bmp", "?.bm") + size_lines(64, 48, 10, 5),
       {{"😀.bm", kCrop}}},
      // Every name reaches the system in UTF-16, so a long one works as any other does.
      {"a list named past 260 characters, and a picture too", list_args(nested_name(900)),
       {{nested_name(900), cp932(nested_name(1000)) + "\n"}, {nested_name(1000), kPicture}}, 0,
       nested_name(1000) + "\n" + kFinished,
       {{nested_name(1000).substr(0, 999), kCrop}}},
      {"a list whose own name is Korean", list_args("목록.txt"),
       {{"목록.txt", "a.bmp\n"}, {"a.bmp", kPicture}}, 0, "a.bmp\n" + kFinished,
       {{"a.bm", kCrop}}},
      {"full-width digits are not a number", {"-f", kana, "１０", "20", "10", "5"},
       {{kana, kPicture}}, 1,
       name_lines(cp932(kana), cp932("スクリーン.bm")) + bad("X", cp932("１０")),
       {{"スクリーン.bm", kNoFile}}},
      // Windows drops trailing blanks and dots: each of these outputs' names is its input.
      {"a trailing dot on the command line", {"-f", "画像.bmp.", "10", "20", "10", "5"},
       {{kanji, kPicture}}, 1,
       name_lines(cp932("画像.bmp."), cp932(kanji)) + size_lines(64, 48, 10, 5) + kOpenError +
           cp932(kanji) + "\n",
       {{kanji, kPicture}}},
      {"a trailing blank in a Shift_JIS list", list_args("list.txt"),
       {{"list.txt", cp932("画像.bmp \r\n")}, {kanji, kPicture}}, 1,
       cp932("画像.bmp \r\n") + kOpenError + cp932(kanji) + "\n" + kAborted, {{kanji, kPicture}}},
      {"a trailing dot in a UTF-8 list", list_args("list.txt"),
       {{"list.txt", "画像.bmp.\n"}, {kanji, kPicture}}, 1,
       cp932("画像.bmp.\n") + kOpenError + cp932(kanji) + "\n" + kAborted, {{kanji, kPicture}}},
      {"a trailing blank in a UTF-16 list", list_args("list.txt"),
       {{"list.txt", utf16_list("画像.bmp \r\n")}, {kanji, kPicture}}, 1,
       cp932("画像.bmp \n") + kOpenError + cp932(kanji) + "\n" + kAborted, {{kanji, kPicture}}},
      {"a UTF-8 list naming a missing Japanese file", list_args("list.txt"),
       with_list(kana + "\n存在しない.bmp\n" + kanji + "\n"), 1,
       cp932(kana + "\n存在しない.bmp\n") + kReadError + cp932("存在しない.bmp\n") + kAborted,
       {{"スクリーン.bm", kCrop}, {"存在しない.bm", kNoFile}, {"画像.bm", kNoFile}}},
  });
}

// The command line under a Western code page (1252), LC_ALL=en_US.UTF-8 under Wine:
// Japanese names are taken exactly all the same, and nothing is best-fitted into a digit.
TEST(EndToEnd, NamesOnWindowsInAWesternCodePage) {
  if (!testing_windows_program()) GTEST_SKIP() << "for the Windows program";
  const char* was = std::getenv("LC_ALL");
  // Copied before the variable is changed, because setenv may invalidate the text that getenv
  // returned. Afterwards the old pointer is only compared with null, to tell an unset variable
  // from an empty one.
  const std::string before = was != nullptr ? was : "";
  // Programs started from here on inherit this value. Nothing between this line and the restoring
  // below returns early, and an ASSERT added in between would break that.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  // In this code page "é" is the single byte E9, so the name "café" in a list loses one byte and
  // becomes "caf". Full-width digits have no place in it, so each is shown as "?" in the message
  // about X instead of being turned into 1 and 0.
  run_cases({
      {"a Japanese name", {"-f", "画像.bmp", "10", "20", "10", "5"}, {{"画像.bmp", kPicture}},
       0, name_lines("??.bmp", "??.bm") + size_lines(64, 48, 10, 5), {{"画像.bm", kCrop}}},
      {"a name the code page holds is its bytes", {"-f", "café.bmp", "10", "20", "10", "5"},
       {{"café.bmp", kPicture}}, 0,
       name_lines("caf\xe9.bmp", "caf\xe9.bm") + size_lines(64, 48, 10, 5),
       {{"café.bm", kCrop}}},
      {"full-width digits are not 10", {"-f", "a.bmp", "１０", "20", "10", "5"},
       {{"a.bmp", kPicture}}, 1, name_lines("a.bmp", "a.bm") + bad("X", "??"),
       {{"a.bm", kNoFile}}},
      // Typed as Ã©, whose bytes C3 A9 in this code page are é in UTF-8.
      {"a command-line name is never taken as UTF-8", {"-f", "cafÃ©.bmp", "10", "20", "10", "5"},
       {{"café.bmp", kPicture}}, 1,
       name_lines("caf\xc3\xa9.bmp", "caf\xc3\xa9.bm") + kReadError + "caf\xc3\xa9.bmp\n",
       {{"café.bm", kNoFile}, {"café.bmp", kPicture}}},
      {"a list in the code page", list_args("list.txt"),
       {{"list.txt", "caf\xe9\r\n"}, {"café", kPicture}}, 0, "caf\xe9\r\n" + kFinished,
       {{"caf", kCrop}}},
      {"an emoji name: one ? for it", {"-f", "a😀.bmp", "10", "20", "10", "5"},
       {{"a😀.bmp", kPicture}}, 0, name_lines("a?.bmp", "a?.bm") + size_lines(64, 48, 10, 5),
       {{"a😀.bm", kCrop}}},
  });
  // The Japanese test above reads this variable to decide whether it can run, so a value left
  // behind would make it skip if it ran later in the same process. A variable that was unset is
  // removed again and not set to an empty text.
  if (was != nullptr) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
