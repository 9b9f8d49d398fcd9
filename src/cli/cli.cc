#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"

// The longest name and its terminating NUL.
constexpr std::size_t kNameBufferSize = kMaxNameLength + 1;

char list_name[kNameBufferSize];
char input_name[kNameBufferSize];
char output_name[kNameBufferSize];

void print_usage() {
  std::fputs(kUsageTitle, stdout);
  std::fputs(kUsageHeading, stdout);
  std::fputs(kUsageFileMode, stdout);
  std::fputs(kUsageListMode, stdout);
}

int parse_param(const char* text) {
  constexpr std::int64_t kLargest = INT32_MAX;
  std::int64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Stopping here keeps the sum small however many digits follow.
    if (value > kLargest) return -1;
  }
  return static_cast<int>(value);
}

bool parse_crop_rect(const char* const texts[4], CropRect* rect) {
  const char* const messages[4] = {kBadX, kBadY, kBadXS, kBadYS};
  std::int32_t* const fields[4] = {&rect->X, &rect->Y, &rect->XS, &rect->YS};
  for (int i = 0; i < 4; ++i) {
    const int value = parse_param(texts[i]);
    if (value < 0) {
      std::printf(messages[i], texts[i]);
      return false;
    }
    *fields[i] = value;
  }
  return true;
}

bool store_name(char* buffer, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > kMaxNameLength) {
    std::fputs(kNameTooLong, stdout);
    return false;
  }
  std::memcpy(buffer, name, length + 1);
  return true;
}

void make_output_name(const char* name) {
  const std::size_t length = std::strlen(name);
  std::memcpy(output_name, name, length);
  output_name[length == 0 ? 0 : length - 1] = '\0';
}
