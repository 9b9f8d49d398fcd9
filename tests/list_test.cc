// The list reader on its own: marks, 8-bit and UTF-16 lines, what is passed over, where
// a name ends, and coming back to a place.
#include "list/list.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "text_encodings.h"

namespace {

using encodings::utf16le;

// What read_entry gave, one entry at a time: the name for kName, else the kind's word.
std::vector<std::string> entries_of(const std::string& bytes) {
  fixture::TempDir dir;
  fixture::write_file(dir / "list.txt", bytes);
  const Name name = fixture::name_of((dir / "list.txt").string());
  ListFile list;
  std::vector<std::string> seen;
  if (!open_list(name, &list)) return {"(cannot open)"};
  take_byte_order_mark(&list);
  char line[kLineBufferSize];
  while (list.file != kNoFile) {
    const EntryKind kind = read_entry(&list, line);
    if (kind == EntryKind::kEnd) break;
    if (kind == EntryKind::kReadError) {
      seen.push_back("(read error)");
      break;
    }
    if (kind == EntryKind::kTooLong) {
      seen.push_back("(too long)");
      break;
    }
    Name entry{};
    LineText text = LineText::kEightBit;
    if (!name_from_line(line, list, &entry, &text)) {
      seen.push_back("(name too long)");
      continue;
    }
    seen.push_back(entry.text);
  }
  close_list(&list);
  return seen;
}

TEST(ReadEntry, TakesNamesAndPassesOverCommentsAndEmptyLines) {
  const std::string longest(1023, 'n');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> entries;
  } cases[] = {
      {"LF lines", "a.bmp\nb.bmp\n", {"a.bmp", "b.bmp"}},
      {"CR LF lines: the CR ends the name", "a.bmp\r\nb.bmp\r\n", {"a.bmp", "b.bmp"}},
      {"the last line without LF", "a.bmp\nb.bmp", {"a.bmp", "b.bmp"}},
      {"blanks belong to the name", " a b.bmp \t\n", {" a b.bmp \t"}},
      {"a CR alone ends a line", "a\rb.bmp\n", {"a", "b.bmp"}},
      {"CR lines (an old Mac editor's)", "a.bmp\rb.bmp\r", {"a.bmp", "b.bmp"}},
      {"CR lines, the last without its CR", "a.bmp\rb.bmp", {"a.bmp", "b.bmp"}},
      {"a CR, then a CR LF: a line, then an empty one", "a.bmp\r\r\nb.bmp\n",
       {"a.bmp", "b.bmp"}},
      {"comments and empty lines ended by a CR", "#x\r\r#y\ra.bmp\r", {"a.bmp"}},
      {"a comment longer than any name, ended by a CR",
       "#" + std::string(5000, 'c') + "\ra.bmp\r", {"a.bmp"}},
      {"a comment whose LF has no room is passed over to it",
       "#" + std::string(1024, 'c') + "\nb.bmp\n", {"b.bmp"}},
      {"the longest name, ended by a CR", longest + "\rb.bmp", {longest, "b.bmp"}},
      {"comments and empty lines", "#x\n\n\r\na.bmp\n#\n", {"a.bmp"}},
      {"only the first byte makes a comment", " #a.bmp\na#1.bmp\n", {" #a.bmp", "a#1.bmp"}},
      {"a comment longer than any name is passed over whole",
       "#" + std::string(5000, 'c') + "\na.bmp\n", {"a.bmp"}},
      {"the longest name", longest + "\r\n", {longest}},
      {"one byte more fits the line but not a name", longest + "n\n", {"(name too long)"}},
      {"a line longer than any name", std::string(1030, 'n') + "\n", {"(too long)"}},
      {"an empty list", "", {}},
      {"a UTF-8 mark is not part of the first name", "\xef\xbb\xbf" "a.bmp\n", {"a.bmp"}},
      {"half a UTF-8 mark is", "\xef\xbb" "a\n", {"\xef\xbb" "a"}},
      {"a lone FF starts a name", "\xff" "a.bmp\n", {"\xff" "a.bmp"}},
      {"a mark alone", "\xef\xbb\xbf", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entries_of(c.bytes), c.entries) << c.what;
  }
}

