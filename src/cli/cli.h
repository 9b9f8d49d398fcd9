// The command line's shared pieces: the usage text, the four crop numbers, how a name is
// taken in, and the rule that turns an input name into its output name.
#ifndef TESSARUNE_CLI_CLI_H
#define TESSARUNE_CLI_CLI_H

#include <cstddef>

#include "bitmap/bitmap.h"
#include "platform/platform.h"

// Where each argument stands on the command line, the program's own name at 0. Later
// ones are ignored.
constexpr int kModeArgument = 1;         // -F, -f, -L or -l
constexpr int kNameArgument = 2;         // the picture (file mode) or the list (list mode)
constexpr int kFirstNumberArgument = 3;  // X, then Y, XS and YS
constexpr int kArgumentsNeeded = kFirstNumberArgument + 4;
static_assert(kArgumentsNeeded <= kArgumentsKept, "the command line keeps what is used");

// Prints the four lines of the usage text.
void print_usage();

// The value of one crop number: its decimal digits, leading zeros allowed, an empty text
// giving 0. Returns -1 when any byte is not a digit 0-9 or the value exceeds 2^31 - 1.
int parse_param(const char* text);

// Parses the command line's X, Y, XS and YS into *rect. On the first one that parse_param
// refuses, prints its message ("Xが異常です[...]" and so on) with the text as typed (as
// the command line holds it to be printed), and returns false; the later ones are not
// looked at. REQUIRES: line.count >= kArgumentsNeeded.
bool parse_crop_rect(const CommandLine& line, CropRect* rect);

// Settles the name argument into *name. When it is longer than kMaxNameLength, prints
// "ファイル名が長すぎます", leaves *name as it was and returns false: a name is refused,
// never shortened. REQUIRES: line.count > kNameArgument.
bool take_name_argument(const CommandLine& line, Name* name);

// Fills *output with the name of input's output: input less its last character as the
// system reads the name (last_character_start). On POSIX that is its last byte, whatever
// that byte is ("photo.bmp" gives "photo.bm", "scan" gives "sca"); on Windows its whole
// last character, so that what is left is still a name ("画像" gives "画"). An empty name
// stays empty.
void make_output_name(const Name& input, Name* output);

#endif  // TESSARUNE_CLI_CLI_H
