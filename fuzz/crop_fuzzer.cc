// libFuzzer target: arbitrary bytes as the input file, and a crop rectangle taken from
// the same bytes, through the real engine: load, the fit and bounds checks, and the crop
// into an output put in place. The harness's own reading of the file (fixture::reference_crop, written
// apart from the engine) says whether the crop must be accepted and what it must write:
// the engine must accept exactly those crops, and write exactly those bytes. The fuzz
// build gives the engine tiny buffers, so that small files go through them in pieces as
// large pictures do.
//
// Input layout: four little-endian u32 (X, Y, XS, YS), then the file. A value with its
// top bit set stands for its low 31 bits (to reach the limits of 32-bit arithmetic),
// otherwise for its low 16 bits (so that many rectangles fit the small pictures).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bitmap/bitmap.h"
#include "cli/cli.h"
#include "harness.h"
#include "modes/modes.h"
#include "output/output.h"

using harness::check;

static Name input_name;
static Name output_name;

static std::int32_t field(const unsigned char* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) |
                          static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 |
                          static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>((v & 0x80000000u) != 0 ? v & 0x7fffffffu : v & 0xffffu);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's messages are not what is tested here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  harness::enter_own_folder("crop");
  std::snprintf(input_name.text, sizeof input_name.text, "in.bmp");
  make_output_name(input_name, &output_name);
  std::atexit([] {
    std::remove(input_name.text);
    std::remove(output_name.text);
    rmdir(harness::folder());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const CropRect rect{field(data), field(data + 4), field(data + 8), field(data + 12)};
  const std::string file(reinterpret_cast<const char*>(data) + 16, size - 16);
  harness::write_file(input_name.text, file);
  const char* const output = output_name.text;
  std::remove(output);

  // The one step both drivers take for a picture: load, check, crop, put in place.
  CropJob job{};
  job.rect = rect;
  job.sizes = SizeLines::kQuiet;
  const bool accepted = crop_one(input_name, output_name, job);

  const auto want = fixture::reference_crop(file, rect.X, rect.Y, rect.XS, rect.YS);
  check(accepted || !want.has_value(), "refused a crop the file allows");
  check(!accepted || want.has_value(), "accepted a crop the file does not allow");
  check(accepted == harness::exists(output), "an output without a crop, or none");
  if (accepted) check(harness::read_file(output) == *want, "not the crop");
  check(!harness::temporary_left("."), "a temporary file left behind");
  std::remove(output);

  // As a worker crops: the rows looked at with the first alone, read on row by row where
  // it is not in memory, else in groups.
  if (accepted) {
    static RowBuffer rows;
    Picture picture;
    RowSpan span{};
    check(load_bitmap(input_name, &picture) == LoadResult::kOk &&
              judge_fit(picture, rect, &span) == FitResult::kOk,
          "a crop accepted once refused again");
    KeptFiles keep{};
    keep.files[keep.count++] = picture.id;
    Output out;
    check(open_output(output_name, keep, output_length(picture.kind, rect), &out),
          "no output for the crop read row by row");
    check(copy_crop(picture, rect, span, ColdReads::kRowByRow, &rows, &out) &&
              finish_output(&out),
          "the crop read row by row failed");
    close_bitmap(&picture);
    check(harness::read_file(output) == *want, "not the crop, read row by row");
    std::remove(output);
  }
  return 0;
}
