// Crops made ahead on workers: what only a crop ahead can get wrong. Each case runs the
// same list twice in two folders holding the same files, once one entry after another
// and once with the workers started from the second entry, and wants the same lines,
// status and files, byte for byte, with nothing else left in either folder.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "bmp_fixture.h"
#include "files.h"
#include "in_process.h"
#include "list/list.h"
#include "platform/platform.h"
#include "run_program.h"
#include "workers/policy.h"
#include "workers/workers.h"

namespace {

using Files = std::map<std::string, std::string>;

Files files_in(const std::filesystem::path& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = fixture::read_file(entry.path());
  }
  return files;
}

RunResult run_with_workers(const std::filesystem::path& folder, const char* workers,
                           const std::vector<std::string>& args) {
  std::vector<std::string> command = {"env", std::string("TESSARUNE_WORKERS=") + workers};
  for (const std::string& part : program_command(args)) command.push_back(part);
  return run_command(folder, command);
}

TEST(Workers, ARunShowsAndWritesWhatItWouldOneEntryAfterAnother) {
  const std::string a = fixture::make_bmp(64, 48);
  const std::string b = fixture::make_bmp(40, 30);
  const std::string older = fixture::make_bmp(20, 10);
  const struct {
    const char* why;
    Files files;
    const char* list;
  } cases[] = {
      // The third entry reads the second's output: a worker may have cropped the older
      // file that stood there before the second entry's output replaced it.
      {"an entry reads an earlier entry's output",
       {{"x.bmp", b}, {"a.bmp", a}, {"a.bm", older}},
       "x.bmp\na.bmp\na.bm\nx.bmp\n"},
      // The second entry's output is the third's picture, made only at the second's turn.
      {"an entry reads an output not made yet", {{"x.bmp", b}, {"c.bmpm", a}},
       "x.bmp\nc.bmpm\nc.bmp\nx.bmp\n"},
      {"a name listed twice", {{"x.bmp", b}, {"a.bmp", a}}, "x.bmp\na.bmp\na.bmp\nx.bmp\n"},
      {"CR lines, and CR LF", {{"x.bmp", b}, {"a.bmp", a}, {"d.bmp", a}},
       "x.bmp\ra.bmp\r#c\rd.bmp\r\nx.bmp\ra.bmp"},
      // The entries after the failure were cropped ahead: nothing of them may show.
      {"a failure after entries cropped ahead",
       {{"x.bmp", b}, {"a.bmp", a}, {"d.bmp", a}, {"e.bmp", b}},
       "x.bmp\na.bmp\nmissing.bmp\nd.bmp\ne.bmp\n"},
      {"a refusal after entries cropped ahead",
       {{"x.bmp", b}, {"a.bmp", a}, {"bad.bmp", "BM not a picture"}, {"d.bmp", a}},
       "x.bmp\na.bmp\nbad.bmp\nd.bmp\n"},
      {"a rectangle too large after entries cropped ahead",
       {{"x.bmp", b}, {"a.bmp", a}, {"small.bmp", fixture::make_bmp(8, 8)}, {"d.bmp", a}},
       "x.bmp\na.bmp\nsmall.bmp\nd.bmp\n"},
      {"an older output replaced, and one that is a folder refused",
       {{"x.bmp", b}, {"a.bmp", a}, {"a.bm", older}, {"f.bmp", a}, {"g.bmp", b}},
       "x.bmp\na.bmp\ng.bmp\nf.bmp\ng.bmp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Files results[2];
    RunResult runs[2];
    const char* modes[2] = {"never", "always"};
    for (int i = 0; i < 2; ++i) {
      fixture::TempDir dir;
      for (const auto& [name, bytes] : c.files) fixture::write_file(dir / name, bytes);
      if (std::string(c.why).find("folder") != std::string::npos) {
        std::filesystem::create_directory(dir / "f.bm");
      }
      fixture::write_file(dir / "list.txt", c.list);
      runs[i] = run_with_workers(dir.path(), modes[i], list_args("list.txt", "2", "3"));
      EXPECT_TRUE(fixture::temporary_files(dir.path()).empty());
      if (std::filesystem::exists(dir / "f.bm")) std::filesystem::remove(dir / "f.bm");
      results[i] = files_in(dir.path());
    }
    EXPECT_SAME_BYTES(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(results[1], results[0]);
  }
}

// Four slow pictures (fixture::write_slow_picture) big0.bmp to big3.bmp in folder, and
// the list lines that name them.
std::string slow_pictures(const std::filesystem::path& folder, int rows) {
  std::string lines;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bmp";
    fixture::write_slow_picture(folder / name, rows);
    lines += name + "\n";
  }
  return lines;
}

// Workers cropping slow pictures ahead when a signal ends the run: the log holds the
// lines up to the entry at its turn, and nothing of any crop made ahead is left, under an
// output's name or any other.
TEST(Workers, ASignalLeavesNothingOfTheCropsMadeAhead) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  fixture::TempDir dir;
  // A column of rows out of a sparse picture 40,000 pixels wide: a read a row, slow.
  constexpr int kRows = 200000;
  fixture::write_file(dir / "x.bmp", fixture::make_bmp(1, kRows));
  std::string list = "x.bmp\n";
  list += slow_pictures(dir.path(), kRows);
  fixture::write_file(dir / "list.txt", list);
  std::vector<std::string> command = {"env", "TESSARUNE_WORKERS=always"};
  for (const std::string& part :
       logged_command("log.txt", {"-l", "list.txt", "0", "0", "1", std::to_string(kRows)})) {
    command.push_back(part);
  }
  const int process = start_command(dir.path(), command);
  ASSERT_GT(process, 0);
  // Once the second entry is echoed, its turn waits for the worker cropping it.
  bool waiting = false;
  for (int i = 0; i < 5000 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waiting = fixture::read_file(dir / "log.txt") == "x.bmp\nbig0.bmp\n";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(process, SIGTERM);
  int status = 0;
  waitpid(process, &status, 0);
  EXPECT_TRUE(waiting) << "the log never showed the second entry alone";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_SAME_BYTES(fixture::read_file(dir / "log.txt"), "x.bmp\nbig0.bmp\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "list.txt" && name != "log.txt" && name != "x.bm" &&
        name.substr(name.size() - 4) != ".bmp") {
      left.push_back(name);
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A signal that ends the run while the driver is held up at an entry's echo (its
// standard output a pipe that no one reads yet), and workers have placed the crops of
// the entries after it: those are taken away again, so that what stands is a crop for
// each line the log holds whole, and for no other (or for one line fewer: the signal may
// have come during the last line's turn, before its crop was kept).
TEST(Workers, ASignalTakesAwayTheOutputsPlacedAheadOfTheirTurns) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX signals";
  fixture::TempDir dir;
  // Long names, so that the pipe is full after a few hundred lines; each a link to one
  // small picture.
  constexpr int kEntries = 600;
  fixture::write_file(dir / "x.bmp", fixture::make_bmp(40, 30));
  std::string list;
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) {
    names.push_back(std::string(200, 'n') + std::to_string(i));
    std::filesystem::create_hard_link(dir / "x.bmp", dir / (names.back() + ".bmp"));
    list += names.back() + ".bmp\n";
  }
  fixture::write_file(dir / "list.txt", list);
  ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
  const int out = open((dir / "out").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(out, 0);
  std::vector<std::string> command = {"env", "TESSARUNE_WORKERS=always"};
  for (const std::string& part : logged_command("out", {"-l", "list.txt", "0", "0", "4", "4"})) {
    command.push_back(part);
  }
  const int process = start_command(dir.path(), command);
  ASSERT_GT(process, 0);
  auto crops = [&dir, &names] {
    int count = 0;
    for (const std::string& name : names) count += std::filesystem::exists(dir / (name + ".bm"));
    return count;
  };
  // Until no more crops come: the driver waits for the pipe, the workers for their turns.
  int before = -1;
  for (int still = 0, i = 0; still < 300 && i < 10000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int now = crops();
    still = now == before ? still + 1 : 0;
    before = now;
  }
  kill(process, SIGTERM);
  int status = 0;
  waitpid(process, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::string log;
  char buffer[65536];
  for (ssize_t n = 0; (n = read(out, buffer, sizeof buffer)) > 0;) log.append(buffer, n);
  close(out);
  const int lines = static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  ASSERT_LT(lines, kEntries) << "the pipe never held the run up";
  EXPECT_GT(before, lines) << "no crop was placed ahead of its turn";
  const int left = crops();
  EXPECT_TRUE(left == lines || left == lines - 1) << left << " crops for " << lines << " lines";
  for (int i = 0; i < left; ++i) {
    EXPECT_TRUE(std::filesystem::exists(dir / (names[i] + ".bm"))) << i;
  }
  EXPECT_TRUE(fixture::temporary_files(dir.path()).empty());
}

// Crops of one pixel, or of 800 x 600, a large crop.
constexpr CropRect kSmallCrop{0, 0, 1, 1};
constexpr CropRect kLargeCrop{0, 0, 800, 600};

// A batch's turns as list mode's driver takes them, without cropping: each reads an
// entry and takes it; the answer is whether workers have started by then (at the turn the
// batch shows it is worth them; the pictures are not there, so they stop again at once).
struct Turns {
  Turns(const std::filesystem::path& list_path, const CropRect& rect) : open(list_path) {
    begin_batch(&workers, rect, KeptFiles{});
  }
  ~Turns() { end_batch(&workers); }
  bool next() {
    read_afresh(&open.list);
    EXPECT_EQ(open.next(), EntryKind::kName);
    Name input;
    LineText text = LineText::kEightBit;
    EXPECT_TRUE(name_from_line(open.line, open.list, &input, &text));
    Output made;
    if (take_entry(&workers, &open.list, input, &made) == EntryCrop::kMadeAhead) {
      abandon_output(&made);
    }
    return workers.tally.started > 0;
  }
  fixture::OpenList open;
  Workers workers{};
};

// Whether a file comes to stand at name within a few seconds (a worker's doing).
bool eventually_exists(const std::filesystem::path& name) {
  for (int i = 0; i < 5000; ++i) {
    if (std::filesystem::exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// TESSARUNE_WORKERS set for one in-process run, and put back after it.
class WorkersSetTo {
 public:
  explicit WorkersSetTo(const char* value) {
    const char* before = std::getenv("TESSARUNE_WORKERS");
    had_ = before != nullptr;
    if (had_) before_ = before;
    setenv("TESSARUNE_WORKERS", value, 1);
  }
  ~WorkersSetTo() {
    if (had_) {
      setenv("TESSARUNE_WORKERS", before_.c_str(), 1);
    } else {
      unsetenv("TESSARUNE_WORKERS");
    }
  }

 private:
  bool had_ = false;
  std::string before_;
};

// Where each named entry of a list ends, in order, as the list reader counts (lines that
// start with # or a line end are not entries).
std::vector<std::uint64_t> entry_ends(const std::string& list) {
  std::vector<std::uint64_t> ends;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of("\r\n", at);
    end = end == std::string::npos ? list.size() : end + 1;
    if (end < list.size() && list[end - 1] == '\r' && list[end] == '\n') ++end;
    if (list[at] != '#' && list[at] != '\r' && list[at] != '\n') ends.push_back(end);
    at = end;
  }
  return ends;
}

// What the tally says was handed over: each entry's turn, and where the entry its crop
// was made for ends.
std::vector<std::pair<unsigned, std::uint64_t>> handed(const WorkersTally& tally) {
  std::vector<std::pair<unsigned, std::uint64_t>> got;
  for (unsigned i = 0; i < tally.handed_over && i < kTalliedEntries; ++i) {
    got.emplace_back(tally.handed_turns[i], tally.handed_places[i]);
  }
  return got;
}

// With the workers started from the second entry, every entry after the first is cropped
// ahead and handed over at its own turn, in list order, made for that very entry: its
// turn, and the place where its line ends (CR, LF and CR LF lines, comments between).
// Where nothing stands at the outputs' names, a worker has placed each before its turn;
// run again over them, the driver replaces each at its turn, with the same bytes.
TEST(WorkersTally, EveryEntryAfterTheFirstIsTakenAheadInOrderForItself) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  std::string list;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    fixture::write_file(name, fixture::make_bmp(30 + i, 20));
    list += name + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n");
    if (i % 5 == 4) list += "# a comment\n";
  }
  fixture::write_file("list.txt", list);
  const WorkersSetTo always("always");
  const std::vector<std::uint64_t> ends = entry_ends(list);
  std::vector<std::pair<unsigned, std::uint64_t>> wanted;
  for (unsigned turn = 2; turn <= ends.size(); ++turn) wanted.emplace_back(turn, ends[turn - 1]);
  for (const unsigned placed_ahead : {19u, 0u}) {
    SCOPED_TRACE(placed_ahead == 0 ? "run again" : "first run");
    const InProcess run = run_here({"-l", "list.txt", "2", "3", "10", "5"});
    ASSERT_EQ(run.status, 0) << run.out;
    const WorkersTally& tally = last_batch_tally();
    EXPECT_EQ(tally.started, 2u);
    EXPECT_EQ(tally.stopped_at, 0u);
    EXPECT_EQ(handed(tally), wanted);
    EXPECT_EQ(tally.found_placed, placed_ahead);
    for (int i = 0; i < 20; ++i) {
      EXPECT_SAME_BYTES(fixture::read_file("p" + std::to_string(i) + ".bm"),
                        *fixture::reference_crop(fixture::make_bmp(30 + i, 20), 2, 3, 10, 5));
    }
  }
}

// A crop made ahead that cannot be used (the picture at its name was replaced by an
// earlier entry's output after the worker read it) is dropped with every other held,
// and the workers stop for the rest of the batch: every entry from it on is cropped at
// its turn by the serial code.
TEST(WorkersTally, AFallbackStopsTheWorkersForTheRestOfTheBatch) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  // The second entry is slow, so that a worker crops the third, its older output, long
  // before the second's new output takes that name.
  constexpr int kRows = 100000;
  fixture::write_file("x.bmp", fixture::make_bmp(1, kRows));
  fixture::write_slow_picture("slow.bmp", kRows);
  fixture::write_file("slow.bm", fixture::make_bmp(1, kRows));
  for (const char* name : {"d.bmp", "e.bmp", "f.bmp"}) {
    fixture::write_file(name, fixture::make_bmp(1, kRows));
  }
  const std::string list = "x.bmp\nslow.bmp\nslow.bm\nd.bmp\ne.bmp\nf.bmp\n";
  fixture::write_file("list.txt", list);
  const WorkersSetTo always("always");
  const std::size_t open_before = fixture::open_descriptors();
  const InProcess run = run_here({"-l", "list.txt", "0", "0", "1", std::to_string(kRows)});
  ASSERT_EQ(run.status, 0) << run.out;
  // Nothing made ahead is left open: every crop held was dropped.
  EXPECT_EQ(fixture::open_descriptors(), open_before);
  const WorkersTally& tally = last_batch_tally();
  EXPECT_EQ(tally.started, 2u);
  EXPECT_EQ(tally.stopped_at, 3u);
  EXPECT_EQ(handed(tally), (std::vector<std::pair<unsigned, std::uint64_t>>{{2, 15}}));
}

// The turn's entry is the one a crop was made for only where its line ends where that
// entry's did: a list edited between two turns so that the same name now ends elsewhere
// gets no crop made for the old line.
TEST(WorkersTally, ACropIsHandedOverOnlyForTheLineItWasMadeFor) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  fixture::write_file("x.bmp", fixture::make_bmp(40, 30));
  fixture::write_file("a.bmp", fixture::make_bmp(40, 30));
  // The same length before and after: the third entry's name stays, its line moves up.
  const std::string before = "x.bmp\nx.bmp\n#\na.bmp\n", after = "x.bmp\nx.bmp\na.bmp\n#\n";
  fixture::write_file("list.txt", before);
  const WorkersSetTo always("always");
  bool placed_ahead = false;
  {
    Turns batch(dir / "list.txt", kSmallCrop);
    for (int turn = 1; turn <= 3; ++turn) {
      if (turn == 3) {
        // The third entry's crop is placed ahead once the second's is in place.
        placed_ahead = eventually_exists("a.bm");
        fixture::write_file("list.txt", after);
      }
      batch.next();
    }
  }
  const WorkersTally& tally = last_batch_tally();
  EXPECT_EQ(tally.started, 2u);
  // The second entry's crop, and then none: the third's line now ends at 18, not 20.
  EXPECT_EQ(handed(tally), (std::vector<std::pair<unsigned, std::uint64_t>>{{2, 12}}));
  EXPECT_EQ(tally.stopped_at, 3u);
  // Placed ahead for a line that never had its turn: taken away again (the turn here
  // crops nothing of its own).
  EXPECT_TRUE(placed_ahead) << "a.bm was never placed ahead";
  EXPECT_FALSE(std::filesystem::exists("a.bm"));
  EXPECT_TRUE(std::filesystem::exists("x.bm"));
}

// A crop that fails ahead gives up every entry after it at once, since the workers stop
// at its turn: none of them is begun from then on, and one being made ends at its next
// append, not at that turn. The third entry's picture shrinks while a worker reads it
// (its crop fails then), with the fourth's, a slow one too, being made beside it.
TEST(WorkersTally, ACropFailingAheadGivesUpEveryEntryAfterIt) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  constexpr int kRows = 100000;
  fixture::write_file("x.bmp", fixture::make_bmp(1, kRows));
  fixture::write_file("y.bmp", fixture::make_bmp(1, kRows));
  fixture::write_slow_picture("shrinks.bmp", kRows);
  fixture::write_file("list.txt", "x.bmp\ny.bmp\nshrinks.bmp\n" + slow_pictures(dir.path(), kRows));
  const WorkersSetTo always("always");
  {
    Turns batch(dir / "list.txt", CropRect{0, 0, 1, kRows});
    batch.next();
    batch.next();
    // Both workers are at slow crops now: the third entry's and the fourth's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::filesystem::resize_file("shrinks.bmp", 54);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    batch.next();  // the serial code's turn, which crops nothing here
  }
  const WorkersTally& tally = last_batch_tally();
  EXPECT_EQ(tally.started, 2u);
  EXPECT_EQ(tally.stopped_at, 3u);
  EXPECT_EQ(tally.begun_after_failure, 0u);
  EXPECT_EQ(tally.held_after_failure, 0u);
  EXPECT_TRUE(fixture::temporary_files(dir.path()).empty());
}

