// The limits the benchmark measures tessarune against: per file only what cropping needs
// at the least, with no checks. Read the 54-byte header, then the rectangle's rows in
// pieces of at most 384 KiB (several rows a read where they lie close, as a program that
// streams does), copy each row's bytes and its padding into a write buffer of 256 KiB,
// written whenever it is full: a yardstick of what streaming costs, not a tool.
//
// Usage: limit [-a N] [-s] [-t THREADS] [-r] X Y XS YS FILE...
//        limit [-s] [-r] -l LIST X Y XS YS
// (each FILE cropped to FILE less its last byte)
//   -s  the safe limit, the least a program does that never leaves half a file at a
//       name: each output is a nameless file (O_TMPFILE), linked in once whole by its
//       descriptor where the system allows it (else through /proc), or, where an older
//       output stands, linked in beside under a temporary name and renamed over it.
//   -t  the parallel limit: THREADS threads take the files in turn, and the outputs are
//       linked in strictly in list order: whoever finds the next file ready links it and
//       every ready one after it, and no thread waits for a link. With -s only.
//   -r  rows read one at a time, in order, however close they lie: on some disks the
//       kernel's readahead serves small reads in order faster, cold, than large ones.
//   -a  (one thread) while it crops one file, it has asked the system for the headers of
//       the next N and, once a header is in memory, for that file's rows.
//   -l  (one thread) the files are the lines of LIST (each ended by an LF), with the
//       three calls an entry that tessarune's promises for a list cost at the least:
//       each line read from the list at its turn (one read at its place, so that an
//       edit made meanwhile is seen), echoed to standard output in one write before its
//       picture is opened, and each picture looked at (fstat) before its header is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

constexpr std::size_t kPiece = 384 * 1024;
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr int kMostThreads = 64;
constexpr int kMostFiles = 4096;

struct Buffers {
  unsigned char rows[kPiece];
  unsigned char out[kWriteBuffer];
};
static Buffers buffers[kMostThreads];

static std::int64_t X, Y, XS, YS;
static bool safe = false, row_reads = false, look = false;
static char** files;
static int file_count;

static std::int64_t field(const unsigned char* header, int at) {
  return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                   static_cast<std::uint32_t>(header[at + 3]) << 24);
}

static void put(unsigned char* to, std::int64_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(v >> (8 * i));
}

static std::int64_t stride(std::int64_t w) { return (3 * w + 3) / 4 * 4; }

// Writes what is buffered; false when that fails.
static bool flush(int out, const unsigned char* bytes, std::size_t* used) {
  const bool written = write(out, bytes, *used) == static_cast<ssize_t>(*used);
  *used = 0;
  return written;
}

static bool append(int out, Buffers* b, std::size_t* used, const unsigned char* bytes,
                   std::size_t length) {
  while (length > 0) {
    const std::size_t part = length < kWriteBuffer - *used ? length : kWriteBuffer - *used;
    if (bytes != nullptr) {
      std::memcpy(b->out + *used, bytes, part);
      bytes += part;
    } else {
      std::memset(b->out + *used, 0, part);
    }
    *used += part;
    length -= part;
    if (*used == kWriteBuffer && !flush(out, b->out, used)) return false;
  }
  return true;
}

static void output_name(const char* input, char (&name)[1024]) {
  const std::size_t length = std::strlen(input);
  std::memcpy(name, input, length - 1);
  name[length - 1] = '\0';
}

static void folder_of(const char* name, char (&folder)[1024]) {
  const char* slash = std::strrchr(name, '/');
  const std::size_t length = slash == nullptr ? 1 : static_cast<std::size_t>(slash - name);
  std::memcpy(folder, slash == nullptr ? "." : name, length);
  folder[length] = '\0';
}

