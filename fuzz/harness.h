// What the list and command-line fuzzers share: a folder of their own with a few small
// pictures laid down once, standard output caught in a file, and checks that know the
// program's texts and what a crop of each picture must be, written apart from the engine.
#ifndef TESSARUNE_FUZZ_HARNESS_H
#define TESSARUNE_FUZZ_HARNESS_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messages/messages.h"

namespace harness {

inline void check(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) {
    std::fprintf(stderr, "broken promise: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

inline void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::uint32_t get_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

inline std::uint64_t stride(std::uint64_t w) { return (3 * w + 3) / 4 * 4; }

// A bottom-up 24-bit picture: a plain header, or one of info_size bytes with gap bytes
// before the rows; bits-per-pixel as given, so that an unsupported one can be made.
inline std::string picture(int width, int height, std::uint32_t info_size = 40,
                           std::uint32_t gap = 0, std::uint16_t bits = 24) {
  const std::size_t offset = 14 + info_size + gap;
  std::string s(offset + height * stride(width), '\0');
  s[0] = 'B';
  s[1] = 'M';
  put_u32(s, 2, static_cast<std::uint32_t>(s.size()));
  put_u32(s, 10, static_cast<std::uint32_t>(offset));
  put_u32(s, 14, info_size);
  put_u32(s, 18, width);
  put_u32(s, 22, height);
  s[26] = 1;
  s[28] = static_cast<char>(bits);
  for (std::size_t i = offset; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 13);
  return s;
}

// What cropping a picture to rect must write, or "" when it must be refused.
inline std::string expected_crop(const std::string& in, std::int64_t X, std::int64_t Y,
                                 std::int64_t XS, std::int64_t YS) {
  const std::int64_t W = static_cast<std::int32_t>(get_u32(in, 18));
  const std::int64_t H = static_cast<std::int32_t>(get_u32(in, 22));
  if (in[28] != 24 || X + XS > W || Y + YS > H) return "";
  const std::uint64_t out_stride = stride(XS);
  std::string out(54 + YS * out_stride, '\0');
  out.replace(0, 54, in, 0, 54);
  put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
  put_u32(out, 10, 54);
  put_u32(out, 14, 40);
  put_u32(out, 18, static_cast<std::uint32_t>(XS));
  put_u32(out, 22, static_cast<std::uint32_t>(YS));
  put_u32(out, 34, static_cast<std::uint32_t>(out.size() - 54));
  put_u32(out, 46, 0);
  put_u32(out, 50, 0);
  const std::uint64_t offset = get_u32(in, 10);
  for (std::int64_t r = 0; r < YS && XS > 0; ++r) {
    const std::uint64_t from = offset + (H - Y - YS + r) * stride(W) + 3 * X;
    if (from + 3 * XS > in.size()) return "";
    out.replace(54 + r * out_stride, 3 * XS, in, from, 3 * XS);
  }
  return out;
}

inline std::string read_file(const char* name) {
  std::string bytes;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

inline void write_file(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  check(f != nullptr, "cannot write", name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline bool exists(const char* name) {
  struct stat info;
  return stat(name, &info) == 0;
}

// The pictures every run may name, under names the runs cannot write over: an output
// takes its picture's name less the last byte.
struct Picture {
  const char* name;
  const char* output;
  std::string bytes;
};

inline std::vector<Picture>& pictures() {
  static std::vector<Picture> all = {
      {"a.bmp", "a.bm", picture(13, 7)},
      {"b.bmp", "b.bm", picture(11, 9, 124, 16)},
      {"short.bmp", "short.bm", picture(8, 8).substr(0, 100)},
      {"8bit.bmp", "8bit.bm", picture(8, 8, 40, 0, 8)},
  };
  return all;
}

inline char* folder() {
  static char path[128];
  return path;
}

// What a run may leave in the folder, removed with the folder when the process ends.
inline void clean_up() {
  for (const Picture& p : pictures()) {
    std::remove(p.name);
    std::remove(p.output);
  }
  std::remove("list.txt");
  std::remove("stdout.txt");
  rmdir(folder());
}

// Makes a folder of this process's own, moves into it, lays the pictures down and sends
// standard output to a file there. Paths given to the fuzzer must be absolute from then on.
inline void set_up(const char* what) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::snprintf(folder(), 128, "%s/tessarune-%s-%d", base, what, static_cast<int>(getpid()));
  mkdir(folder(), 0700);
  check(chdir(folder()) == 0, "cannot enter", folder());
  for (const Picture& p : pictures()) write_file(p.name, p.bytes);
  check(std::freopen("stdout.txt", "w", stdout) != nullptr, "cannot catch standard output");
  std::atexit(clean_up);
}

// Forgets what the last run printed and wrote.
inline void start_run() {
  std::fflush(stdout);
  check(ftruncate(fileno(stdout), 0) == 0, "cannot empty standard output");
  std::rewind(stdout);
  for (const Picture& p : pictures()) std::remove(p.output);
}

inline std::string printed() {
  std::fflush(stdout);
  return read_file("stdout.txt");
}

// Every output a run left is the right crop of its picture, and exists only where the
// crop is possible.
inline void check_outputs(std::int64_t X, std::int64_t Y, std::int64_t XS, std::int64_t YS) {
  for (const Picture& p : pictures()) {
    if (!exists(p.output)) continue;
    const std::string want = expected_crop(p.bytes, X, Y, XS, YS);
    check(!want.empty(), "an output of a picture that cannot be cropped so", p.output);
    check(read_file(p.output) == want, "an output that is not the crop", p.output);
  }
}

}  // namespace harness

#endif  // TESSARUNE_FUZZ_HARNESS_H
