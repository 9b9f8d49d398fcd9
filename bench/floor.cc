// The whole-file reader the benchmark measures tessarune against: not a limit, but a
// straightforward design that reads each picture whole. One block read of up to 6,221,824 bytes
// into a static buffer, a clear of the whole second static buffer, the row copies, the
// 54-byte header, one block write through a 3 MiB buffer. No checks: it is a yardstick,
// not a tool. Usage: floor X Y XS YS FILE... (each FILE cropped to FILE less its last byte)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr std::size_t kImageBufferSize = 1920 * 1080 * 3 + 1024;
constexpr std::size_t kStreamBufferSize = 3 * 1024 * 1024;
static unsigned char input_image[kImageBufferSize];
static unsigned char output_image[kImageBufferSize];
static char stream_buffer[kStreamBufferSize];
static char output_name[1024];

static std::int64_t field(std::size_t at) {
  return static_cast<std::int32_t>(input_image[at] | input_image[at + 1] << 8 |
                                   input_image[at + 2] << 16 |
                                   static_cast<std::uint32_t>(input_image[at + 3]) << 24);
}

static void put(std::size_t at, std::int64_t v) {
  for (int i = 0; i < 4; ++i) output_image[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

static std::int64_t stride(std::int64_t w) { return (3 * w + 3) / 4 * 4; }

int main(int argc, char** argv) {
  if (argc < 6) return 1;
  const std::int64_t X = std::atoi(argv[1]), Y = std::atoi(argv[2]);
  const std::int64_t XS = std::atoi(argv[3]), YS = std::atoi(argv[4]);
  for (int i = 5; i < argc; ++i) {
    std::FILE* in = std::fopen(argv[i], "rb");
    if (in == nullptr) return 1;
    std::fread(input_image, 1, kImageBufferSize, in);
    std::fclose(in);
    std::memset(output_image, 0, kImageBufferSize);
    const std::int64_t W = field(18), H = field(22);
    for (std::int64_t r = 0; r < YS; ++r) {
      std::memcpy(output_image + 54 + r * stride(XS),
                  input_image + 54 + (H - Y - YS + r) * stride(W) + 3 * X,
                  static_cast<std::size_t>(3 * XS));
    }
    std::memcpy(output_image, input_image, 54);
    put(18, XS);
    put(22, YS);
    const std::size_t length = std::strlen(argv[i]);
    std::memcpy(output_name, argv[i], length - 1);
    output_name[length - 1] = '\0';
    std::FILE* out = std::fopen(output_name, "wb");
    if (out == nullptr) return 1;
    std::setvbuf(out, stream_buffer, _IOFBF, kStreamBufferSize);
    std::fwrite(output_image, 1, static_cast<std::size_t>(54 + YS * stride(XS)), out);
    std::fclose(out);
  }
  return 0;
}
