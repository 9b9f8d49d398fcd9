/*
 * Checks the program's message texts twice against one table. The first test compares each text's
 * raw bytes with the expected ones, format placeholders included, since nothing is formatted here.
 * The second runs the same bytes through shift_jis_to_utf8 and through a CP932 conversion, and
 * wants equal results. A row added to the table is therefore covered by both tests.
 */
#include "messages/messages.h"

#include <string>

#include <gtest/gtest.h>

#include "expected_messages.h"

namespace {

using expected::bad;
using expected::kInput;
using expected::kInputName;
using expected::kOutput;
using expected::kOutputName;

// Each text of messages.h beside the bytes the tests expect of it (expected_messages.h),
// its placeholders where the program fills them in.
const struct {
  const char* name;
  // Null only for the usage text, which has no single constant: each test joins its four pieces,
  // in order, and uses the result instead.
  const char* bytes;
  std::string expected;
} kMessages[] = {
    {"Usage", nullptr, expected::kUsage},
    {"ModeMissing", ::kModeMissing, expected::kModeMissing},
    {"BadX", ::kBadX, bad("X", "%s")},
    {"BadY", ::kBadY, bad("Y", "%s")},
    {"BadXS", ::kBadXS, bad("XS", "%s")},
    {"BadYS", ::kBadYS, bad("YS", "%s")},
    {"NameTooLong", ::kNameTooLong, expected::kNameTooLong},
    {"InputNameLine", ::kInputNameLine, kInputName + "%s\n"},
    {"OutputNameLine", ::kOutputNameLine, kOutputName + "%s\n"},
    {"InputWidthLine", ::kInputWidthLine, kInput + "XS = %d\n"},
    {"InputHeightLine", ::kInputHeightLine, kInput + "YS = %d\n"},
    {"OutputWidthLine", ::kOutputWidthLine, kOutput + "XS = %d\n"},
    {"OutputHeightLine", ::kOutputHeightLine, kOutput + "YS = %d\n"},
    {"ReadError", ::kReadError, expected::kReadError},
    {"NotBitmap", ::kNotBitmap, expected::kNotBitmap},
    {"UnsupportedBitmap", ::kUnsupportedBitmap, expected::kUnsupported},
    {"TooWide", ::kTooWide, expected::kTooWide},
    {"TooTall", ::kTooTall, expected::kTooTall},
    {"ImageTooLarge", ::kImageTooLarge, expected::kTooLarge},
    {"DataShort", ::kDataShort, expected::kDataShort},
    {"OpenError", ::kOpenError, expected::kOpenError},
    {"WriteError", ::kWriteError, expected::kWriteError},
    {"Finished", ::kFinished, expected::kFinished},
    {"Aborted", ::kAborted, expected::kAborted},
};

TEST(Messages, EveryTextIsItsJapaneseInShiftJis) {
  const std::string usage =
      std::string(::kUsageTitle) + ::kUsageHeading + ::kUsageFileMode + ::kUsageListMode;
  for (const auto& c : kMessages) {
    // Both sides are strings, so contents are compared, not pointers; a mismatch is reported by
    // name and the loop goes on.
    EXPECT_EQ(c.bytes != nullptr ? std::string(c.bytes) : usage, c.expected) << c.name;
  }
}

// On a terminal that shows UTF-8 (and a Windows console) every text is shown as its
// characters: the program's reading of each text's Shift_JIS bytes is iconv's.
TEST(Messages, EveryTextReadsInUtf8AsIconvReadsIt) {
  const std::string usage =
      std::string(::kUsageTitle) + ::kUsageHeading + ::kUsageFileMode + ::kUsageListMode;
  for (const auto& c : kMessages) {
    const std::string bytes = c.bytes != nullptr ? std::string(c.bytes) : usage;
    bool ok = false;
    const std::string want = encodings::convert(bytes, "CP932", "UTF-8", &ok);
    // Without a reference conversion there is nothing to compare with, so this ends the whole
    // test, later rows included.
    ASSERT_TRUE(ok) << c.name;
    // Text can grow in UTF-8: a two-byte kanji usually takes three bytes, and for 2 bytes of input
    // this gives room for 5.
    std::string got(2 * bytes.size() + 1, '\0');
    // The returned count cuts off the unused zero bytes, which would otherwise make the comparison
    // fail.
    got.resize(shift_jis_to_utf8(bytes.data(), bytes.size(), got.data(), got.size()));
    EXPECT_EQ(got, want) << c.name;
  }
}

}  // namespace
