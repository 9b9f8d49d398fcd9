// Builds BMP files in memory, and says what cropping one must give, for the tests and
// the fuzzers alike. Written apart from the program's engine, so that the two check each
// other: it knows the format, not the program's code.
#ifndef TESSARUNE_TESTS_BMP_BUILDER_H
#define TESSARUNE_TESTS_BMP_BUILDER_H

#include <algorithm>
#include <climits>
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

// The stored bits of a pixel at 1 to 32 bits, where the picture is not built from Pixel
// (anything but 24 bits): no symmetry, and every bit of a wide value used.
inline std::uint32_t pattern_bits(int x, int y) {
  return static_cast<std::uint32_t>(x * 0x9e3779b1u ^ y * 0x85ebca77u ^ (x + y) * 0x27d4eb2fu);
}

struct Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bit_count = 24;
  std::uint32_t compression = 0;
  std::uint32_t info_size = 40;
  std::uint32_t gap = 0;                  // bytes between the tables and the pixel rows
  unsigned char padding = 0xee;           // the filler after each row's last pixel
  unsigned char header_fill = 0;          // the info-header bytes past offset 54
  std::uint32_t colours_used = 0;
  bool top_down = false;                  // rows stored from the top (a negative height)
  bool colour_table = false;              // a table of 2^bits (or colours_used) entries
  std::string profile;                    // an embedded profile (124-byte header)
  std::function<Pixel(int, int)> pixel = pattern;             // 24 bits
  std::function<std::uint32_t(int, int)> bits = pattern_bits;  // other depths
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

// The same at any depth: the row's bits, padded to a multiple of 32.
inline std::uint64_t stride_of(std::uint64_t bits, std::int64_t w) {
  return (bits * static_cast<std::uint64_t>(w) + 31) / 32 * 4;
}

// The stored bits of pixel x in row, at bits a pixel: the leftmost pixel in a byte's
// high bits below 8 bits, little-endian bytes from 8 bits up.
inline std::uint32_t get_pixel(const char* row, std::uint64_t bits, std::uint64_t x) {
  if (bits < 8) {
    const auto byte = static_cast<unsigned char>(row[x * bits / 8]);
    const std::uint64_t shift = 8 - bits - x * bits % 8;
    return (byte >> shift) & ((1u << bits) - 1);
  }
  std::uint32_t v = 0;
  for (std::uint64_t i = bits / 8; i-- > 0;) {
    v = v << 8 | static_cast<unsigned char>(row[x * bits / 8 + i]);
  }
  return v;
}

inline void put_pixel(char* row, std::uint64_t bits, std::uint64_t x, std::uint32_t v) {
  if (bits < 8) {
    const std::uint64_t shift = 8 - bits - x * bits % 8;
    const unsigned mask = ((1u << bits) - 1) << shift;
    auto& byte = reinterpret_cast<unsigned char&>(row[x * bits / 8]);
    byte = static_cast<unsigned char>((byte & ~mask) | ((v << shift) & mask));
    return;
  }
  for (std::uint64_t i = 0; i < bits / 8; ++i) {
    row[x * bits / 8 + i] = static_cast<char>(v >> (8 * i));
  }
}

// Bit masks of each depth's bit fields: 5-6-5 at 16 bits, 8-8-8 at 32, and alpha.
inline std::uint32_t mask_of(std::uint32_t bits, int channel) {
  static const std::uint32_t k16[] = {0xf800, 0x07e0, 0x001f, 0};
  static const std::uint32_t k32[] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
  return bits == 16 ? k16[channel] : k32[channel];
}