// Pictures p0.bmp to p7.bmp in the working folder, and list.txt naming them in order.
void write_eight_pictures() {
  std::string list;
  for (int i = 0; i < 8; ++i) {
    fixture::write_file("p" + std::to_string(i) + ".bmp", fixture::make_bmp(40, 30));
    list += "p" + std::to_string(i) + ".bmp\n";
  }
  fixture::write_file("list.txt", list);
}

// That no crop stands for p<first>.bmp to p7.bmp.
void expect_no_crops_from(int first) {
  for (int i = first; i < 8; ++i) {
    EXPECT_FALSE(std::filesystem::exists("p" + std::to_string(i) + ".bm")) << i;
  }
}

// A picture changed after its crop was placed ahead: at its turn that crop is taken away
// again, with every one after it, for the serial code to crop the picture as it stands.
TEST(WorkersTally, APictureChangedAfterItsCropWasPlacedAheadHasThatCropTakenAway) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  write_eight_pictures();
  const WorkersSetTo always("always");
  bool placed_ahead = false;
  {
    Turns batch(dir / "list.txt", kSmallCrop);
    for (int turn = 1; turn <= 3; ++turn) batch.next();
    // From the third turn on the crops after it are placed ahead: the fourth entry's
    // among them once the fifth's is.
    placed_ahead = eventually_exists("p4.bm");
    fixture::write_file("p3.bmp", fixture::make_bmp(41, 30));
    batch.next();  // the serial code's turn, which crops nothing here
  }
  EXPECT_TRUE(placed_ahead) << "p4.bm was never placed ahead";
  EXPECT_EQ(last_batch_tally().stopped_at, 4u);
  EXPECT_TRUE(std::filesystem::exists("p2.bm"));
  expect_no_crops_from(3);
}

