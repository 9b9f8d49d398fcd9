/*
 * Checks how the command line's texts become numbers, a crop rectangle, an input name and an
 * output name. Most tests run a table of cases through one function; those needing a whole command
 * line build an argv and pass it through take_command_line first, as the parsers read a
 * CommandLine. Refusals are judged by the return value and by the exact text captured from stdout.
 */
#include "cli/cli.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "expected_messages.h"

namespace {

using fixture::name_of;

// The 1022, 1023 and 1024 byte strings below sit right at this limit, so a changed limit stops the
// build instead of leaving them to test the wrong edge.
static_assert(kMaxNameLength == 1023, "the name tests assume 1,023-byte names");

TEST(ParseParam, AcceptsDigitsOnlyUpToTheLargest32BitValue) {
  const struct {
    const char* text;
    // -1 stands for a refusal and cannot be mistaken for a parsed number, since a minus sign is
    // itself refused.
    int value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},               // leading zeros
      {"", 0},                  // an empty argument
      {"2147483647", 2147483647},  // the largest accepted
      {"0002147483647", 2147483647},
      {"2147483648", -1},       // one more
      {"4294967296", -1},       // wraps to 0 in 32 bits
      {"99999999999999999999999", -1},
      {"+5", -1},
      {"-5", -1},
      {"5.0", -1},
      {"1e3", -1},
      {" 5", -1},
      {"5 ", -1},
      {"0x10", -1},
      {"\xef\xbc\x95", -1},     // a full-width 5
  };
  for (const auto& c : cases) {
    // The brackets make an empty text or a stray space visible in a failure message.
    EXPECT_EQ(parse_param(c.text), c.value) << "[" << c.text << "]";
  }
}

// A command line of seven arguments whose numbers are texts, each spelled as bytes.
CommandLine with_numbers(const char* const (&texts)[4]) {
  const char* const argv[] = {"tessarune", "-f", "a.bmp", texts[0], texts[1], texts[2],
                              texts[3], nullptr};
  // The count of 7 leaves out the closing null pointer, as main's argc does.
  CommandLine line{};
  take_command_line(7, argv, &line);
  return line;
}

TEST(ParseCropRect, FillsAllFourInOrder) {
  CropRect rect{};
  // "030" must give 30; read as octal it would give 24.
  ASSERT_TRUE(parse_crop_rect(with_numbers({"10", "20", "030", "5"}), &rect));
  EXPECT_EQ(rect.X, 10);
  EXPECT_EQ(rect.Y, 20);
  EXPECT_EQ(rect.XS, 30);
  EXPECT_EQ(rect.YS, 5);
}

TEST(ParseCropRect, ReportsOnlyTheFirstBadNumberAsTyped) {
  const struct {
    const char* texts[4];
    std::string printed;
  } cases[] = {
      {{"x", "y", "z", "w"}, expected::bad("X", "x")},
      {{"1", "%s%d", "z", "w"}, expected::bad("Y", "%s%d")},
      {{"1", "2", "-3", "w"}, expected::bad("XS", "-3")},
      {{"1", "2", "3", "2147483648"}, expected::bad("YS", "2147483648")},
  };
  for (const auto& c : cases) {
    CropRect rect{};
    const CommandLine line = with_numbers(c.texts);
    // Capturing the whole output proves that later bad numbers stay unreported: the first row has
    // four, yet only X may be printed. "%s%d" would come out changed if it were used as a printf
    // format.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parse_crop_rect(line, &rect));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

TEST(MakeOutputName, DropsTheLastByteWhateverItIs) {
  const struct {
    std::string name;
    std::string output;
  } cases[] = {
      {"a.bmp", "a.bm"},
      {"photo.BMP", "photo.BM"},
      {"scan", "sca"},
      {"a.bm", "a.b"},
      {"x", ""},
      {"", ""},
      {"dir/a b.bmp", "dir/a b.bm"},
      // A name ending in a two-byte Shift_JIS character loses only its second byte.
      {"\x89\xe6\x91\x9c", "\x89\xe6\x91"},
      {std::string(1023, 'n'), std::string(1022, 'n')},
  };
  for (const auto& c : cases) {
    // The old text exposes a missing terminator: "a.bmp" would then give "a.bm over from before".
    Name output = name_of("left over from before");
    make_output_name(name_of(c.name), &output);
    EXPECT_EQ(std::string(output.text), c.output) << c.name;
  }
}

TEST(TakeNameArgument, KeepsTheLongestNameAndRefusesOneByteMore) {
  const std::string longest(1023, 'a');
  const std::string too_long(1024, 'b');
  auto line_naming = [](const std::string& name) {
    const char* const argv[] = {"tessarune", "-f", name.c_str(), nullptr};
    CommandLine line{};
    take_command_line(3, argv, &line);
    return line;
  };
  Name name{};
  ASSERT_TRUE(take_name_argument(line_naming(longest), &name));
  EXPECT_EQ(std::string(name.text), longest);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(take_name_argument(line_naming(too_long), &name));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected::kNameTooLong);
  // A refusal leaves the name from the earlier call untouched.
  EXPECT_EQ(std::string(name.text), longest);
}

}  // namespace
