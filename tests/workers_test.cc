// Crops made ahead on workers: what only a crop ahead can get wrong. Each case runs the
// same list twice in two folders holding the same files, once one entry after another
// and once with the workers started from the second entry, and wants the same lines,
// status and files, byte for byte, with nothing else left in either folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "bmp_fixture.h"
#include "files.h"
#include "run_program.h"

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
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(results[1], results[0]);
  }
}

}  // namespace