// The eight pictures in a folder of their own, worked in, with the workers started from
// the second entry, whose output's name an older file takes: its crop is handed over
// unplaced, and the driver places it at its turn.
struct SecondOutputTaken {
  SecondOutputTaken() {
    write_eight_pictures();
    fixture::write_file("p1.bm", "older");
  }
  fixture::TempDir dir;
  fixture::WorkingFolder in{dir.path()};
  WorkersSetTo always{"always"};
};

// The same where the driver places the crop at its turn: the entry before it was handed
// over unplaced (its output's name was taken), so no worker placed this one ahead. Its
// picture changed since its crop was made: that crop is not handed over. (Where the
// worker made it after the change, it is handed over in place, as it may be.)
TEST(WorkersTally, APictureChangedBeforeTheDriverPlacesItsCropHasThatCropDropped) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const SecondOutputTaken folder;
  {
    Turns batch(folder.dir / "list.txt", kSmallCrop);
    batch.next();
    batch.next();  // the second entry's crop, handed over unplaced
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the third's is made
    fixture::write_file("p2.bmp", fixture::make_bmp(41, 30));
    batch.next();
  }
  const WorkersTally& tally = last_batch_tally();
  ASSERT_GE(tally.handed_over, 1u);
  // Only the second entry's crop was handed over unplaced.
  EXPECT_EQ(tally.found_placed, tally.handed_over - 1);
}

