#include "ahead/ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "list/list.h"
#include "text_encodings.h"

namespace {

using fixture::name_of;

using fixture::OpenList;
using fixture::TempDir;

const CropRect kRect{10, 20, 10, 5};

// What reading a list gives, entry by entry: the kind, and the line of a name.
std::vector<std::string> entries(const std::filesystem::path& path, bool looking_ahead) {
  OpenList open(path);
  LookAhead ahead{};
  std::vector<std::string> read;
  for (;;) {
    const EntryKind kind = open.next();
    if (kind != EntryKind::kName) {
      read.push_back(kind == EntryKind::kEnd ? "(end)" : kind == EntryKind::kTooLong
                                                             ? "(too long)"
                                                             : "(read error)");
      break;
    }
    read.push_back(open.line);
    if (looking_ahead) {
      EXPECT_TRUE(look_ahead(&ahead, &open.list, kRect));
    }
  }
  return read;
}

// Whatever the look-ahead reads of a list, each entry, and the end or error after the
// last, comes at its turn exactly as it does when nothing is read ahead.
TEST(LookAhead, LeavesEveryEntryToItsTurn) {
  const std::string long_name(1024, 'n');
  const struct {
    const char* why;
    std::string list;
  } cases[] = {
      {"names, comments, empty lines", "a.bmp\n# c\n\nb.bmp\r\nc.bmp\nd.bmp\ne.bmp\nf.bmp\n"},
      {"no LF at the end", "a.bmp\nb.bmp"},
      {"CR lines", "a.bmp\r#c\r\rb.bmp\r\nc.bmp\rd.bmp\re.bmp"},
      {"UTF-16 CR lines", "\xff\xfe" + encodings::utf16le("a.bmp\rb.bmp\r\rc.bmp\rd.bmp\r")},
      {"a name one byte too long ahead", "a.bmp\nb.bmp\n" + long_name + "\nc.bmp\n"},
      {"a line longer than any name ahead", "a.bmp\n" + std::string(3000, 'x') + "\nb.bmp\n"},
      {"a long comment ahead", "a.bmp\n#" + std::string(3000, 'c') + "\nb.bmp\n"},
      {"a UTF-8 mark", "\xef\xbb\xbf" "a.bmp\nb.bmp\n"},
      {"UTF-16", "\xff\xfe" + encodings::utf16le("a.bmp\r\nb.bmp\r\n\r\nc.bmp\r\n")},
      {"UTF-16 that stops decoding ahead",
       "\xff\xfe" + encodings::utf16le("a.bmp\nb.bmp\nc.bmp\n") + "\x00\xd8" "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    fixture::write_file(dir / "list.txt", c.list);
    EXPECT_EQ(entries(dir / "list.txt", true), entries(dir / "list.txt", false));
  }
}

// Folders on each kind of file system a test can reach: wherever TMPDIR is, a tmpfs
// (where the system cannot tell whether bytes are in memory without mapping them), and
// the test's working folder (in the build folder, most often on a disk).
std::vector<std::filesystem::path> folders_of_each_kind() {
  std::vector<std::filesystem::path> folders = {std::filesystem::temp_directory_path(),
                                                std::filesystem::current_path()};
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) folders.push_back("/dev/shm");
  return folders;
}

// Pictures named ahead are asked for; a FIFO among them is left alone, so nothing waits
// for its writer.
TEST(LookAhead, AsksForTheNextPicturesAndLeavesAFifoAlone) {
  TempDir dir;
  const std::string picture = fixture::make_bmp(64, 48);
  for (const char* name : {"a.bmp", "b.bmp", "d.bmp", "e.bmp", "f.bmp"}) {
    fixture::write_file(dir / name, picture);
    fixture::evict(dir / name);
  }
  ASSERT_EQ(mkfifo((dir / "c.bmp").c_str(), 0600), 0);
  const std::string folder = dir.path().string() + "/";
  std::string names;
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"}) {
    names += folder + name + "\n";
  }
  fixture::write_file(dir / "list.txt", names);

