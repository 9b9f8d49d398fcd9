// What the list and command-line fuzzers share: a folder of their own with a few small
// pictures laid down once, standard output caught in a file, and checks that know the
// program's texts and what a crop of each picture must be, written apart from the engine.
#ifndef TESSARUNE_FUZZ_HARNESS_H
#define TESSARUNE_FUZZ_HARNESS_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "messages/messages.h"

namespace harness {

inline void check(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) {
    std::fprintf(stderr, "broken promise: %s %s\n", what, detail.c_str());
    std::abort();
  }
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

// Whether this process left a temporary output file (".tessarune-PROCESS-COUNT") in
// folder.
inline bool temporary_left(const char* folder) {
  const std::string prefix = ".tessarune-" + std::to_string(getpid()) + "-";
  DIR* dir = opendir(folder);
  check(dir != nullptr, "cannot look into", folder);
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    found |= std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0;
  }
  closedir(dir);
  return found;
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

inline fixture::Layout layout(std::int32_t width, std::int32_t height) {
  fixture::Layout l;
  l.width = width;
  l.height = height;
  return l;
}

inline std::vector<Picture>& pictures() {
  static std::vector<Picture> all = [] {
    fixture::Layout v5 = layout(11, 9);
    v5.info_size = 124;
    v5.gap = 16;
    fixture::Layout eight_bit = layout(8, 8);
    eight_bit.bit_count = 8;
    return std::vector<Picture>{
        {"a.bmp", "a.bm", fixture::make_bmp(13, 7)},
        {"b.bmp", "b.bm", fixture::make_bmp(v5)},
        {"short.bmp", "short.bm", fixture::make_bmp(8, 8).substr(0, 100)},
        {"8bit.bmp", "8bit.bm", fixture::make_bmp(eight_bit)},
    };
  }();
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
    const auto want = fixture::reference_crop(p.bytes, X, Y, XS, YS);
    check(want.has_value(), "an output of a picture that cannot be cropped so", p.output);
    check(read_file(p.output) == *want, "an output that is not the crop", p.output);
  }
  check(!temporary_left("."), "a temporary file left behind");
}

}  // namespace harness

#endif  // TESSARUNE_FUZZ_HARNESS_H
