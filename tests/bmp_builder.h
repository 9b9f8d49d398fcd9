// Builds BMP files in memory, and says what cropping one must give, for the tests and
// the fuzzers alike. Written apart from the program's engine, so that the two check each
// other: it knows the format, not the program's code.
#ifndef TESSARUNE_TESTS_BMP_BUILDER_H
#define TESSARUNE_TESTS_BMP_BUILDER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

inline std::uint32_t get_u16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

inline std::uint32_t get_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Bytes one stored row of a picture w pixels wide takes: 3 a pixel, padded to 4.
inline std::uint64_t stride(std::int64_t w) {
  return (3 * static_cast<std::uint64_t>(w) + 3) / 4 * 4;
}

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

// What cropping the BMP file in to the rectangle (X, Y, XS, YS) must write, worked out
// from the file's own header; nothing when the crop must be refused: no "BM" or less
// than a 54-byte header, anything but uncompressed 24-bit pixels after an info header of
// 40 bytes or more, a rectangle outside the picture (a top-down one included), rows past
// the file's end, or an output past what a header's 32-bit size field can say. The
// output is a plain 54-byte header (the input's, with its sizes, data offset, planes and
// colour counts made right for the output) and the rectangle's rows, bottom-up, zero-padded.
inline std::optional<std::string> reference_crop(const std::string& in, std::int64_t X,
                                                 std::int64_t Y, std::int64_t XS,
                                                 std::int64_t YS) {
  if (in.size() < 54 || in[0] != 'B' || in[1] != 'M') return std::nullopt;
  const std::uint64_t info_size = get_u32(in, 14);
  const std::uint64_t offset = get_u32(in, 10);
  if (info_size < 40 || get_u16(in, 28) != 24 || get_u32(in, 30) != 0 ||
      offset < 14 + info_size) {
    return std::nullopt;
  }
  const std::int64_t W = static_cast<std::int32_t>(get_u32(in, 18));
  const std::int64_t H = static_cast<std::int32_t>(get_u32(in, 22));
  if (X + XS > W || Y + YS > H) return std::nullopt;
  const std::uint64_t in_stride = stride(W);
  const std::uint64_t out_stride = stride(XS);
  if (XS > 0 && YS > 0) {
    // The rectangle's top row is stored last.
    const std::uint64_t end = offset + static_cast<std::uint64_t>(H - 1 - Y) * in_stride +
                              3 * static_cast<std::uint64_t>(X + XS);
    if (end > in.size()) return std::nullopt;
  }
  const std::uint64_t length = 54 + static_cast<std::uint64_t>(YS) * out_stride;
  if (length > 0xffffffffu) return std::nullopt;

  std::string out(static_cast<std::size_t>(length), '\0');
  out.replace(0, 54, in, 0, 54);
  put_u32(out, 2, static_cast<std::uint32_t>(length));
  put_u32(out, 10, 54);
  put_u32(out, 14, 40);
  put_u32(out, 18, static_cast<std::uint32_t>(XS));
  put_u32(out, 22, static_cast<std::uint32_t>(YS));
  put_u16(out, 26, 1);
  put_u32(out, 34, static_cast<std::uint32_t>(length - 54));
  put_u32(out, 46, 0);
  put_u32(out, 50, 0);
  for (std::int64_t r = 0; r < YS && XS > 0; ++r) {
    const std::uint64_t from =
        offset + static_cast<std::uint64_t>(H - Y - YS + r) * in_stride + 3 * X;
    out.replace(static_cast<std::size_t>(54 + r * out_stride), static_cast<std::size_t>(3 * XS),
                in, static_cast<std::size_t>(from), static_cast<std::size_t>(3 * XS));
  }
  return out;
}

}  // namespace fixture

#endif  // TESSARUNE_TESTS_BMP_BUILDER_H