TEST(ReadEntry, ReadsAUtf16ListAsUtf8AndRefusesWhatDoesNotDecode) {
  const std::string mark = "\xff\xfe";
  auto kanji = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "画";
    return text;
  };
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> entries;
  } cases[] = {
      {"names in UTF-8", mark + utf16le("画像.bmp\r\na.bmp\n"), {"画像.bmp", "a.bmp"}},
      {"a character beyond the first 65,536", mark + utf16le("😀.bmp\n"), {"😀.bmp"}},
      {"comments are passed over", mark + utf16le("#画像\r\n\r\nb.bmp"), {"b.bmp"}},
      {"CR lines", mark + utf16le("画像.bmp\ra.bmp\r#c\r\rb.bmp"),
       {"画像.bmp", "a.bmp", "b.bmp"}},
      {"a comment longer than any name, ended by a CR",
       mark + utf16le("#" + kanji(400) + "\ra.bmp\r"), {"a.bmp"}},
      {"the longest name, ended by a CR", mark + utf16le(kanji(341) + "\ra.bmp"),
       {kanji(341), "a.bmp"}},
      {"a CR, then a list that ends inside a unit", mark + utf16le("a.bmp\r") + "b",
       {"a.bmp", "(read error)"}},
      // The comment fills the line but for its LF, which still ends it.
      {"a comment whose LF has no room is passed over to it",
       mark + utf16le("#" + kanji(341) + "c\nb.bmp\n"), {"b.bmp"}},
      {"a list that ends inside a unit", mark + utf16le("a.bmp\n") + "b",
       {"a.bmp", "(read error)"}},
      {"half a surrogate pair", mark + utf16le("a") + std::string("\x00\xd8", 2) + utf16le(".bmp\n"),
       {"(read error)"}},
      {"a low surrogate first", mark + std::string("\x00\xdc", 2) + utf16le("\n"),
       {"(read error)"}},
      // The limit is in bytes of the name as held, three a character here.
      {"the longest name, 1,023 bytes in UTF-8", mark + utf16le(kanji(341) + "\n"),
       {kanji(341)}},
      {"one byte more", mark + utf16le(kanji(341) + "a\n"), {"(name too long)"}},
      {"a line longer than any name", mark + utf16le(kanji(342) + "\n"), {"(too long)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entries_of(c.bytes), c.entries) << c.what;
  }
}

// A list is read some thousand bytes at a time: lines, line ends and UTF-16 units that lie
// across two reads are read as any others. Names of 1 to 12 bytes after a comment of 1
// to 13 put each kind of line end across a read's end somewhere.
TEST(ReadEntry, ReadsLinesThatLieAcrossTwoReads) {
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    names.push_back(std::string(1 + i % 12, static_cast<char>('a' + i % 26)));
  }
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (int shift = 0; shift < 13; ++shift) {
      const char* end_name = end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF";
      SCOPED_TRACE(testing::Message() << "line end " << end_name << ", shifted by " << shift);
      std::string text = "#" + std::string(static_cast<std::size_t>(shift), 'c') + end;
      for (const std::string& name : names) text += name + end;
      EXPECT_EQ(entries_of(text), names);
      EXPECT_EQ(entries_of("\xff\xfe" + utf16le(text)), names);
    }
  }
}

TEST(ListPlace, ComingBackReadsTheSameEntriesAgain) {
  fixture::TempDir dir;
  fixture::write_file(dir / "list.txt", "a.bmp\n#c\nb.bmp\nc.bmp\n");
  const Name name = fixture::name_of((dir / "list.txt").string());
  ListFile list;
  ASSERT_TRUE(open_list(name, &list));
  take_byte_order_mark(&list);
  char line[kLineBufferSize];
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  std::uint64_t place = 0;
  ASSERT_TRUE(mark_place(list, &place));
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  ASSERT_EQ(read_entry(&list, line), EntryKind::kEnd);
  ASSERT_TRUE(return_to(&list, place));
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  EXPECT_EQ(std::string(line), "b.bmp\n");
  EXPECT_TRUE(list.identified);
  EXPECT_TRUE(list.facts.regular);
  close_list(&list);
  EXPECT_EQ(list.file, kNoFile);
}