// Where the driver places an output at its turn (one taken unplaced, its name taken),
// that may replace a later entry's picture (a list whose second output is its fourth
// picture): a crop begun before then is placed ahead only from the picture that stands at
// its name. Here the fourth picture changes just before the third turn, after its crop
// was made; once the third entry is in place, its crop is not placed ahead.
TEST(WorkersTally, ACropBegunBeforeTheDriverPlacedAnOutputIsPlacedOnlyFromThePictureThatStands) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const SecondOutputTaken folder;
  bool placed_stale = false;
  {
    Turns batch(folder.dir / "list.txt", kSmallCrop);
    batch.next();
    batch.next();  // the second entry's crop, handed over unplaced
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fourth's is made
    fixture::write_file("p3.bmp", fixture::make_bmp(41, 30));
    batch.next();  // the third entry's crop in place: the workers place the next ones
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    placed_stale = std::filesystem::exists("p3.bm");
    batch.next();
  }
  EXPECT_FALSE(placed_stale) << "p3.bm was placed ahead from the picture that stood before";
  EXPECT_EQ(last_batch_tally().stopped_at, 4u);
  EXPECT_TRUE(std::filesystem::exists("p2.bm"));
  expect_no_crops_from(3);
}

// A batch that ends before the turns of crops placed ahead (its list cut short between
// two turns) leaves none of them: what stands is what its turns placed.
TEST(WorkersTally, ABatchEndingBeforeTheirTurnsTakesAwayTheOutputsPlacedAhead) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  write_eight_pictures();
  const WorkersSetTo always("always");
  const std::size_t open_before = fixture::open_descriptors();
  bool placed_ahead = false;
  {
    Turns batch(dir / "list.txt", kSmallCrop);
    batch.next();
    batch.next();
    // Two workers hold four entries ahead: the third to the fifth are placed once the
    // second is.
    placed_ahead = eventually_exists("p4.bm");
    fixture::write_file("list.txt", "p0.bmp\np1.bmp\n");
    read_afresh(&batch.open.list);
    EXPECT_EQ(batch.open.next(), EntryKind::kEnd);
  }
  EXPECT_TRUE(placed_ahead) << "p4.bm was never placed ahead";
  EXPECT_EQ(last_batch_tally().found_placed, 1u);
  EXPECT_TRUE(std::filesystem::exists("p1.bm"));
  expect_no_crops_from(2);
  EXPECT_EQ(fixture::open_descriptors(), open_before);
}

