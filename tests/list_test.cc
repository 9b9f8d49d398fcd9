// The list reader on its own: marks, 8-bit and UTF-16 lines, what is passed over, where
// a name ends, and coming back to a place.
#include "list/list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "text_encodings.h"

namespace {

using encodings::utf16le;

// What read_entry gave, one entry at a time: the name for kName, else the kind's word.
std::vector<std::string> entries_of(const std::string& bytes) {
  // The bytes go through a real file, so every case takes the same path: open, take the mark, read
  // line by line, turn each line into a name.
  fixture::TempDir dir;
  fixture::write_file(dir / "list.txt", bytes);
  const Name name = fixture::name_of((dir / "list.txt").string());
  ListFile list;
  std::vector<std::string> seen;
  if (!open_list(name, &list)) return {"(cannot open)"};
  // This has to come before the first read_entry: a UTF-8 mark left in place would become part of
  // the first name, and a UTF-16 list would be read as bytes.
  take_byte_order_mark(&list);
  char line[kLineBufferSize];
  // The list is left at its end, at a read error or at a line too long for the buffer. A name that
  // is too long only adds its word, and reading goes on with the next line.
  while (list.stream != nullptr) {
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
    // This limit is tighter than the line's: 1,024 n's and an LF come back from read_entry as
    // kName and fail here, while 1,030 n's and an LF are already kTooLong there.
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
  // With CR LF this makes a line of 1,025 bytes, as long as the next case's 1,024 n's and LF. One
  // is taken and the other is not, so it is the name that is measured, without its line end.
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
      {"a CR inside a line ends the name", "a\rb.bmp\n", {"a"}},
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
  // Each 画 is two bytes in the list but three in UTF-8: 341 of them make 1,023 bytes, an added a
  // makes 1,024, and 342 make 1,026, though those take only 684 bytes in the list.
  auto kanji = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "画";
    return text;
  };
  // The surrogate cases give std::string a length of 2 because their first byte is zero, where a C
  // string would end. 00 D8 is the high half D800, here followed by a full stop instead of a low
  // half; 00 DC is the low half DC00 with nothing before it.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> entries;
  } cases[] = {
      {"names in UTF-8", mark + utf16le("画像.bmp\r\na.bmp\n"), {"画像.bmp", "a.bmp"}},
      {"a character beyond the first 65,536", mark + utf16le("😀.bmp\n"), {"😀.bmp"}},
      {"comments are passed over", mark + utf16le("#画像\r\n\r\nb.bmp"), {"b.bmp"}},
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
  // The place lies after a.bmp and before the comment, so coming back has to pass over #c a second
  // time to reach b.bmp.
  ASSERT_TRUE(mark_place(list, &place));
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  // Reading to the end first checks that return_to also works on a list that is used up.
  ASSERT_EQ(read_entry(&list, line), EntryKind::kEnd);
  ASSERT_TRUE(return_to(&list, place));
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  // The line still has its LF; name_from_line is what ends the name.
  EXPECT_EQ(std::string(line), "b.bmp\n");
  EXPECT_TRUE(list.identified);
  EXPECT_TRUE(list.facts.regular);
  close_list(&list);
  EXPECT_EQ(list.stream, nullptr);
}

// The bytes of a first line that only looked like the start of a mark are still to be
// handed out: no place can be marked until they are.
TEST(ListPlace, NoPlaceWhileBytesOfAMarkAreHeld) {
  fixture::TempDir dir;
  // The literal is split because a is a hex digit and would be read as part of the \x escape. EF
  // alone begins a UTF-8 mark, but the a after it does not go on with one.
  fixture::write_file(dir / "list.txt", "\xef" "a.bmp\nb.bmp\n");
  const Name name = fixture::name_of((dir / "list.txt").string());
  ListFile list;
  ASSERT_TRUE(open_list(name, &list));
  take_byte_order_mark(&list);
  std::uint64_t place = 0;
  EXPECT_FALSE(mark_place(list, &place));
  char line[kLineBufferSize];
  ASSERT_EQ(read_entry(&list, line), EntryKind::kName);
  EXPECT_EQ(std::string(line), "\xef" "a.bmp\n");
  EXPECT_TRUE(mark_place(list, &place));
  close_list(&list);
}

TEST(OpenList, AMissingListDoesNotOpen) {
  fixture::TempDir dir;
  ListFile list;
  EXPECT_FALSE(open_list(fixture::name_of((dir / "missing.txt").string()), &list));
  // A null stream tells that nothing is open, which is why entries_of can return without
  // close_list when opening fails.
  EXPECT_EQ(list.stream, nullptr);
}

}  // namespace
