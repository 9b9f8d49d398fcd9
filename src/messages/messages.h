// The console texts, one constant each, as the Shift_JIS bytes the program writes on
// every platform. Each comment shows the text as a Japanese reader sees it. Texts with
// %s or %d are printf formats whose placeholders take a name, an argument or a number;
// nothing else here is ever used as a format argument.
//
// Only this folder spells a message out: everything else prints these constants.
#ifndef TESSARUNE_MESSAGES_MESSAGES_H
#define TESSARUNE_MESSAGES_MESSAGES_H

#include <cstddef>

#include "messages/version.h"
#include "platform/platform.h"

// The usage text, four lines, printed when arguments are missing.
// "画像データトリミング Tessarune Version ", the version (messages/version.h), a line feed
inline constexpr char kUsageTitle[] = "\x89\xe6\x91\x9c\x83\x66\x81\x5b\x83\x5e\x83\x67\x83\x8a\x83\x7e\x83\x93\x83\x4f Tessarune Version " TESSARUNE_VERSION "\n";
// "使い方", then a line feed
inline constexpr char kUsageHeading[] = "\x8e\x67\x82\xa2\x95\xfb\n";
// "　ファイルモード: Tessarune [-F or -f] [入力ファイル名] [X] [Y] [XS] [YS] （出力ファイル名は[入力ファイル名.bm]）", then a line feed
inline constexpr char kUsageFileMode[] = "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x82\x81\x5b\x83\x68: Tessarune [-F or -f] [\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc] [X] [Y] [XS] [YS] \x81\x69\x8f\x6f\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xcd[\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.bm]\x81\x6a\n";
// "　リストモード:   Tessarune [-L or -l] [リスト名] [X] [Y] [XS] [YS] （出力ファイル名は[リスト内ファイル名.bm]）", then a line feed
inline constexpr char kUsageListMode[] = "\x81\x40\x83\x8a\x83\x58\x83\x67\x83\x82\x81\x5b\x83\x68:   Tessarune [-L or -l] [\x83\x8a\x83\x58\x83\x67\x96\xbc] [X] [Y] [XS] [YS] \x81\x69\x8f\x6f\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xcd[\x83\x8a\x83\x58\x83\x67\x93\xe0\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.bm]\x81\x6a\n";

// The command line.
// "モードを指定して下さい", then a line feed
inline constexpr char kModeMissing[] = "\x83\x82\x81\x5b\x83\x68\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n";
// "Xが異常です[%s]", then a line feed
inline constexpr char kBadX[] = "X\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7[%s]\n";
// "Yが異常です[%s]", then a line feed
inline constexpr char kBadY[] = "Y\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7[%s]\n";
// "XSが異常です[%s]", then a line feed
inline constexpr char kBadXS[] = "XS\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7[%s]\n";
// "YSが異常です[%s]", then a line feed
inline constexpr char kBadYS[] = "YS\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7[%s]\n";
// "ファイル名が長すぎます", then a line feed
inline constexpr char kNameTooLong[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\n";

// The name and size lines of file mode.
// "入力ファイル名:%s", then a line feed
inline constexpr char kInputNameLine[] = "\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc:%s\n";
// "出力ファイル名:%s", then a line feed
inline constexpr char kOutputNameLine[] = "\x8f\x6f\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc:%s\n";
// "入力XS = %d", then a line feed
inline constexpr char kInputWidthLine[] = "\x93\xfc\x97\xcdXS = %d\n";
// "入力YS = %d", then a line feed
inline constexpr char kInputHeightLine[] = "\x93\xfc\x97\xcdYS = %d\n";
// "出力XS = %d", then a line feed
inline constexpr char kOutputWidthLine[] = "\x8f\x6f\x97\xcdXS = %d\n";
// "出力YS = %d", then a line feed
inline constexpr char kOutputHeightLine[] = "\x8f\x6f\x97\xcdYS = %d\n";

// Loading and checking a picture.
// "ファイルリードエラー", then a line feed
inline constexpr char kReadError[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x8a\x81\x5b\x83\x68\x83\x47\x83\x89\x81\x5b\n";
// "BMPデータではありません", then a line feed
inline constexpr char kNotBitmap[] = "BMP\x83\x66\x81\x5b\x83\x5e\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
// "対応していないBMP形式です", then a line feed
inline constexpr char kUnsupportedBitmap[] = "\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2" "BMP\x8c\x60\x8e\xae\x82\xc5\x82\xb7\n";
// "横がはみ出ます", then a line feed
inline constexpr char kTooWide[] = "\x89\xa1\x82\xaa\x82\xcd\x82\xdd\x8f\x6f\x82\xdc\x82\xb7\n";
// "縦がはみ出ます", then a line feed
inline constexpr char kTooTall[] = "\x8f\x63\x82\xaa\x82\xcd\x82\xdd\x8f\x6f\x82\xdc\x82\xb7\n";
// "画像サイズが大きすぎます", then a line feed
inline constexpr char kImageTooLarge[] = "\x89\xe6\x91\x9c\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\n";
// "画像データが不足しています", then a line feed
inline constexpr char kDataShort[] = "\x89\xe6\x91\x9c\x83\x66\x81\x5b\x83\x5e\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n";

// Writing the cropped picture.
// "ファイルオープンエラー", then a line feed
inline constexpr char kOpenError[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x49\x81\x5b\x83\x76\x83\x93\x83\x47\x83\x89\x81\x5b\n";
// "ファイルライトエラー", then a line feed
inline constexpr char kWriteError[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x89\x83\x43\x83\x67\x83\x47\x83\x89\x81\x5b\n";

// The closing lines of list mode.
// "処理が終了しました", then a line feed
inline constexpr char kFinished[] = "\x8f\x88\x97\x9d\x82\xaa\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
// "処理を中断しました", then a line feed
inline constexpr char kAborted[] = "\x8f\x88\x97\x9d\x82\xf0\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// The longest text above, in bytes (the usage text's lines are the longest).
constexpr std::size_t kLongestMessage = 256;

static_assert(sizeof kUsageFileMode <= kLongestMessage && sizeof kUsageListMode <= kLongestMessage,
              "the longest texts fit");

// Every text is printed through the calls below: as its Shift_JIS bytes wherever
// standard output is a file or a pipe, and converted to UTF-8 where it is a terminal
// that shows UTF-8 or a Windows console (message_form); names, arguments and list lines
// are printed as the platform prints them.

// Prints message, one of the texts above (or ASCII), to standard output.
void print_message(const char* message);

// Prints format, one of the texts above with a single %d, with number in its place.
void print_number_line(const char* format, int number);

// Converts length bytes of Shift_JIS text, the texts' characters, to UTF-8 into out,
// room bytes; returns the bytes made. A character not among the texts' becomes "?".
std::size_t shift_jis_to_utf8(const char* text, std::size_t length, char* out,
                              std::size_t room);

// Prints message, then name as print_name prints it, then a line feed, to standard
// output: the form of every message that names the file it is about.
void print_with_name(const char* message, const Name& name);

// Prints format, one of the texts above with a single %s, to standard output with name
// (as print_name prints it), or text as its bytes (an argument as CommandLine holds it),
// in the place of %s.
void print_filled(const char* format, const Name& name);
void print_filled(const char* format, const char* text);

#endif  // TESSARUNE_MESSAGES_MESSAGES_H
