// Builds BMP files in memory for the tests, and small helpers to damage them.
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

namespace fixture {

struct Pixel {
  unsigned char b, g, r;
};

// No symmetry and no repeat below 256 pixels, so a flip, a shift or a swap of channels
// shows: blue is the column, green the row (both counted from the top left), red a mix.
inline Pixel pattern(int x, int y) {
  return {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
          static_cast<unsigned char>(0x5a ^ (x * 3 + y * 7))};
}

struct Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bit_count = 24;
  std::uint32_t compression = 0;
  std::uint32_t info_size = 40;
  std::uint32_t gap = 0;                  // bytes between the headers and the pixel rows
  unsigned char padding = 0xee;           // the filler at the end of each row
  unsigned char header_fill = 0;          // the info-header bytes past offset 54
  std::uint32_t colours_used = 0;
  std::function<Pixel(int, int)> pixel = pattern;
};

inline void put_u16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

inline void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  put_u16(s, at, v);
  put_u16(s, at + 2, v >> 16);
}

inline std::uint32_t get_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

inline std::size_t stride(std::int64_t w) { return static_cast<std::size_t>((3 * w + 3) / 4 * 4); }

// A bottom-up 24-bit picture as the layout describes it, pixel(x, y) at column x of row
// y counted from the top. Resolution fields are set so that copying them is seen.
inline std::string make_bmp(const Layout& l) {
  const std::size_t offset = 14 + l.info_size + l.gap;
  const std::size_t rows = l.height > 0 ? static_cast<std::size_t>(l.height) : 0;
  const std::size_t row_size = l.width > 0 ? stride(l.width) : 0;
  std::string s(offset + rows * row_size, '\0');
  s[0] = 'B';
  s[1] = 'M';
  put_u32(s, 2, static_cast<std::uint32_t>(s.size()));
  put_u32(s, 6, 0x04030201);
  put_u32(s, 10, static_cast<std::uint32_t>(offset));
  put_u32(s, 14, l.info_size);
  put_u32(s, 18, static_cast<std::uint32_t>(l.width));
  put_u32(s, 22, static_cast<std::uint32_t>(l.height));
  put_u16(s, 26, 1);
  put_u16(s, 28, l.bit_count);
  put_u32(s, 30, l.compression);
  put_u32(s, 34, static_cast<std::uint32_t>(rows * row_size));
  put_u32(s, 38, 2835);
  put_u32(s, 42, 3780);
  put_u32(s, 46, l.colours_used);
  put_u32(s, 50, l.colours_used);
  for (std::size_t i = 54; i < offset; ++i) s[i] = static_cast<char>(l.header_fill);
  for (std::size_t stored = 0; stored < rows; ++stored) {
    const int y = static_cast<int>(rows - 1 - stored);
    char* row = &s[offset + stored * row_size];
    for (int x = 0; x < l.width; ++x) {
      const Pixel p = l.pixel(x, y);
      row[3 * x] = static_cast<char>(p.b);
      row[3 * x + 1] = static_cast<char>(p.g);
      row[3 * x + 2] = static_cast<char>(p.r);
    }
    for (std::size_t i = 3 * static_cast<std::size_t>(l.width); i < row_size; ++i) {
      row[i] = static_cast<char>(l.padding);
    }
  }
  return s;
}

inline std::string make_bmp(std::int32_t width, std::int32_t height) {
  Layout l;
  l.width = width;
  l.height = height;
  return make_bmp(l);
}

// What cropping a make_bmp(width, height) picture at (x, y) to xs by ys must give,
// built straight from the pattern: a plain 54-byte header, zero padding.
inline std::string expected_crop(int x, int y, std::int32_t xs, std::int32_t ys) {
  Layout l;
  l.width = xs;
  l.height = ys;
  l.padding = 0;
  l.pixel = [x, y](int i, int j) { return pattern(x + i, y + j); };
  return make_bmp(l);
}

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