// Coming back to a place read several reads before, and to one after it again.
TEST(ListPlace, ComingBackAcrossReads) {
  fixture::TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "p" + std::to_string(i) + ".bmp\n";
  fixture::write_file(dir / "list.txt", text);
  fixture::OpenList open(dir / "list.txt");
  std::vector<std::uint64_t> places;
  while (open.next() == EntryKind::kName) {
    places.emplace_back();
    ASSERT_TRUE(mark_place(open.list, &places.back()));
  }
  ASSERT_EQ(places.size(), 2000u);
  for (const int entry : {10, 1900, 5, 1000, 1001, 1999}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(return_to(&open.list, places[static_cast<std::size_t>(entry) - 1]));
    ASSERT_EQ(open.next(), EntryKind::kName);
    EXPECT_EQ(std::string(open.line), "p" + std::to_string(entry) + ".bmp\n");
  }
}

// Coming back to a place at the list's end, once the end was met, reads a line added
// since: the end met is forgotten, as a look ahead that met it needs.
TEST(ListPlace, ComingBackToTheEndAsksTheFileAgain) {
  fixture::TempDir dir;
  fixture::write_file(dir / "list.txt", "a.bmp\n");
  fixture::OpenList open(dir / "list.txt");
  ASSERT_EQ(open.next(), EntryKind::kName);
  std::uint64_t place = 0;
  ASSERT_TRUE(mark_place(open.list, &place));
  ASSERT_EQ(open.next(), EntryKind::kEnd);
  fixture::write_file(dir / "list.txt", "a.bmp\nb.bmp\n");
  ASSERT_TRUE(return_to(&open.list, place));
  ASSERT_EQ(open.next(), EntryKind::kName);
  EXPECT_EQ(std::string(open.line), "b.bmp\n");
}

// Bytes read but still to be handed out (those of a first line that only looked like
// the start of a mark, the unit after a CR in a UTF-16 list) come before the place
// marked: coming back to it reads them again.
TEST(ListPlace, BytesStillToBeHandedOutAreReadAgain) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t skipped;  // entries read before the place is marked
    std::string again;    // the line read at the place, and again after coming back
  } cases[] = {
      {"the bytes of what looked like a mark", "\xef" "a.bmp\nb.bmp\n", 0,
       "\xef" "a.bmp\n"},
      {"the unit after a CR", "\xff\xfe" + utf16le("a.bmp\rb.bmp\rc.bmp\r"), 1, "b.bmp\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir dir;
    fixture::write_file(dir / "list.txt", c.bytes);
    ListFile list;
    ASSERT_TRUE(open_list(fixture::name_of((dir / "list.txt").string()), &list));
    take_byte_order_mark(&list);
    char line[kLineBufferSize];
    for (std::size_t i = 0; i < c.skipped; ++i) {
      ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
    }
    std::uint64_t place = 0;
    ASSERT_TRUE(mark_place(list, &place));
    ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
    EXPECT_EQ(std::string(line), c.again);
    ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
    ASSERT_TRUE(return_to(&list, place));
    ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
    EXPECT_EQ(std::string(line), c.again);
    close_list(&list);
  }
}

// At an entry's turn the list is read as the file holds it then, whatever was read of it
// ahead (the reader's bytes, its end met, a unit held back): here the file is written
// anew after one entry was read.
TEST(ListPlace, ATurnReadsWhatTheFileHoldsNow) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
    std::string line;  // the entry read at the next turn
  } cases[] = {
      {"a line after the place changed", "a.bmp\nb.bmp\n", "a.bmp\nc.bmp\n", "c.bmp\n"},
      {"a line added after a last line without its end", "a.bmp", "a.bmp\nb.bmp\n",
       "b.bmp\n"},
      {"the same with a unit held back after a CR", "\xff\xfe" + utf16le("a.bmp\rb.bmp\r"),
       "\xff\xfe" + utf16le("a.bmp\rc.bmp\r"), "c.bmp\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir dir;
    fixture::write_file(dir / "list.txt", c.before);
    fixture::OpenList open(dir / "list.txt");
    ASSERT_EQ(open.next(), EntryKind::kName);
    // Written over in place, as an editor that keeps the file does.
    std::ofstream(dir / "list.txt", std::ios::binary | std::ios::in) << c.after;
    read_afresh(&open.list);
    ASSERT_EQ(open.next(), EntryKind::kName);
    EXPECT_EQ(std::string(open.line), c.line);
  }
}

TEST(OpenList, AMissingListDoesNotOpen) {
  fixture::TempDir dir;
  ListFile list;
  EXPECT_FALSE(open_list(fixture::name_of((dir / "missing.txt").string()), &list));
  EXPECT_EQ(list.file, kNoFile);
}

}  // namespace