// A picture as the layout describes it, pixel(x, y) (or bits(x, y)) at column x of row
// y counted from the top, rows bottom-up unless top_down. Resolution fields are set so
// that copying them is seen; the bits after a row's last pixel hold padding.
inline std::string make_bmp(const Layout& l) {
  const bool core = l.info_size == 12;
  const std::uint32_t b = l.bit_count;
  const std::size_t masks =
      l.info_size == 40 ? (l.compression == 3 ? 12 : l.compression == 6 ? 16 : 0) : 0;
  std::size_t entries = 0;
  if (l.colour_table) entries = b <= 8 && l.colours_used == 0 ? 1u << b : l.colours_used;
  const std::size_t table = entries * (core ? 3 : 4);
  const std::size_t offset = 14 + l.info_size + masks + table + l.gap;
  const std::size_t rows = l.height > 0 ? static_cast<std::size_t>(l.height) : 0;
  const std::size_t row_size = l.width > 0 ? stride_of(b, l.width) : 0;
  std::string s(offset + rows * row_size, '\0');
  s[0] = 'B';
  s[1] = 'M';
  put_u32(s, 6, 0x04030201);
  put_u32(s, 10, static_cast<std::uint32_t>(offset));
  put_u32(s, 14, l.info_size);
  if (core) {
    put_u16(s, 18, static_cast<std::uint32_t>(l.width));
    put_u16(s, 20, static_cast<std::uint32_t>(l.height));
    put_u16(s, 22, 1);
    put_u16(s, 24, b);
  } else {
    put_u32(s, 18, static_cast<std::uint32_t>(l.width));
    put_u32(s, 22, static_cast<std::uint32_t>(l.top_down ? -l.height : l.height));
    put_u16(s, 26, 1);
    put_u16(s, 28, b);
    put_u32(s, 30, l.compression);
    put_u32(s, 34, static_cast<std::uint32_t>(rows * row_size));
    put_u32(s, 38, 2835);
    put_u32(s, 42, 3780);
    put_u32(s, 46, l.colours_used);
    put_u32(s, 50, l.colours_used);
  }
  for (std::size_t i = 14 + (core ? 12 : 40); i < offset; ++i) {
    s[i] = static_cast<char>(l.header_fill);
  }
  // The masks, at offset 54 whether they follow a 40-byte header or lie in a larger one:
  // red, green, blue, and alpha where there is room for it.
  if (!core && (l.compression == 3 || l.compression == 6)) {
    const int channels =
        l.info_size == 52 || (l.info_size == 40 && l.compression == 3) ? 3 : 4;
    for (int c = 0; c < channels; ++c) put_u32(s, 54 + 4 * c, mask_of(b, c));
  }
  for (std::size_t i = 0; i < table; ++i) {
    s[14 + l.info_size + masks + i] = static_cast<char>(i * 37 + 11);
  }
  for (std::size_t stored = 0; stored < rows; ++stored) {
    const int y = static_cast<int>(l.top_down ? stored : rows - 1 - stored);
    char* row = &s[offset + stored * row_size];
    for (std::size_t i = 0; i < row_size; ++i) row[i] = static_cast<char>(l.padding);
    for (int x = 0; x < l.width; ++x) {
      if (b == 24) {
        const Pixel p = l.pixel(x, y);
        row[3 * x] = static_cast<char>(p.b);
        row[3 * x + 1] = static_cast<char>(p.g);
        row[3 * x + 2] = static_cast<char>(p.r);
      } else {
        put_pixel(row, b, static_cast<std::uint64_t>(x), l.bits(x, y));
      }
    }
  }
  if (!l.profile.empty()) {
    // MBED: the profile follows the pixels; its offset counts from the info header.
    put_u32(s, 14 + 56, 0x4d424544);
    put_u32(s, 14 + 112, static_cast<std::uint32_t>(s.size() - 14));
    put_u32(s, 14 + 116, static_cast<std::uint32_t>(l.profile.size()));
    s += l.profile;
  }
  put_u32(s, 2, static_cast<std::uint32_t>(s.size()));
  return s;
}

