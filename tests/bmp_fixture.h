// What the GoogleTest suites need beside the picture builder and the file helpers
// (files.h): a comparison of byte strings, names, a folder of a test's own, a working
// folder changed for a while, a list opened as list mode opens it, and a picture slow to
// crop.
#ifndef TESSARUNE_TESTS_BMP_FIXTURE_H
#define TESSARUNE_TESTS_BMP_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "files.h"
#include "list/list.h"
#include "platform/platform.h"

namespace fixture {

// Bytes as C escapes, for a message.
inline std::string escaped(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    }
  }
  return text;
}

// Whether got holds exactly want's bytes. A mismatch gives both lengths and the first
// offset where they differ, with the bytes around it on both sides (and short strings
// whole): EXPECT_EQ would work out a line-by-line difference of the whole, which for
// megabytes of pixels takes gigabytes of memory before it prints anything.
inline ::testing::AssertionResult same_bytes(const char* got_text, const char* want_text,
                                             const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  constexpr std::size_t kShown = 64;
  auto around = [&](const std::string& bytes) {
    if (got.size() <= kShown && want.size() <= kShown) return escaped(bytes);
    const std::size_t from = at < kShown / 4 ? 0 : at - kShown / 4;
    return "..." + escaped(bytes.substr(from, kShown)) + "...";
  };
  return ::testing::AssertionFailure()
         << got_text << " (" << got.size() << " bytes) and " << want_text << " ("
         << want.size() << " bytes) differ first at offset " << at << ":\n  "
         << around(got) << "\n  " << around(want);
}

// The same for a reference reader's answer, which may be none.
template <typename Bytes>
::testing::AssertionResult same_bytes(const char* got_text, const char* want_text,
                                      const std::string& got, const std::optional<Bytes>& want) {
  if (!want.has_value()) {
    return ::testing::AssertionFailure() << want_text << " holds nothing to compare with";
  }
  return same_bytes(got_text, want_text, got, *want);
}

#define EXPECT_SAME_BYTES(got, want) EXPECT_PRED_FORMAT2(::fixture::same_bytes, got, want)

// A name of text's bytes, as POSIX takes it.
inline Name name_of(const std::string& text) {
  Name name{};
  text.copy(name.text, kMaxNameLength);
  return name;
}

// A fresh, empty folder for one test, removed again by the destructor.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A folder of the test's own in parent.
  explicit TempDir(const std::filesystem::path& parent) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tessarune-") + std::to_string(getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = parent / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes folder the working folder until it goes out of scope, then the one before again.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A list opened as list mode opens it, its mark taken; closed when the test is done.
struct OpenList {
  explicit OpenList(const std::filesystem::path& path) {
    EXPECT_TRUE(open_list(name_of(path.string()), &list));
    take_byte_order_mark(&list);
  }
  ~OpenList() { close_list(&list); }
  EntryKind next() { return read_entry(&list, line); }
  ListFile list{};
  char line[kLineBufferSize] = {};
};

// A picture 40,000 pixels wide and rows tall, sparse on disk: its first pixel's column
// is read a row at a time, so cutting it out takes long enough for a test to catch the
// program at it (0 0 1 rows).
inline void write_slow_picture(const std::filesystem::path& path, int rows) {
  std::string header = make_bmp(1, rows).substr(0, 54);
  put_u32(header, 18, 40000);
  write_sparse(path, header, 54 + std::uint64_t{120000} * rows, {});
}

}  // namespace fixture

#endif  // TESSARUNE_TESTS_BMP_FIXTURE_H
