#include "messages/messages.h"

#include <cstdio>

#include "platform/platform.h"

void print_with_name(const char* message, const Name& name) {
  std::fputs(message, stdout);
  print_name(name.text, name.form);
  std::fputc('\n', stdout);
}
