#include "platform/platform.h"

std::int64_t read_at(FileHandle file, std::uint64_t position, void* buffer,
                     std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const std::int64_t n =
        read_at_most(file, position + got, static_cast<char*>(buffer) + got, length - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

std::size_t name_length(const Name& name) {
  std::size_t length = 0;
  while (name.text[length] != 0) ++length;
  return length;
}

bool same_file(const FileId& a, const FileId& b) {
  return a.device == b.device && a.index == b.index;
}

FileHandle open_if_regular(const Name& name) {
  // Looked at before it is opened, with nothing that reads (POSIX: stat; Windows: a
  // handle for the attributes alone): opening a device can do something of its own.
  // Should it be replaced by a FIFO in between, the open does not wait (open_input) and
  // what is done with the file then fails.
  FileFacts facts{};
  if (!learn_named(name, &facts) || !facts.regular) return kNoFile;
  return open_input(name);
}
