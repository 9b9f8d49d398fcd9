#include "messages/messages.h"

#include <cstdio>

#include "platform/platform.h"

void print_with_name(const char* message, const char* name) {
  std::fputs(message, stdout);
  print_name(name);
  std::fputc('\n', stdout);
}