  OpenList open(dir / "list.txt");
  ASSERT_EQ(open.next(), EntryKind::kName);
  LookAhead ahead{};
  const auto started = std::chrono::steady_clock::now();
  // The first look takes the next picture alone. (Whether it then goes on is not asked
  // here: a no-wait read may start the disk itself and, on a fast one, find the bytes in.)
  ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
  ASSERT_EQ(ahead.count, 1u);
  EXPECT_EQ(ahead.pictures[ahead.first].name.text, folder + "b.bmp");
  // The list goes on where it was.
  ASSERT_EQ(open.next(), EntryKind::kName);
  EXPECT_EQ(std::string(open.line), folder + "b.bmp\n");
  // Once its turn has passed, a picture is forgotten and the next ones taken in, the FIFO
  // among them, without waiting for it.
  ahead.stopped = false;
  ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(ahead.count, kLookAhead);
  const char* const expected[] = {"c.bmp", "d.bmp", "e.bmp", "f.bmp"};
  for (std::size_t i = 0; i < kLookAhead; ++i) {
    EXPECT_EQ(ahead.pictures[(ahead.first + i) % kLookAhead].name.text, folder + expected[i]);
  }
  ASSERT_EQ(open.next(), EntryKind::kName);
  EXPECT_EQ(std::string(open.line), folder + "c.bmp\n");
}

// A list of count pictures in dir, named by their full paths; those from the first cold
// one on are dropped from memory, the others read into it. Returns whether they all left
// it.
bool write_pictures(const TempDir& dir, int count, int first_cold) {
  const std::string picture = fixture::make_bmp(64, 48);
  std::string names;
  bool evicted = true;
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path path = dir / ("p" + std::to_string(i) + ".bmp");
    fixture::write_file(path, picture);
    if (i >= first_cold) {
      evicted = fixture::evict(path) && evicted;
    } else {
      fixture::settle(path);
    }
    names += path.string() + "\n";
  }
  fixture::write_file(dir / "list.txt", names);
  return evicted;
}

// Whether the system says, as the look-ahead asks it, that the whole picture at path is
// in memory now: a read that does not wait, or the pages mapped where that cannot tell.
// What the tests below need to hold is the system's answer, not the test's belief: a
// machine under load may drop a file's pages, or hold them locked for a moment.
bool system_says_in_memory(const std::filesystem::path& path) {
  const FileHandle file = open_if_regular(name_of(path.string()));
  if (file == kNoFile) return false;
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::size_t got = 0;
  bool in_memory = false;
  switch (read_in_memory(file, 0, bytes.data(), bytes.size(), &got)) {
    case Residence::kInMemory: in_memory = got == bytes.size(); break;
    case Residence::kWouldWait: break;
    case Residence::kCannotTell:
      in_memory = memory_holds(file, 0, bytes.size()) == Residence::kInMemory;
      break;
  }
  close_file(file);
  return in_memory;
}

// Pictures already in memory are not worth asking for: the look-ahead stops at the first
// turn, on every file system, tmpfs included, where the system can tell only by mapping.
// The picture it looks at must be in memory before the look and after it, as the system
// says: where it is not (the machine dropped it meanwhile), that folder is passed over.
TEST(LookAhead, StopsWhenThePicturesAreInMemory) {
  int tried = 0;
  for (const std::filesystem::path& parent : folders_of_each_kind()) {
    SCOPED_TRACE(parent.string());
    TempDir dir(parent);
    write_pictures(dir, 6, 6);
    const std::filesystem::path looked_at = dir / "p1.bmp";
    if (!system_says_in_memory(looked_at)) continue;
    OpenList open(dir / "list.txt");
    ASSERT_EQ(open.next(), EntryKind::kName);
    LookAhead ahead{};
    ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
    if (!ahead.stopped && !system_says_in_memory(looked_at)) continue;
    ++tried;
    EXPECT_TRUE(ahead.stopped);
  }
  if (tried == 0) {
    GTEST_SKIP() << "the system said of no folder that a picture just read is in memory";
  }
}

