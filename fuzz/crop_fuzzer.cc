// libFuzzer target: arbitrary bytes as the input file, and a crop rectangle taken from
// the same bytes, through the real engine: load, the fit and bounds checks, and the crop
// into a file. Whenever a crop is accepted it checks, independently of the engine, what
// the program promises of the output file. The fuzz build gives the engine tiny buffers,
// so that small files go through them in pieces as large pictures do.
//
// Input layout: four little-endian u32 (X, Y, XS, YS), then the file. A value with its
// top bit set stands for its low 31 bits (to reach the limits of 32-bit arithmetic),
// otherwise for its low 16 bits (so that many rectangles fit the small pictures).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"

constexpr std::size_t kHeaderSize = 54;
// More than any accepted crop of an input of at most -max_len bytes writes.
constexpr std::size_t kLargestOutput = 1 << 20;

static char input_path[64];
static char output_path[64];
static unsigned char written[kLargestOutput + 1];

static std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

static std::int32_t field(const unsigned char* p) {
  const std::uint32_t v = u32(p);
  return static_cast<std::int32_t>((v & 0x80000000u) != 0 ? v & 0x7fffffffu : v & 0xffffu);
}

static std::uint64_t stride(std::uint64_t w) { return (3 * w + 3) / 4 * 4; }

static void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's messages are not what is tested here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::snprintf(input_path, sizeof input_path, "%s/tessarune-fuzz-%d.bmp", folder,
                static_cast<int>(getpid()));
  std::snprintf(output_path, sizeof output_path, "%s/tessarune-fuzz-%d.bm", folder,
                static_cast<int>(getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const CropRect rect{field(data), field(data + 4), field(data + 8), field(data + 12)};
  const unsigned char* file = data + 16;
  const std::size_t file_size = size - 16;

  std::FILE* out = std::fopen(input_path, "wb");
  if (out == nullptr) std::abort();
  std::fwrite(file, 1, file_size, out);
  std::fclose(out);

  if (load_bitmap(input_path) != LoadResult::kOk) return 0;
  check(file_size >= kHeaderSize && file[0] == 'B' && file[1] == 'M', "accepted a non-bitmap");
  check(u32(file + 14) >= 40 && (file[28] | file[29] << 8) == 24 && u32(file + 30) == 0,
        "accepted an unsupported bitmap");
  if (check_fit(rect) != FitResult::kOk) return 0;

  const auto W = static_cast<std::int32_t>(u32(file + 18));
  const auto H = static_cast<std::int32_t>(u32(file + 22));
  check(W >= 0 && H >= 0 && static_cast<std::int64_t>(rect.X) + rect.XS <= W &&
            static_cast<std::int64_t>(rect.Y) + rect.YS <= H,
        "accepted a rectangle outside the picture");
  check(crop_bitmap(input_path, output_path, rect), "crop failed");
  const std::uint64_t out_stride = stride(static_cast<std::uint64_t>(rect.XS));
  const std::uint64_t length = kHeaderSize + static_cast<std::uint64_t>(rect.YS) * out_stride;
  check(output_length(rect) == length, "output length");

  std::FILE* in = std::fopen(output_path, "rb");
  if (in == nullptr) std::abort();
  const std::size_t got = std::fread(written, 1, sizeof written, in);
  std::fclose(in);
  check(got == length, "written length");

  // The header: the input's bytes with the promised fields replaced.
  unsigned char header[kHeaderSize];
  std::memcpy(header, file, kHeaderSize);
  const std::uint32_t fields[][2] = {
      {2, static_cast<std::uint32_t>(length)},
      {10, 54},
      {14, 40},
      {18, static_cast<std::uint32_t>(rect.XS)},
      {22, static_cast<std::uint32_t>(rect.YS)},
      {34, static_cast<std::uint32_t>(length - kHeaderSize)},
      {46, 0},
      {50, 0},
  };
  for (const auto& f : fields) {
    for (int i = 0; i < 4; ++i) header[f[0] + i] = static_cast<unsigned char>(f[1] >> (8 * i));
  }
  check(std::memcmp(written, header, kHeaderSize) == 0, "header fields");

  // Every pixel byte from inside the file, rows bottom-up, padding zero.
  if (rect.XS > 0) {
    const std::uint64_t in_stride = stride(static_cast<std::uint64_t>(W));
    const std::uint64_t row_bytes = 3 * static_cast<std::uint64_t>(rect.XS);
    for (std::int32_t r = 0; r < rect.YS; ++r) {
      const std::uint64_t stored = static_cast<std::uint64_t>(H - rect.Y - rect.YS + r);
      const std::uint64_t from =
          u32(file + 10) + stored * in_stride + 3 * static_cast<std::uint64_t>(rect.X);
      check(from + row_bytes <= file_size, "copied a byte the file does not hold");
      const unsigned char* to = written + kHeaderSize + r * out_stride;
      check(std::memcmp(to, file + from, row_bytes) == 0, "pixel bytes");
      for (std::uint64_t i = row_bytes; i < out_stride; ++i) check(to[i] == 0, "padding");
    }
  }
  return 0;
}
