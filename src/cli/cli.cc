/*
 * Turns command-line text into crop numbers and names; parse_crop_rect relies on parse_param's -1,
 * which no accepted number can equal, to tell a refusal from a value.
 */
#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"

void print_usage() {
  print_message(kUsageTitle);
  print_message(kUsageHeading);
  print_message(kUsageFileMode);
  print_message(kUsageListMode);
}

int parse_param(const char* text) {
  constexpr std::int64_t kLargest = INT32_MAX;
  std::int64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    // Needs 64 bits, as the check comes after: from 2147483647 a further 9 gives 21474836479.
    value = value * 10 + (*c - '0');
    // Stopping here keeps the sum small however many digits follow.
    if (value > kLargest) return -1;
  }
  return static_cast<int>(value);
}

bool parse_crop_rect(const CommandLine& line, CropRect* rect) {
  const char* const messages[4] = {kBadX, kBadY, kBadXS, kBadYS};
  // In step with messages and the argument order, since i indexes all three; a refused YS leaves
  // X, Y and XS already stored.
  std::int32_t* const fields[4] = {&rect->X, &rect->Y, &rect->XS, &rect->YS};
  for (int i = 0; i < 4; ++i) {
    const int at = kFirstNumberArgument + i;
    const int value = parse_param(line.arguments[at]);
    if (value < 0) {
      print_filled(messages[i], line.arguments[at]);
      return false;
    }
    *fields[i] = value;
  }
  return true;
}

bool take_name_argument(const CommandLine& line, Name* name) {
  if (name_from_argument(line, kNameArgument, name)) return true;
  print_message(kNameTooLong);
  return false;
}

void make_output_name(const Name& input, Name* output) {
  std::size_t length = name_length(input);
  if (length > 0) length = last_character_start(input, length);
  for (std::size_t i = 0; i < length; ++i) output->text[i] = input.text[i];
  // Written for length 0 too, so an empty input still yields a terminated name.
  output->text[length] = 0;
}
