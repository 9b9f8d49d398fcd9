#include "modes/modes.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CutLineEnd, EndsTheNameAtTheFirstCrOrLf) {
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"a.bmp\n", "a.bmp"},
      {"a.bmp\r\n", "a.bmp"},
      {"a.bmp", "a.bmp"},          // the last line of a file without LF
      {" a b.bmp \t\n", " a b.bmp \t"},  // blanks belong to the name
      {"a#1.bmp\n", "a#1.bmp"},
      {"a\rb.bmp\n", "a"},
      {"\n", ""},
      {std::string(1023, 'n') + "\r\n", std::string(1023, 'n')},
  };
  for (const auto& c : cases) {
    std::string buffer = c.line;
    cut_line_end(buffer.data());
    EXPECT_EQ(std::string(buffer.c_str()), c.name);
  }
}

}  // namespace
