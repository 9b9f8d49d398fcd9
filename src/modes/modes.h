// The two drivers. Each takes the command line (its arguments where cli.h places them),
// runs its job and returns the exit status for the entry to end
// the process with: 0 after a complete run, 1 after any failure, once that failure's
// message is printed. Every file a driver opened is closed when it returns.
#ifndef TESSARUNE_MODES_MODES_H
#define TESSARUNE_MODES_MODES_H

#include "bitmap/bitmap.h"
#include "output/output.h"
#include "platform/platform.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Crops the one BMP file that the name argument names, settled as the command line gives
// it (take_name_argument), into the file whose name make_output_name gives. Prints the input and output
// names, then (once the numbers are accepted and the file loaded) the input's width and
// height and the rectangle's, then any failure.
int run_file_mode(const CommandLine& line);

// Crops every BMP file named in the list file that the name argument names, one name a
// line, the same rectangle from each. A UTF-8 byte-order mark at its start is skipped;
// after a UTF-16LE one (FF FE) the list is read as UTF-16 (list.h). Lines starting with
// "#", CR or LF are skipped; every other line is echoed as read (print_line, once its name
// is settled), then cropped. A UTF-16 list that does not decode ends the batch with
// "ファイルリードエラー" and the list's name. Ends with "処理が終了しました" after the last
// line, or with "処理を中断しました" after the first failure; outputs already written
// stay, and no later line is cropped. The next pictures may be asked for ahead (ahead.h
// decides when), which changes nothing of what is printed, written or returned. Nothing
// of one run is left for the next.
int run_list_mode(const CommandLine& line);

// Whether crop_one prints the input's and the rectangle's sizes.
enum class SizeLines { kPrint, kQuiet };

// What is the same for every picture of a run.
struct CropJob {
  CropRect rect;
  SizeLines sizes;
  KeptFiles keep;  // files besides the picture that no output may replace: the list
};

// What both drivers do for one picture: loads the file called input, prints (with
// kPrint, once it is loaded) the input's width and height and the rectangle's, checks the
// fit, and crops it into the file called output (make_output_name of input), which must
// be neither the picture nor a file of job.keep. Everything printed until the crop begins
// (the list's echo, the name and size lines) is written out before it, so that what a
// run shows of its progress is never held back by a crop or lost to a signal. The
// picture's file is closed here on every path. True when the output was written; false
// after the failing step's message.
bool crop_one(const Name& input, const Name& output, const CropJob& job);

#endif  // TESSARUNE_MODES_MODES_H