// A layout of width x height pixels of a kind: bits a pixel, info-header size and
// compression, with the colour table that its depth needs below 16 bits.
inline Layout layout_of(std::int32_t width, std::int32_t height, std::uint16_t bits,
                        std::uint32_t info_size = 40, std::uint32_t compression = 0) {
  Layout l;
  l.width = width;
  l.height = height;
  l.bit_count = bits;
  l.info_size = info_size;
  l.compression = compression;
  l.colour_table = bits <= 8;
  return l;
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
// from the file's own header, a pixel at a time; nothing when the crop must be refused:
// - no "BM", or shorter than its headers (54 bytes, 26 with the 12-byte core header);
// - an info header of less than 40 bytes but the 12-byte one, a depth other
//   than 1, 4, 8, 16, 24 or 32 bits, compression other than none or bit fields (3, or 6
//   with alpha) at 16 and 32 bits, 16 or 32 bits in a core header, a height of -2^31,
//   pixels that start inside the headers;
// - for all but 24 bits without bit fields: an info header of a size other than 12, 40,
//   52, 56, 108 or 124 bytes, planes other than 1, a colour table of more
//   than 2^bits entries (256 at 16 and 32 bits), or one that runs past the pixels' start,
//   or past the file's end;
// - a rectangle outside the picture, rows or an embedded profile past the file's end, or
//   an output past what a header's 32-bit size field can say.
// The output of a 24-bit picture without bit fields is a plain 54-byte header (the
// input's, with its sizes, data offset, planes and colour counts made right for the
// output, the height negative for a top-down one); any other keeps the input's headers,
// masks and colour table byte for byte but for the file size, data offset, width, height
// and image size, and a version-5 header's profile follows the pixels. Rows keep the
// input's order, each padded with zero bits.
inline std::optional<std::string> reference_crop(const std::string& in, std::int64_t X,
                                                 std::int64_t Y, std::int64_t XS,
                                                 std::int64_t YS) {
  if (in.size() < 18 || in[0] != 'B' || in[1] != 'M') return std::nullopt;
  const std::uint64_t info_size = get_u32(in, 14);
  const bool core = info_size == 12;
  if (in.size() < (core ? 26u : 54u)) return std::nullopt;
  const std::uint64_t offset = get_u32(in, 10);
  std::int64_t W = 0, H = 0;
  std::uint64_t planes = 0, bits = 0, compression = 0, used = 0;
  bool top = false;
  if (core) {
    W = get_u16(in, 18);
    H = get_u16(in, 20);
    planes = get_u16(in, 22);
    bits = get_u16(in, 24);
  } else {
    if (info_size < 40) return std::nullopt;
    W = static_cast<std::int32_t>(get_u32(in, 18));
    const std::int64_t h = static_cast<std::int32_t>(get_u32(in, 22));
    if (h == INT32_MIN) return std::nullopt;
    top = h < 0;
    H = top ? -h : h;
    planes = get_u16(in, 26);
    bits = get_u16(in, 28);
    compression = get_u32(in, 30);
    used = get_u32(in, 46);
  }
  const bool depth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                     bits == 32;
  const bool fields = compression == 3 || compression == 6;
  if (!depth || (compression != 0 && !(fields && (bits == 16 || bits == 32))) ||
      (core && (bits == 16 || bits == 32)) || offset < 14 + info_size) {
    return std::nullopt;
  }
  const bool classic = bits == 24 && !core && compression == 0;
  std::uint64_t kept = 54;
  if (!classic) {
    if (planes != 1) return std::nullopt;
    if (!core && info_size != 40 && info_size != 52 && info_size != 56 && info_size != 108 &&
        info_size != 124) {
      return std::nullopt;
    }
    const std::uint64_t masks = info_size == 40 && fields ? (compression == 6 ? 16 : 12) : 0;
    const std::uint64_t entry = core ? 3 : 4;
    const std::uint64_t most = bits <= 8 ? std::uint64_t{1} << bits : 256;
    std::uint64_t count = bits <= 8 && used == 0 ? most : used;
    const std::uint64_t tables = 14 + info_size + masks;
    if (core && offset >= tables) count = std::min(count, (offset - tables) / entry);
    if (count > most || count > 256) return std::nullopt;
    kept = tables + count * entry;
    if (kept > offset || kept > in.size()) return std::nullopt;
  }
  if (X + XS > W || Y + YS > H) return std::nullopt;
  const std::uint64_t in_stride = stride_of(bits, W);
  const std::uint64_t out_stride = stride_of(bits, XS);
  // Stored row of picture row y, counted from the top.
  auto stored_row = [&](std::int64_t y) { return static_cast<std::uint64_t>(top ? y : H - 1 - y); };
  if (XS > 0 && YS > 0) {
    const std::uint64_t last = std::max(stored_row(Y), stored_row(Y + YS - 1));
    const std::uint64_t end = offset + last * in_stride +
                              (static_cast<std::uint64_t>(X + XS) * bits + 7) / 8;
    if (end > in.size()) return std::nullopt;
  }
  std::uint64_t profile_at = 0, profile_size = 0;
  if (!classic && info_size == 124) {
    const std::uint32_t space = get_u32(in, 14 + 56);
    if (space == 0x4d424544 || space == 0x4c494e4b) {
      profile_at = 14 + std::uint64_t{get_u32(in, 14 + 112)};
      profile_size = get_u32(in, 14 + 116);
      if (profile_at + profile_size > in.size()) return std::nullopt;
    }
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(YS) * out_stride;
  const std::uint64_t length = kept + pixels + profile_size;
  if (length > 0xffffffffu) return std::nullopt;

  std::string out(static_cast<std::size_t>(length), '\0');
  out.replace(0, static_cast<std::size_t>(kept), in, 0, static_cast<std::size_t>(kept));
  put_u32(out, 2, static_cast<std::uint32_t>(length));
  put_u32(out, 10, static_cast<std::uint32_t>(kept));
  if (core) {
    put_u16(out, 18, static_cast<std::uint32_t>(XS));
    put_u16(out, 20, static_cast<std::uint32_t>(YS));
  } else {
    put_u32(out, 18, static_cast<std::uint32_t>(XS));
    put_u32(out, 22, static_cast<std::uint32_t>(top ? -YS : YS));
    put_u32(out, 34, static_cast<std::uint32_t>(pixels));
  }
  if (classic) {
    put_u32(out, 14, 40);
    put_u16(out, 26, 1);
    put_u32(out, 46, 0);
    put_u32(out, 50, 0);
  }
  if (profile_size > 0) {
    put_u32(out, 14 + 112, static_cast<std::uint32_t>(kept + pixels - 14));
    out.replace(static_cast<std::size_t>(kept + pixels), static_cast<std::size_t>(profile_size),
                in, static_cast<std::size_t>(profile_at), static_cast<std::size_t>(profile_size));
  }
  // Output stored row r holds the same picture row as the input's stored row in that
  // place: the rectangle's rows, in the input's order.
  for (std::int64_t r = 0; r < YS && XS > 0; ++r) {
    const std::int64_t y = top ? Y + r : Y + YS - 1 - r;
    const char* from = in.data() + offset + stored_row(y) * in_stride;
    char* to = &out[static_cast<std::size_t>(kept + static_cast<std::uint64_t>(r) * out_stride)];
    for (std::int64_t i = 0; i < XS; ++i) {
      put_pixel(to, bits, static_cast<std::uint64_t>(i),
                get_pixel(from, bits, static_cast<std::uint64_t>(X + i)));
    }
  }
  return out;
}

}  // namespace fixture

#endif  // TESSARUNE_TESTS_BMP_BUILDER_H
