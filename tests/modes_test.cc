#include "modes/modes.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"
#include "in_process.h"
#include "tessarune.h"
#include "text_encodings.h"

namespace {

using namespace expected;

// Nothing one run learns of its list (its encoding, how its names are spelled) is left
// for the next run in the same process: after a UTF-16 list, lists of bytes and names
// typed on the command line are bytes again.
TEST(RunTessarune, ASecondRunInTheSameProcessStartsAsTheFirst) {
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  const std::string picture = fixture::make_bmp(64, 48);
  const std::string crop = fixture::expected_crop(10, 20, 10, 5);
  // Names of bytes that are not UTF-8; the first starts with FF, as a UTF-16 mark does.
  const std::string mark_like = "\xff" "a.bmp", sjis = "\x89\xe6\x91\x9c.bmp";
  fixture::write_file("a.bmp", picture);
  fixture::write_file(mark_like, picture);
  fixture::write_file(sjis, picture);
  fixture::write_file("utf16.txt", "\xff\xfe" + encodings::utf16le("a.bmp\r\n"));
  fixture::write_file("bytes.txt", mark_like + "\n" + sjis + "\n");

  auto with_rect = [](std::vector<std::string> args) {
    args.insert(args.end(), {"10", "20", "10", "5"});
    return args;
  };
  InProcess run = run_here(with_rect({"-l", "utf16.txt"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_SAME_BYTES(run.out, "a.bmp\r\n" + kFinished);
  EXPECT_SAME_BYTES(fixture::read_file("a.bm"), crop);

  run = run_here(with_rect({"-l", "bytes.txt"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_SAME_BYTES(run.out, mark_like + "\n" + sjis + "\n" + kFinished);
  EXPECT_SAME_BYTES(fixture::read_file("\xff" "a.bm"), crop);
  EXPECT_SAME_BYTES(fixture::read_file("\x89\xe6\x91\x9c.bm"), crop);

  std::filesystem::remove("\x89\xe6\x91\x9c.bm");
  run = run_here(with_rect({"-f", sjis}));
  EXPECT_EQ(run.status, 0);
  EXPECT_SAME_BYTES(run.out, name_lines(sjis, "\x89\xe6\x91\x9c.bm") + size_lines(64, 48, 10, 5));
  EXPECT_SAME_BYTES(fixture::read_file("\x89\xe6\x91\x9c.bm"), crop);
}

// Pictures asked for ahead of their turn are let go of: a long list leaves no file open.
TEST(RunTessarune, ALongListLeavesNoFileOpen) {
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  const std::string names[] = {"a.bmp", "b.bmp", "c.bmp"};
  std::string list;
  for (const std::string& name : names) fixture::write_file(name, fixture::make_bmp(64, 48));
  for (int i = 0; i < 10000; ++i) list += names[i % 3] + "\n";
  fixture::write_file("list.txt", list);
  // One that fails part way, with pictures asked for ahead of it.
  fixture::write_file("failing.txt", "a.bmp\nmissing.bmp\nb.bmp\nc.bmp\na.bmp\n");
  const std::size_t before = fixture::open_descriptors();
  InProcess run = run_here({"-l", "list.txt", "10", "20", "10", "5"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), list.size() + kFinished.size());
  EXPECT_EQ(fixture::open_descriptors(), before);
  run = run_here({"-l", "failing.txt", "10", "20", "10", "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::open_descriptors(), before);
}

}  // namespace
