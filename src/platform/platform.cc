#include "platform/platform.h"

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
