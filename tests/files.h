// Files read and written whole, sparse files, files dropped from memory, and what a
// process has open or left: shared by the GoogleTest suites and the fuzzers, so nothing
// here needs GoogleTest.
#ifndef TESSARUNE_TESTS_FILES_H
#define TESSARUNE_TESTS_FILES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Whether the first page of the file open as file is in memory, as the pages mapped say
// (or, where they cannot tell, as if it were).
inline bool first_page_in_memory(int file) {
  unsigned char page = 1;
  void* mapped = mmap(nullptr, 1, PROT_READ, MAP_SHARED, file, 0);
  if (mapped != MAP_FAILED) {
    if (mincore(mapped, 1, &page) != 0) page = 1;
    munmap(mapped, 1);
  }
  return (page & 1) != 0;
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
  const bool left = !first_page_in_memory(file);
  close(file);
  return left;
}

// Puts the file's bytes on the disk and leaves them in memory: no write-back starts later
// that could hold its pages while a test asks whether they are in memory.
inline void settle(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return;
  fdatasync(file);
  close(file);
  read_file(path);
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

// How many files the process has open ("self" for this one).
inline std::size_t open_descriptors(const std::string& process = "self") {
  std::size_t count = 0;
  std::error_code gone;
  for (auto entry = std::filesystem::directory_iterator("/proc/" + process + "/fd", gone);
       !gone && entry != std::filesystem::directory_iterator(); entry.increment(gone)) {
    ++count;
  }
  return count;
}

// The folder where scratch files go: TMPDIR where it is set, else /tmp.
inline std::filesystem::path scratch_folder() {
  const char* set = std::getenv("TMPDIR");
  return set != nullptr && *set != '\0' ? set : "/tmp";
}

}  // namespace fixture

#endif  // TESSARUNE_TESTS_FILES_H