// A batch that fails while crops of slow pictures are being made ahead ends as soon as
// it would without workers: the crops no longer wanted are cancelled, not waited for.
// The second entry takes a while (its rows are read in large pieces), so that the
// workers are well into the slow crops after the third, missing, when its turn comes
// (each of those reads a row at a time, several times as long).
TEST(Workers, AFailureEndsTheBatchWithoutWaitingForTheCropsAhead) {
  fixture::TempDir dir;
  constexpr int kRows = 100000;
  fixture::write_file(dir / "x.bmp", fixture::make_bmp(1, kRows));
  std::string medium = fixture::make_bmp(1, kRows).substr(0, 54);
  fixture::put_u32(medium, 18, 1333);  // rows of 4,000 bytes
  fixture::write_sparse(dir / "medium.bmp", medium, 54 + std::uint64_t{4000} * kRows, {});
  std::string list = "x.bmp\nmedium.bmp\nmissing.bmp\n";
  list += slow_pictures(dir.path(), kRows);
  fixture::write_file(dir / "list.txt", list);
  fixture::write_file(dir / "one.txt", "big0.bmp\n");
  auto timed = [&dir](const char* workers, const char* list_name, int status) {
    const auto from = std::chrono::steady_clock::now();
    const RunResult run = run_with_workers(
        dir.path(), workers, {"-l", list_name, "0", "0", "1", std::to_string(kRows)});
    const auto took = std::chrono::steady_clock::now() - from;
    EXPECT_EQ(run.status, status);
    EXPECT_TRUE(fixture::temporary_files(dir.path()).empty());
    return took;
  };
  const auto slow_crop = timed("never", "one.txt", 0);
  std::filesystem::remove(dir / "big0.bm");
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto alone = timed("never", "list.txt", 1);
    const auto with_workers = timed("always", "list.txt", 1);
    if (with_workers < alone + slow_crop / 2) return;
  }
  ADD_FAILURE() << "with workers, a failing batch took half a slow crop's time longer than "
                   "without, three times";
}

