// Loaded into the program under test (LD_PRELOAD): when it tries to give a file a
// temporary name that some other file holds already (the exclusive create or link fails
// with EEXIST), a SIGTERM is raised right there. That is the moment at which a handler
// that had registered the name before the file existed would remove another process's
// file.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

bool is_temporary(const char* path) { return std::strstr(path, ".tessarune-") != nullptr; }

void signal_if_taken(int result, const char* path) {
  if (result < 0 && errno == EEXIST && is_temporary(path)) {
    const int error = errno;
    raise(SIGTERM);
    errno = error;
  }
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  const int result = real(path, flags, mode);
  signal_if_taken(result, path);
  return result;
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to,
                      int flags) {
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
  const int result = real(from_folder, from, to_folder, to, flags);
  signal_if_taken(result, to);
  return result;
}
