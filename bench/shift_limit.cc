// The limit a crop of a 1- or 4-bit picture that starts inside a byte is measured
// against: what the crop needs at the least when each row's bits must move. It reads the
// headers and colour table (up to the pixels' offset), then the rectangle's rows a batch
// at a time in one positioned read, shifts each row's bits left eight bytes a step (as one
// 64-bit word, the next byte's top bits brought in), and writes the output from a buffer
// of 256 KiB. No checks, no safe write: a yardstick, not a tool.
// Usage: shift_limit X Y XS YS FILE (cropped to FILE less its last byte).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kWriteSize = 256 * 1024;
static unsigned char head[4096];
static unsigned char rows[kReadSize + 16];
static unsigned char out[kWriteSize + 65536];
static char output_name[1024];

static std::int64_t field(const unsigned char* at) {
  return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                   static_cast<std::uint32_t>(at[3]) << 24);
}

static void put(unsigned char* at, std::int64_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::int64_t X = std::atoll(argv[1]), Y = std::atoll(argv[2]);
  const std::int64_t XS = std::atoll(argv[3]), YS = std::atoll(argv[4]);
  const int in = open(argv[5], O_RDONLY);
  if (in < 0 || pread(in, head, sizeof head, 0) < 54) return 1;
  const std::int64_t offset = field(head + 10), W = field(head + 18), H = field(head + 22);
  const std::int64_t bits = head[28] | head[29] << 8;
  const std::int64_t stride = (bits * W + 31) / 32 * 4;
  const std::int64_t out_stride = (bits * XS + 31) / 32 * 4;
  const std::int64_t first_bit = bits * X, end_bit = first_bit + bits * XS;
  const std::int64_t from_byte = first_bit / 8, row_bytes = (end_bit + 7) / 8 - from_byte;
  const unsigned shift = static_cast<unsigned>(first_bit % 8);
  const std::int64_t out_bytes = (bits * XS + 7) / 8;
  const unsigned last_bits = static_cast<unsigned>(bits * XS % 8);

  std::snprintf(output_name, sizeof output_name, "%s", argv[5]);
  output_name[std::strlen(output_name) - 1] = '\0';
  const int file = open(output_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file < 0) return 1;
  std::memcpy(out, head, static_cast<std::size_t>(offset));
  put(out + 2, offset + out_stride * YS);
  put(out + 18, XS);
  put(out + 22, YS);
  put(out + 34, out_stride * YS);
  std::size_t used = static_cast<std::size_t>(offset);

  const std::int64_t per_read = (static_cast<std::int64_t>(kReadSize) - row_bytes) / stride + 1;
  for (std::int64_t row = 0; row < YS;) {
    const std::int64_t count = per_read < YS - row ? per_read : YS - row;
    // Bottom-up rows: the rectangle's lowest row is stored first.
    const std::int64_t at = offset + (H - Y - YS + row) * stride + from_byte;
    const std::size_t length = static_cast<std::size_t>((count - 1) * stride + row_bytes);
    if (pread(in, rows, length, at) != static_cast<ssize_t>(length)) return 1;
    for (std::int64_t r = 0; r < count; ++r) {
      const unsigned char* p = rows + r * stride;
      unsigned char* o = out + used;
      std::int64_t k = 0;
      for (; k + 8 < row_bytes && k + 8 <= out_bytes; k += 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | p[k + i];
        word = word << shift | p[k + 8] >> (8 - shift);
        for (int i = 7; i >= 0; --i) {
          o[k + i] = static_cast<unsigned char>(word);
          word >>= 8;
        }
      }
      for (; k < out_bytes; ++k) {
        const unsigned next = k + 1 < row_bytes ? p[k + 1] : 0;
        o[k] = static_cast<unsigned char>(p[k] << shift | next >> (8 - shift));
      }
      if (last_bits > 0) o[out_bytes - 1] &= static_cast<unsigned char>(0xff << (8 - last_bits));
      std::memset(o + out_bytes, 0, static_cast<std::size_t>(out_stride - out_bytes));
      used += static_cast<std::size_t>(out_stride);
      if (used >= kWriteSize) {
        if (write(file, out, used) != static_cast<ssize_t>(used)) return 1;
        used = 0;
      }
    }
    row += count;
  }
  if (used > 0 && write(file, out, used) != static_cast<ssize_t>(used)) return 1;
  return close(file) == 0 && close(in) == 0 ? 0 : 1;
}
