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

#include "bmp_builder.h"
#include "files.h"
#include "messages/messages.h"

namespace harness {

inline void check(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) {
    std::fprintf(stderr, "broken promise: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

using fixture::read_file;
using fixture::write_file;

// Whether a run left a temporary output file (".tessarune-PROCESS-COUNT") in folder, a
// folder of this process's own.
inline bool temporary_left(const std::filesystem::path& folder) {
  return !fixture::temporary_files(folder).empty();
}

// Whether anything stands at name; a name too long for the system has nothing.
inline bool exists(const std::string& name) {
  std::error_code unknown;
  return std::filesystem::exists(name, unknown);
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

constexpr int kFolderRoom = 512;

inline char* folder() {
  static char path[kFolderRoom];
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

// Makes a folder of this process's own in the scratch folder (TMPDIR) and moves into it.
inline void enter_own_folder(const char* what) {
  const int length = std::snprintf(folder(), kFolderRoom, "%s/tessarune-%s-%d",
                                   fixture::scratch_folder().c_str(), what,
                                   static_cast<int>(getpid()));
  check(length > 0 && length < kFolderRoom, "TMPDIR is too long a name");
  mkdir(folder(), 0700);
  check(chdir(folder()) == 0, "cannot enter", folder());
}

// Enters a folder of this process's own, lays the pictures down and sends standard output
// to a file there. Paths given to the fuzzer must be absolute from then on.
inline void set_up(const char* what) {
  enter_own_folder(what);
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
