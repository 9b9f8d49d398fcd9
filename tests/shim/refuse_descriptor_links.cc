// Loaded into the program under test (LD_PRELOAD): a link by descriptor (linkat with
// AT_EMPTY_PATH) is refused with ENOENT, as Linux before 6.10 refuses it to a process
// without the right to search every folder. Every other link goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to,
                      int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) {
    errno = ENOENT;
    return -1;
  }
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
  return real(from_folder, from, to_folder, to, flags);
}
