// What every system shares of the output's life: the buffer, the order of the steps, and
// which files may be replaced. How a file is made, named and removed is in the file for
// the system (output_system.h).
#include "output/output.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "output/output_system.h"
#include "platform/platform.h"

// The output as it is built, written out whenever it is full and at the end.
static unsigned char output_buffer[kOutputBufferSize];

void name_temporary(Output* output, std::size_t folder, unsigned long process,
                    unsigned count) {
  std::memcpy(output->temporary, output->name.text, folder);
  std::snprintf(output->temporary + folder, sizeof output->temporary - folder,
                ".tessarune-%lu-%u", process, count);
}

bool open_output(const Name& name, const KeptFiles& keep, Output* output) {
  output->name = name;
  output->keep = keep;
  output->file = kNoFile;
  output->link = kNoFile;
  output->temporary[0] = '\0';
  output->buffered = 0;
  output->failed = false;
  if (!create_beside(output)) {
    print_with_name(kOpenError, output->name);
    return false;
  }
  return true;
}

static void write_buffered(Output* output) {
  if (!output->failed && !write_all(output->file, output_buffer, output->buffered)) {
    output->failed = true;
  }
  output->buffered = 0;
}

void append_output(Output* output, const unsigned char* bytes, std::uint64_t length) {
  while (length > 0 && !output->failed) {
    const std::uint64_t room = kOutputBufferSize - output->buffered;
    const std::size_t part = static_cast<std::size_t>(length < room ? length : room);
    if (bytes != nullptr) {
      std::memcpy(output_buffer + output->buffered, bytes, part);
      bytes += part;
    } else {
      std::memset(output_buffer + output->buffered, 0, part);
    }
    output->buffered += part;
    length -= part;
    if (output->buffered == kOutputBufferSize) write_buffered(output);
  }
}

// Whether what stands at the output's name now may be replaced: not a folder, and not,
// by identity, a file the output must keep, whatever it is called (a link, and on Windows
// a trailing dot or blank, another letter case, a short name).
static bool may_replace(const Output& output) {
  FileId there{};
  switch (look_up(output.name, &there)) {
    case Existing::kNothing: return true;
    case Existing::kFolder: return false;
    case Existing::kFile: break;
  }
  for (int i = 0; i < output.keep.count; ++i) {
    if (same_file(there, output.keep.files[i])) return false;
  }
  return true;
}

bool finish_output(Output* output) {
  write_buffered(output);
  // Its result counts too: a full disk may show only here.
  const bool closed = close_file(output->file);
  output->file = kNoFile;
  if (output->failed || !closed) {
    remove_beside(output);
    print_with_name(kWriteError, output->name);
    return false;
  }
  // The name is looked at only when something stands there: a new output costs nothing
  // more, and what is looked at is what the rename then replaces.
  switch (place_if_free(output)) {
    case Placing::kPlaced: return true;
    case Placing::kFailed: break;
    case Placing::kTaken:
      if (!may_replace(*output)) break;
      if (place_over(output)) return true;
      print_with_name(kOpenError, output->name);
      return false;
  }
  remove_beside(output);
  print_with_name(kOpenError, output->name);
  return false;
}

void abandon_output(Output* output) { remove_beside(output); }