// The rule for starting workers, as a function of what the batch has shown.
TEST(WorkersPolicy, WorthWorkersWhereTheWorkToComePaysForTheirStart) {
  const struct {
    const char* why;
    BatchPace pace;
    bool worth;
  } cases[] = {
      {"seconds to come", {4, 3000, 1996}, true},
      {"microseconds to come", {4, 20, 6}, false},
      {"just what the first judgement asks", {4, 1000, 20}, true},
      {"just short of it", {4, 1000, 19.9}, false},
      {"the same at a later judgement, which asks half", {8, 1000, 10}, true},
      {"short of that", {8, 1000, 9.9}, false},
      {"nothing to come", {4, 3000, 0}, false},
      {"no time measured", {4, -1, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(worth_workers(c.pace), c.worth);
  }
}

// As many as the processors, up to the most: fewer for small crops, whose outputs are
// placed one after another.
TEST(WorkersPolicy, AsManyWorkersAsProcessorsUpToTheMostForTheCrop) {
  const std::uint64_t small = 64 * 64, large = 800 * 600;
  const struct {
    unsigned processors;
    std::uint64_t pixels;
    unsigned workers;
  } cases[] = {
      {0, large, 0},  {1, large, 0},  {2, small, 2},  {2, large, 2},
      {3, small, 3},  {6, small, 6},  {6, large, 6},
      {kMostWorkersForSmallCrops + 1, small, kMostWorkersForSmallCrops},  {15, large, 15},
      {64, small, kMostWorkersForSmallCrops},  {64, large, kMostWorkers},
      {64, kLargeCropPixels - 1, kMostWorkersForSmallCrops},  {64, kLargeCropPixels, kMostWorkers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.pixels << " pixels");
    EXPECT_EQ(workers_for(c.processors, c.pixels), c.workers);
  }
}

// A batch is judged at its first turn already, by its first picture's crop; a batch of
// large crops by its entries' times from its second turn, one of small crops from its
// fourth; all by the stricter first threshold until the fourth.
TEST(WorkersPolicy, LargeCropsAreJudgedFromTheirFirstEntry) {
  EXPECT_EQ(first_judged_turn(kLargeCropPixels), 2u);
  EXPECT_EQ(first_judged_turn(kLargeCropPixels - 1), 4u);
  EXPECT_FALSE(worth_workers(BatchPace{1, 1000, 19.9}));
  EXPECT_TRUE(worth_workers(BatchPace{2, 1000, 20}));
  // 800 x 600 at 24 bits: 1,440,054 bytes.
  EXPECT_EQ(estimated_entry_time(1440054), 401);
  EXPECT_EQ(estimated_entry_time(kCropBytesAMicrosecond - 1), 50);
}

// Whether workers are wanted at each of the first turns, where the entries taken at
// the turns named in slow each pause long (as a crop would).
struct Judged {
  std::vector<bool> wanted;
  // The longest time from just before one turn to just after the next, where no pause
  // came between them: at most what the batch timed such an entry at.
  std::chrono::steady_clock::duration longest_quick{};
};

Judged judged_at_turns(int entries, int turns, const std::set<int>& slow,
                       std::chrono::milliseconds pause, const CropRect& rect = kSmallCrop) {
  fixture::TempDir dir;
  std::string lines;
  for (int i = 0; i < entries; ++i) lines += "p" + std::to_string(i) + ".bmp\n";
  fixture::write_file(dir / "list.txt", lines);
  Turns batch(dir / "list.txt", rect);
  Judged judged;
  auto before_last = std::chrono::steady_clock::now();
  for (int turn = 1; turn <= turns; ++turn) {
    // Once workers have started, the turns wait for them: no longer an entry's time.
    const bool started = !judged.wanted.empty() && judged.wanted.back();
    const auto before = std::chrono::steady_clock::now();
    judged.wanted.push_back(batch.next());
    const auto after = std::chrono::steady_clock::now();
    if (turn > 1 && slow.count(turn - 1) == 0 && !started) {
      judged.longest_quick = std::max(judged.longest_quick, after - before_last);
    }
    before_last = before;
    if (slow.count(turn) > 0) std::this_thread::sleep_for(pause);
  }
  return judged;
}

// The entries without a pause must take microseconds, as the cases below need: a machine
// that stretches one past this (a busy moment) would make it seem a slow batch.
constexpr std::chrono::microseconds kQuickEntry{100};

// judged_at_turns, tried again where the machine stretched an entry that takes
// microseconds, a few times; an empty answer where it did every time.
std::vector<bool> wanted_at_turns(int entries, int turns, const std::set<int>& slow,
                                  std::chrono::milliseconds pause,
                                  const CropRect& rect = kSmallCrop) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Judged judged = judged_at_turns(entries, turns, slow, pause, rect);
    if (judged.longest_quick <= kQuickEntry) return judged.wanted;
  }
  return {};
}