// One picture seen ahead that is not in memory keeps the look-ahead going, however many
// of the others need nothing (names that cannot be opened, here: nothing to ask for).
// The first look, at a cold picture, must not stop it, and the cold one of the second
// look must be out of memory before that look; where either is not so (tmpfs keeps every
// file in memory; a disk may bring a picture in at once), the folder is passed over.
TEST(LookAhead, GoesOnWhileAnyPictureSeenAheadIsNotInMemory) {
  int tried = 0;
  for (const std::filesystem::path& parent : folders_of_each_kind()) {
    SCOPED_TRACE(parent.string());
    TempDir dir(parent);
    const std::filesystem::path first = dir / "first.bmp", cold = dir / "cold.bmp";
    fixture::write_file(first, fixture::make_bmp(64, 48));
    fixture::write_file(cold, fixture::make_bmp(1920, 1080));
    if (!fixture::evict(first) || !fixture::evict(cold)) continue;
    const std::string folder = dir.path().string() + "/";
    fixture::write_file(dir / "list.txt", folder + "current.bmp\n" + first.string() + "\n" +
                                             folder + "missing1.bmp\n" + folder +
                                             "missing2.bmp\n" + folder + "missing3.bmp\n" +
                                             cold.string() + "\n");
    OpenList open(dir / "list.txt");
    LookAhead ahead{};
    ASSERT_EQ(open.next(), EntryKind::kName);
    ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
    if (ahead.stopped) continue;
    ASSERT_EQ(open.next(), EntryKind::kName);
    const int file = ::open(cold.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const bool cold_before = !fixture::first_page_in_memory(file);
    close(file);
    if (!cold_before) continue;
    ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
    ++tried;
    ASSERT_EQ(ahead.count, kLookAhead);
    EXPECT_FALSE(ahead.stopped) << "three of four needed nothing, the fourth was not in memory";
  }
  if (tried == 0) {
    GTEST_SKIP() << "no folder here let a picture leave memory and stay out of it";
  }
}

// Stopped, it looks at one more picture every kTurnsBetweenLooks turns, and starts again
// when that one comes from the disk: a batch that turns cold part way is asked for again.
// The name of the picture looked at last that the look-ahead still holds, or "".
std::string last_held(const LookAhead& ahead) {
  if (ahead.count == 0) return "";
  return ahead.pictures[(ahead.first + ahead.count - 1) % kLookAhead].name.text;
}

TEST(LookAhead, LooksAgainNowAndThenWhileStopped) {
  bool tried = false;
  for (const std::filesystem::path& parent : folders_of_each_kind()) {
    SCOPED_TRACE(parent.string());
    TempDir dir(parent);
    constexpr int kWarm = 1 + static_cast<int>(kLookAhead);
    if (!write_pictures(dir, kWarm + 4 * kTurnsBetweenLooks, kWarm)) continue;  // tmpfs
    // The first look is at p1, which must be in memory as the system says, before the
    // look and after it; else this folder cannot show what is asked here.
    const std::filesystem::path first_looked_at = dir / "p1.bmp";
    if (!system_says_in_memory(first_looked_at)) continue;
    OpenList open(dir / "list.txt");
    LookAhead ahead{};
    int turn = 0;
    int started_again = 0;
    const int turns = 1 + 4 * static_cast<int>(kTurnsBetweenLooks);
    while (started_again == 0 && turn < turns && open.next() == EntryKind::kName) {
      ++turn;
      const std::string last_before = last_held(ahead);
      ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
      if (turn == 1) {
        if (!ahead.stopped && !system_says_in_memory(first_looked_at)) break;
        tried = true;
        EXPECT_TRUE(ahead.stopped) << "the first pictures were in memory";
        continue;
      }
      // While stopped it looks at the entry after this one every kTurnsBetweenLooks
      // turns, and at nothing in between.
      const bool looked = last_held(ahead) != last_before &&
                          last_held(ahead) == (dir / ("p" + std::to_string(turn) + ".bmp")).string();
      EXPECT_EQ(looked, (turn - 1) % static_cast<int>(kTurnsBetweenLooks) == 0) << turn;
      if (!ahead.stopped) started_again = turn;
    }
    // It starts again at a look that found the picture out of memory. Where the disk is
    // quick enough to bring the picture in within the no-wait read that asked for it (a
    // virtual machine's disk cached by its host), every look may find it in memory: then
    // staying stopped is right.
    if (started_again > 0) {
      EXPECT_EQ((started_again - 1) % static_cast<int>(kTurnsBetweenLooks), 0) << started_again;
    }
  }
  if (!tried) {
    GTEST_SKIP() << "no folder here lets a file leave memory and keeps one read in it";
  }
}

// The end of the list met ahead is not its end: a line added since is read at its turn.
TEST(LookAhead, LeavesTheEndOfAGrowingListToItsTurn) {
  TempDir dir;
  fixture::write_file(dir / "list.txt", "a.bmp\nb.bmp\n");
  OpenList open(dir / "list.txt");
  LookAhead ahead{};
  ASSERT_EQ(open.next(), EntryKind::kName);
  ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));
  ASSERT_EQ(open.next(), EntryKind::kName);
  ASSERT_TRUE(look_ahead(&ahead, &open.list, kRect));  // meets the end
  fixture::write_file(dir / "list.txt", "a.bmp\nb.bmp\nc.bmp\n");
  ASSERT_EQ(open.next(), EntryKind::kName);
  EXPECT_EQ(std::string(open.line), "c.bmp\n");
  EXPECT_EQ(open.next(), EntryKind::kEnd);
}

}  // namespace
