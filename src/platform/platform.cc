#include "platform/platform.h"

#include <cerrno>
#include <cstdio>

std::size_t name_length(const Name& name) {
  std::size_t length = 0;
  while (name.text[length] != 0) ++length;
  return length;
}

bool same_file(const FileId& a, const FileId& b) {
  return a.device == b.device && a.index == b.index;
}

int read_byte(std::FILE* stream) {
  for (;;) {
    errno = 0;
    const int c = std::getc(stream);
    if (c != EOF || !std::ferror(stream) || errno != EINTR) return c;
    std::clearerr(stream);
  }
}