// Workers start where the work still to come is worth their start: judged first at the
// fourth turn, from the time an entry takes since the second and the entries still to
// come. A long list whose entries take 3 ms each has seconds to come; a list of 10 taken
// without a pause has as much to come as its entries' microseconds. One entry that the
// machine stretched (a pause once, as a busy moment elsewhere would) is not the batch's pace: a
// list of 40 with one such entry never has them. (A pause is a sleep, which a loaded
// machine may stretch many times over: the tests ask only for starts that more time
// makes surer. The entries without a pause must stay quick, which a loaded machine may
// not allow: then the case is skipped.)
TEST(WorkersStart, OnlyWhereTheWorkToComeIsWorthThem) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const bool several = usable_processors() >= 2;
  const std::vector<bool> long_list =
      wanted_at_turns(2000, 4, {2, 3}, std::chrono::milliseconds(3));
  const std::vector<bool> short_list =
      wanted_at_turns(10, 10, {}, std::chrono::milliseconds(0));
  if (long_list.empty() || short_list.empty()) {
    GTEST_SKIP() << "the machine stretched entries that take microseconds past "
                 << kQuickEntry.count() << " µs, every time";
  }
  EXPECT_EQ(long_list, (std::vector<bool>{false, false, false, several}));
  EXPECT_EQ(short_list, (std::vector<bool>(10, false)));
}

