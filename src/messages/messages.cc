#include "messages/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void print_with_name(const char* message, const Name& name) {
  std::fputs(message, stdout);
  print_name(name.text, name.form);
  std::fputc('\n', stdout);
}

void print_filled(const char* format, const char* text, NameForm form) {
  const char* at = std::strstr(format, "%s");
  std::fwrite(format, 1, static_cast<std::size_t>(at - format), stdout);
  print_name(text, form);
  std::fputs(at + 2, stdout);
}
