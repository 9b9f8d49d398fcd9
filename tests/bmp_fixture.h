// What the tests need beside the picture builder: files read and written whole, sparse
// files, and a folder of a test's own.
#ifndef TESSARUNE_TESTS_BMP_FIXTURE_H
#define TESSARUNE_TESTS_BMP_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp_builder.h"

namespace fixture {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes to put at one place of a sparse file.
struct Piece {
  std::uint64_t at;
  std::string bytes;
};

// A file of length bytes that holds start at its beginning and each piece where it says,
// and reads as zeros elsewhere; where the file system allows, the rest takes no space.
inline void write_sparse(const std::filesystem::path& path, const std::string& start,
                         std::uint64_t length, const std::vector<Piece>& pieces) {
  write_file(path, start);
  std::filesystem::resize_file(path, length);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const Piece& p : pieces) {
    out.seekp(static_cast<std::streamoff>(p.at));
    out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
  }
}

// A fresh, empty folder for one test, removed again by the destructor.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tessarune-") + std::to_string(getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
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

}  // namespace fixture

#endif  // TESSARUNE_TESTS_BMP_FIXTURE_H
