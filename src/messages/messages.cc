/*
 * Prints messages around a name or text, splitting a format at its %s by hand instead of calling
 * printf, so a percent sign in the filled-in text is printed literally.
 */
#include "messages/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void print_with_name(const char* message, const Name& name) {
  std::fputs(message, stdout);
  print_name(name);
  std::fputc('\n', stdout);
}

// Prints the part of format before its %s; returns the part after it.
static const char* print_up_to_fill(const char* format) {
  // The format must contain %s, since both pointer steps below rely on finding it.
  const char* at = std::strstr(format, "%s");
  std::fwrite(format, 1, static_cast<std::size_t>(at - format), stdout);
  return at + 2;
}

void print_filled(const char* format, const Name& name) {
  const char* rest = print_up_to_fill(format);
  print_name(name);
  std::fputs(rest, stdout);
}

void print_filled(const char* format, const char* text) {
  const char* rest = print_up_to_fill(format);
  std::fputs(text, stdout);
  std::fputs(rest, stdout);
}
