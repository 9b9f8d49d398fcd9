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

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "platform/platform.h"

namespace fixture {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A name of text, spelled as form says: as the command line gives it unless told.
inline Name name_of(const std::string& text, NameForm form = NameForm::kBytes) {
  Name name{};
  text.copy(name.text, kMaxNameLength);
  name.form = form;
  return name;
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

// Puts the file's bytes on the disk and drops them from memory, so that the next read
// comes from the disk, as a batch of pictures not yet looked at does. Where the file
// system keeps files in memory only (tmpfs) they stay there. Returns whether the file's
// first page is out of memory now.
inline bool evict(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  fdatasync(file);
  posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
  unsigned char page = 1;
  void* mapped = mmap(nullptr, 1, PROT_READ, MAP_SHARED, file, 0);
  if (mapped != MAP_FAILED) {
    if (mincore(mapped, 1, &page) != 0) page = 1;
    munmap(mapped, 1);
  }
  close(file);
  return (page & 1) == 0;
}

// Files whose names start as temporary outputs' do, left in folder.
inline std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tessarune-", 0) == 0) left.push_back(name);
  }
  return left;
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

}  // namespace fixture

#endif  // TESSARUNE_TESTS_BMP_FIXTURE_H
