// The limit the benchmark measures tessarune against: per file only what cropping needs
// at the least. Read the 54-byte header, one positioned read of the bytes from the
// rectangle's first row to its last, build the header and the rows in a second buffer,
// one write. No checks, and no buffer limit short of the largest benchmark case: it is a
// yardstick, not a tool. Usage: limit [-a N] [-s] X Y XS YS FILE... (each FILE cropped to
// FILE less its last byte). With -a N it asks ahead, the yardstick of what overlapping the
// disk's work can give: while it crops one file it has asked the system for the headers
// of the next N and, once a header is in memory, for that file's rows. With -s it is the
// safe limit, the least a program does that never leaves half a file at a name: each
// output is a nameless file (O_TMPFILE) linked in once whole, or, where an older output
// stands, linked in beside under a temporary name and renamed over it.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The rows of 2400 x 1600 out of a 3840 x 2160 picture, and what they become.
constexpr std::size_t kInputSize = 1600 * 3840 * 3 + 1024;
constexpr std::size_t kOutputSize = 1600 * 2400 * 3 + 1024;
static unsigned char header[54];
static unsigned char input_rows[kInputSize];
static unsigned char output_image[kOutputSize];
static char output_name[1024];
static char folder_name[1024];
static char beside_name[1100];

static std::int64_t field(std::size_t at) {
  return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                   static_cast<std::uint32_t>(header[at + 3]) << 24);
}

static void put(std::size_t at, std::int64_t v) {
  for (int i = 0; i < 4; ++i) output_image[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

static std::int64_t stride(std::int64_t w) { return (3 * w + 3) / 4 * 4; }

static std::int64_t X, Y, XS, YS;

// Files asked for ahead, by their place on the command line: a descriptor each (0 when
// not opened yet), and whether their rows were asked for.
constexpr int kMostFiles = 4096;
static int ahead_file[kMostFiles];
static bool rows_asked[kMostFiles];

static void ask_ahead(const char* name, int i) {
  if (ahead_file[i] == 0) {
    ahead_file[i] = open(name, O_RDONLY);
    posix_fadvise(ahead_file[i], 0, 54, POSIX_FADV_WILLNEED);
  }
  unsigned char head[54];
  iovec part{head, sizeof head};
  if (rows_asked[i] || preadv2(ahead_file[i], &part, 1, 0, RWF_NOWAIT) != 54) return;
  rows_asked[i] = true;
  auto at = [&head](int o) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(
        head[o] | head[o + 1] << 8 | head[o + 2] << 16 |
        static_cast<std::uint32_t>(head[o + 3]) << 24));
  };
  const std::int64_t in_stride = stride(at(18));
  posix_fadvise(ahead_file[i], 54 + (at(22) - Y - YS) * in_stride + 3 * X,
                (YS - 1) * in_stride + 3 * XS, POSIX_FADV_WILLNEED);
}

// Writes size bytes of output_image as output_name, whole or not at all. False when
// that fails.
static bool write_safely(std::size_t size) {
  const char* slash = std::strrchr(output_name, '/');
  const std::size_t folder =
      slash == nullptr ? 1 : static_cast<std::size_t>(slash - output_name);
  std::memcpy(folder_name, slash == nullptr ? "." : output_name, folder);
  folder_name[folder] = '\0';
  const int out = open(folder_name, O_TMPFILE | O_WRONLY, 0644);
  if (out < 0 || write(out, output_image, size) != static_cast<ssize_t>(size)) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
  bool placed = linkat(AT_FDCWD, path, AT_FDCWD, output_name, AT_SYMLINK_FOLLOW) == 0;
  if (!placed && errno == EEXIST) {
    std::snprintf(beside_name, sizeof beside_name, "%s/.limit-%d", folder_name,
                  static_cast<int>(getpid()));
    placed = linkat(AT_FDCWD, path, AT_FDCWD, beside_name, AT_SYMLINK_FOLLOW) == 0 &&
             rename(beside_name, output_name) == 0;
  }
  return close(out) == 0 && placed;
}

int main(int argc, char** argv) {
  int ahead = 0;
  bool safe = false;
  if (argc > 2 && std::strcmp(argv[1], "-a") == 0) {
    ahead = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "-s") == 0) {
    safe = true;
    ++argv;
    --argc;
  }
  if (argc < 6 || argc > kMostFiles) return 1;
  X = std::atoi(argv[1]), Y = std::atoi(argv[2]);
  XS = std::atoi(argv[3]), YS = std::atoi(argv[4]);
  for (int i = 5; i < argc; ++i) {
    for (int j = i + 1; j <= i + ahead && j < argc; ++j) ask_ahead(argv[j], j);
    if (ahead_file[i] > 0) close(ahead_file[i]);
    const int in = open(argv[i], O_RDONLY);
    if (in < 0 || read(in, header, 54) != 54) return 1;
    const std::int64_t W = field(18), H = field(22), in_stride = stride(W);
    const std::int64_t span = (YS - 1) * in_stride + 3 * XS;
    if (pread(in, input_rows, static_cast<std::size_t>(span),
              54 + (H - Y - YS) * in_stride + 3 * X) != span) {
      return 1;
    }
    close(in);
    const std::int64_t out_stride = stride(XS);
    std::memcpy(output_image, header, 54);
    put(2, 54 + YS * out_stride);
    put(18, XS);
    put(22, YS);
    put(34, YS * out_stride);
    for (std::int64_t r = 0; r < YS; ++r) {
      unsigned char* to = output_image + 54 + r * out_stride;
      std::memcpy(to, input_rows + r * in_stride, static_cast<std::size_t>(3 * XS));
      std::memset(to + 3 * XS, 0, static_cast<std::size_t>(out_stride - 3 * XS));
    }
    const std::size_t length = std::strlen(argv[i]);
    std::memcpy(output_name, argv[i], length - 1);
    output_name[length - 1] = '\0';
    const auto size = static_cast<std::size_t>(54 + YS * out_stride);
    if (safe) {
      if (!write_safely(size)) return 1;
      continue;
    }
    const int out = open(output_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, output_image, size) != static_cast<ssize_t>(size)) return 1;
    close(out);
  }
  return 0;
}