// Crops the file input into out, a file open for writing. False when anything fails.
static bool crop_into(const char* input, int out, Buffers* b) {
  const int in = open(input, O_RDONLY);
  unsigned char header[54];
  struct stat facts;
  if (in < 0 || (look && fstat(in, &facts) != 0) || read(in, header, 54) != 54) return false;
  const std::int64_t W = field(header, 18), H = field(header, 22), in_stride = stride(W);
  const std::int64_t out_stride = stride(XS), row_bytes = 3 * XS;
  put(header + 2, 54 + YS * out_stride);
  put(header + 18, XS);
  put(header + 22, YS);
  put(header + 34, YS * out_stride);
  std::size_t used = 0;
  bool ok = append(out, b, &used, header, 54);
  const std::int64_t first = 54 + (H - Y - YS) * in_stride + 3 * X;
  const std::int64_t per_read =
      row_reads ? 1 : (static_cast<std::int64_t>(kPiece) - row_bytes) / in_stride + 1;
  for (std::int64_t r = 0; ok && r < YS;) {
    const std::int64_t count = per_read < YS - r ? per_read : YS - r;
    const std::int64_t length = (count - 1) * in_stride + row_bytes;
    ok = pread(in, b->rows, static_cast<std::size_t>(length), first + r * in_stride) == length;
    for (std::int64_t k = 0; ok && k < count; ++k) {
      ok = append(out, b, &used, b->rows + k * in_stride, static_cast<std::size_t>(row_bytes)) &&
           append(out, b, &used, nullptr, static_cast<std::size_t>(out_stride - row_bytes));
    }
    r += count;
  }
  close(in);
  return ok && flush(out, b->out, &used);
}

// A nameless file in name's folder, or -1.
static int nameless_beside(const char* name) {
  char folder[1024];
  folder_of(name, folder);
  return open(folder, O_TMPFILE | O_WRONLY, 0644);
}

