// The command line's shared pieces: the usage text, the four crop numbers, and the three
// name buffers with the rule that turns an input name into its output name.
#ifndef TESSARUNE_CLI_CLI_H
#define TESSARUNE_CLI_CLI_H

#include <cstddef>

#include "bitmap/bitmap.h"

// The longest name the name buffers hold; each buffer has room for it and a NUL.
constexpr std::size_t kMaxNameLength = 1023;

// The list file, the file being read and the file being written. Names are bytes: what
// the command line or an 8-bit list gave goes to the file-open calls as it is; a UTF-16
// list's names are held in their UTF-8 form.
extern char list_name[];
extern char input_name[];
extern char output_name[];

// Prints the four lines of the usage text.
void print_usage();

// The value of one crop number: its decimal digits, leading zeros allowed, an empty text
// giving 0. Returns -1 when any byte is not a digit 0-9 or the value exceeds 2^31 - 1.
int parse_param(const char* text);

// Parses texts[0] to texts[3] as X, Y, XS and YS into *rect. On the first one that
// parse_param refuses, prints its message ("Xが異常です[...]" and so on) with the text
// as typed, and returns false; the later ones are not looked at.
bool parse_crop_rect(const char* const texts[4], CropRect* rect);

// Copies name into buffer, one of the three name buffers. When the name is longer than
// kMaxNameLength, prints "ファイル名が長すぎます", leaves the buffer as it was and returns
// false: a name is refused, never shortened.
bool store_name(char* buffer, const char* name);

// Fills output_name with name less its last byte, whatever that byte is: "photo.bmp"
// gives "photo.bm", "scan" gives "sca", an empty name stays empty.
// REQUIRES: name is at most kMaxNameLength bytes.
void make_output_name(const char* name);

#endif  // TESSARUNE_CLI_CLI_H
