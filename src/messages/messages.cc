#include "messages/messages.h"

#include <cstdio>

void print_with_name(const char* message, const char* name) {
  std::fputs(message, stdout);
  std::fputs(name, stdout);
  std::fputc('\n', stdout);
}
