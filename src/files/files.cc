/*
 * Wraps stdio streams so that positions are 64 bits wide on either system: seek_file and tell_file
 * hide the system calls, and seek_to and find_length build on them, turning failures into false.
 */
#include "files/files.h"

#include <cstdint>
#include <cstdio>

// The only place that knows how each system spells a 64-bit file position.
#if defined(_WIN32)
using FilePosition = __int64;
static int seek_file(std::FILE* file, FilePosition at, int whence) {
  return _fseeki64(file, at, whence);
}
static FilePosition tell_file(std::FILE* file) { return _ftelli64(file); }
#else
#include <sys/types.h>
using FilePosition = off_t;
// Stops a build whose off_t is 32 bits, where the casts to FilePosition would cut long positions.
static_assert(sizeof(FilePosition) == 8, "file positions must be 64-bit");
static int seek_file(std::FILE* file, FilePosition at, int whence) {
  return fseeko(file, at, whence);
}
static FilePosition tell_file(std::FILE* file) { return ftello(file); }
#endif

std::FILE* open_unbuffered(const char* name, const char* mode) {
  std::FILE* file = std::fopen(name, mode);
  // Must come before any other operation on the stream, so it is done right after the open.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool seek_to(std::FILE* file, std::uint64_t position) {
  // A signed 64-bit position holds every length a header can describe.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return seek_file(file, static_cast<FilePosition>(position), SEEK_SET) == 0;
}

bool find_length(std::FILE* file, std::uint64_t* length) {
  if (seek_file(file, 0, SEEK_END) != 0) return false;
  const FilePosition end = tell_file(file);
  // A failed tell gives -1, which the cast below would turn into 2^64 - 1.
  if (end < 0) return false;
  *length = static_cast<std::uint64_t>(end);
  return true;
}
