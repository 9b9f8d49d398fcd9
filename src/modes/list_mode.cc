#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "messages/messages.h"
#include "modes/modes.h"

// One list line: the longest name, a CR and an LF after it, and the NUL. A line is
// always read whole, so a long name is refused instead of being split into pieces.
constexpr std::size_t kLineBufferSize = kMaxNameLength + 2 + 1;
static char line_buffer[kLineBufferSize];

enum class LineResult {
  kLine,       // a whole line, with its LF unless it is the last of the file
  kEnd,        // the end of the list, nothing read
  kTooLong,    // the buffer filled before the line ended
  kReadError,  // reading failed
};

static LineResult read_line(std::FILE* list) {
  std::size_t length = 0;
  int c = 0;
  while (length < kLineBufferSize - 1 && (c = std::getc(list)) != EOF) {
    line_buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line_buffer[length] = '\0';
  if (std::ferror(list)) return LineResult::kReadError;
  if (length == 0) return LineResult::kEnd;
  if (line_buffer[length - 1] == '\n' || std::feof(list)) return LineResult::kLine;
  return LineResult::kTooLong;
}

// Reads up to and including the next LF. A read error stays on the stream, where the
// next read_line reports it.
static void skip_rest_of_line(std::FILE* list) {
  int c = 0;
  while ((c = std::getc(list)) != EOF && c != '\n') {
  }
}

// Only the first byte decides: a line that starts with a blank is a name.
static bool is_comment_or_empty(const char* line) {
  return line[0] == '#' || line[0] == '\r' || line[0] == '\n';
}

[[noreturn]] static void finish(std::FILE* list, const char* message, int status) {
  std::fputs(message, stdout);
  std::fclose(list);
  std::exit(status);
}

[[noreturn]] static void abort_batch(std::FILE* list) { finish(list, kAborted, kExitFailed); }

static bool crop_one(const CropRect& rect) {
  if (load_bitmap(input_name) != LoadResult::kOk) return false;
  if (check_fit(rect) != FitResult::kOk) return false;
  return crop_bitmap(input_name, output_name, rect);
}

void cut_line_end(char* line) { line[std::strcspn(line, "\r\n")] = '\0'; }

void run_list_mode(const char* const argv[]) {
  if (!store_name(list_name, argv[2])) std::exit(kExitFailed);
  std::FILE* list = std::fopen(list_name, "r");
  if (list == nullptr) {
    print_with_name(kReadError, list_name);
    std::exit(kExitFailed);
  }
  // A missing list is reported before a bad number; the list is left to the exit to
  // close then, as no batch has begun.
  CropRect rect;
  if (!parse_crop_rect(argv + 3, &rect)) std::exit(kExitFailed);

  for (;;) {
    const LineResult line = read_line(list);
    if (line == LineResult::kEnd) finish(list, kFinished, kExitOk);
    if (line == LineResult::kReadError) {
      print_with_name(kReadError, list_name);
      abort_batch(list);
    }
    if (is_comment_or_empty(line_buffer)) {
      // A long comment is skipped whole; its tail is not a name.
      if (line == LineResult::kTooLong) skip_rest_of_line(list);
      continue;
    }
    if (line == LineResult::kTooLong) {
      std::fputs(kNameTooLong, stdout);
      abort_batch(list);
    }
    std::fputs(line_buffer, stdout);
    cut_line_end(line_buffer);
    if (!store_name(input_name, line_buffer)) abort_batch(list);
    make_output_name(input_name);
    if (!crop_one(rect)) abort_batch(list);
  }
}