TEST(WorkersStart, NotForOneSlowEntry) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const std::vector<bool> wanted = wanted_at_turns(40, 40, {3}, std::chrono::milliseconds(20));
  if (wanted.empty()) {
    GTEST_SKIP() << "the machine stretched entries that take microseconds past "
                 << kQuickEntry.count() << " µs, every time";
  }
  EXPECT_EQ(wanted, (std::vector<bool>(40, false)));
}

// A batch of large crops has them from its second turn where its first entry, with the
// entries still to come, shows the work worth them; where it does not, it is judged again
// at the fourth, from the entries after the first. A quick first entry among 200 shows
// less than 20 ms to come (at most 100 µs each); a slow second and third then show more.
TEST(WorkersStart, LargeCropsFromTheSecondTurn) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const bool several = usable_processors() >= 2;
  const std::vector<bool> slow_first =
      wanted_at_turns(2000, 3, {1}, std::chrono::milliseconds(3), kLargeCrop);
  const std::vector<bool> quick_first =
      wanted_at_turns(200, 4, {2, 3}, std::chrono::milliseconds(3), kLargeCrop);
  if (slow_first.empty() || quick_first.empty()) {
    GTEST_SKIP() << "the machine stretched entries that take microseconds past "
                 << kQuickEntry.count() << " µs, every time";
  }
  EXPECT_EQ(slow_first, (std::vector<bool>{false, several, several}));
  EXPECT_EQ(quick_first, (std::vector<bool>{false, false, false, several}));
}

// A long batch has them from its first turn, where its first picture's crop shows enough
// work to come, whatever the time its turns take: 59 more crops of 800 x 600 at 24 bits
// (85 MB, some 24 ms as estimated), not 39 (16 ms); 499 more small crops (some 25 ms),
// not 299 (15 ms); none where the first picture is one the rectangle does not fit (its
// turn says so), which is not left open.
TEST(WorkersStart, FromTheFirstTurnWhereTheFirstCropShowsTheWork) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  const bool several = usable_processors() >= 2;
  fixture::TempDir dir;
  const fixture::WorkingFolder in(dir.path());
  fixture::write_file("p.bmp", fixture::make_bmp(800, 600));
  fixture::write_file("small.bmp", fixture::make_bmp(40, 30));
  const struct {
    const char* picture;
    CropRect rect;
    int entries;
    bool started;
  } cases[] = {{"p.bmp", kLargeCrop, 60, several},   {"p.bmp", kLargeCrop, 40, false},
               {"small.bmp", kSmallCrop, 500, several}, {"small.bmp", kSmallCrop, 300, false},
               {"small.bmp", kLargeCrop, 500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries of " << c.picture << ", "
                                    << c.rect.XS << " x " << c.rect.YS);
    std::string lines;
    for (int i = 0; i < c.entries; ++i) lines += c.picture + std::string("\n");
    fixture::write_file("list.txt", lines);
    const std::size_t open_before = fixture::open_descriptors();
    {
      Turns batch(dir / "list.txt", c.rect);
      EXPECT_EQ(batch.next(), c.started);
    }
    EXPECT_EQ(fixture::open_descriptors(), open_before);
  }
}

// On one processor, never: the start and the handing over would only add to the work.
TEST(WorkersStart, NeverOnOneProcessor) {
  if (std::getenv("TESSARUNE_WORKERS") != nullptr) GTEST_SKIP() << "workers set by hand";
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::vector<bool> wanted =
      judged_at_turns(2000, 16, {2, 3, 4, 5, 6, 7}, std::chrono::milliseconds(3)).wanted;
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(wanted, std::vector<bool>(16, false));
}

}  // namespace