// Links the nameless file out in at name: by its descriptor where the system allows,
// else through /proc; beside under a temporary name and renamed over an older output.
static bool link_in(int out, const char* name, int thread) {
  if (linkat(out, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
  if (errno != EEXIST) {
    if (linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  char folder[1024], beside[1100];
  folder_of(name, folder);
  std::snprintf(beside, sizeof beside, "%s/.limit-%d-%d", folder, static_cast<int>(getpid()),
                thread);
  return (linkat(out, "", AT_FDCWD, beside, AT_EMPTY_PATH) == 0 ||
          linkat(AT_FDCWD, path, AT_FDCWD, beside, AT_SYMLINK_FOLLOW) == 0) &&
         rename(beside, name) == 0;
}

// The parallel limit's shared state: the next file to take, and the files made but not
// linked yet, in list order.
static std::atomic<int> next_file{0};
static std::atomic<bool> failed{false};
static std::mutex link_lock;
static int made[kMostFiles];  // a nameless file's descriptor, -1 while not made
static int next_link = 0;     // under link_lock
static bool linking = false;  // under link_lock: a thread is linking

// Marks file i made; links it and every made one after it in order, unless another
// thread is at that already, which then finds them.
static void made_one(int i, int out, int thread) {
  std::unique_lock<std::mutex> hold(link_lock);
  made[i] = out;
  if (linking) return;
  linking = true;
  while (next_link < file_count && made[next_link] >= 0) {
    const int at = next_link++;
    const int fd = made[at];
    hold.unlock();
    char name[1024];
    output_name(files[at], name);
    if (!link_in(fd, name, thread)) failed = true;
    close(fd);
    hold.lock();
  }
  linking = false;
}

static void work(int thread) {
  for (int i = next_file++; i < file_count && !failed; i = next_file++) {
    char name[1024];
    output_name(files[i], name);
    const int out = nameless_beside(name);
    if (out < 0 || !crop_into(files[i], out, &buffers[thread])) {
      failed = true;
      return;
    }
    made_one(i, out, thread);
  }
}

// Files asked for ahead, by their place on the command line: a descriptor each (0 when
// not opened yet), and whether their rows were asked for.
static int ahead_file[kMostFiles];
static bool rows_asked[kMostFiles];

static void ask_ahead(int i) {
  if (ahead_file[i] == 0) {
    ahead_file[i] = open(files[i], O_RDONLY);
    posix_fadvise(ahead_file[i], 0, 54, POSIX_FADV_WILLNEED);
  }
  unsigned char head[54];
  iovec part{head, sizeof head};
  if (rows_asked[i] || preadv2(ahead_file[i], &part, 1, 0, RWF_NOWAIT) != 54) return;
  rows_asked[i] = true;
  const std::int64_t in_stride = stride(field(head, 18));
  posix_fadvise(ahead_file[i], 54 + (field(head, 22) - Y - YS) * in_stride + 3 * X,
                (YS - 1) * in_stride + 3 * XS, POSIX_FADV_WILLNEED);
}

// Crops one file into the output next to it; false when anything fails.
static bool crop_one(const char* input, int thread) {
  char name[1024];
  output_name(input, name);
  const int out = safe ? nameless_beside(name) : open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = out >= 0 && crop_into(input, out, &buffers[thread]) &&
                  (!safe || link_in(out, name, thread));
  if (out >= 0) close(out);
  return ok;
}

// Crops the files the list names, each line read at its turn and echoed before its crop.
static int crop_list(const char* list_name) {
  const int list = open(list_name, O_RDONLY);
  if (list < 0) return 1;
  char line[1024];
  for (off_t at = 0;;) {
    const ssize_t got = pread(list, line, sizeof line - 1, at);
    if (got <= 0) break;
    const void* end = std::memchr(line, '\n', static_cast<std::size_t>(got));
    if (end == nullptr) return 1;
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - line) + 1;
    if (write(1, line, length) != static_cast<ssize_t>(length)) return 1;
    line[length - 1] = '\0';
    if (!crop_one(line, 0)) return 1;
    at += static_cast<off_t>(length);
  }
  close(list);
  return 0;
}

int main(int argc, char** argv) {
  int ahead = 0, threads = 0;
  const char* list = nullptr;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (std::strcmp(argv[a], "-s") == 0) {
      safe = true;
    } else if (std::strcmp(argv[a], "-r") == 0) {
      row_reads = true;
    } else if (std::strcmp(argv[a], "-a") == 0 && a + 1 < argc) {
      ahead = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "-l") == 0 && a + 1 < argc) {
      list = argv[++a];
    } else if (std::strcmp(argv[a], "-t") == 0 && a + 1 < argc) {
      threads = std::atoi(argv[++a]);
    } else {
      return 2;
    }
  }
  const int wanted = list != nullptr ? 4 : 5;
  if (argc - a < wanted || argc - a - 4 > kMostFiles || threads > kMostThreads ||
      (threads > 0 && (!safe || ahead > 0)) ||
      (list != nullptr && (threads > 0 || ahead > 0 || argc - a != 4))) {
    std::fprintf(stderr,
                 "usage: limit [-a N] [-s] [-t THREADS] [-r] X Y XS YS FILE...\n"
                 "       limit [-s] [-r] -l LIST X Y XS YS\n");
    return 2;
  }
  X = std::atoi(argv[a]), Y = std::atoi(argv[a + 1]);
  XS = std::atoi(argv[a + 2]), YS = std::atoi(argv[a + 3]);
  files = argv + a + 4;
  file_count = argc - a - 4;
  if (list != nullptr) {
    look = true;
    return crop_list(list);
  }
  if (threads > 0) {
    for (int i = 0; i < file_count; ++i) made[i] = -1;
    std::thread pool[kMostThreads];
    for (int t = 0; t < threads; ++t) pool[t] = std::thread(work, t);
    for (int t = 0; t < threads; ++t) pool[t].join();
    return failed || next_link != file_count ? 1 : 0;
  }
  for (int i = 0; i < file_count; ++i) {
    for (int j = i + 1; j <= i + ahead && j < file_count; ++j) ask_ahead(j);
    if (ahead_file[i] > 0) close(ahead_file[i]);
    if (!crop_one(files[i], 0)) return 1;
  }
  return 0;
}
