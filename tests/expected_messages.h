// The program's console texts as the Shift_JIS bytes the tests expect, made from the
// texts as a reader sees them rather than taken from messages.h.
#ifndef TESSARUNE_TESTS_EXPECTED_MESSAGES_H
#define TESSARUNE_TESTS_EXPECTED_MESSAGES_H

#include <string>

#include "messages/version.h"
#include "text_encodings.h"

namespace expected {

// Every console text as a Japanese reader sees it, written here apart from messages.h:
// the tests convert these to Shift_JIS (as Windows' code page 932) and compare bytes, so
// a wrong byte in messages.h shows. The one table of the program's texts in the tests.
inline const std::string kUsageText =
    "画像データトリミング Tessarune Version " TESSARUNE_VERSION "\n"
    "使い方\n"
    "　ファイルモード: Tessarune [-F or -f] [入力ファイル名] [X] [Y] [XS] [YS] "
    "（出力ファイル名は[入力ファイル名.bm]）\n"
    "　リストモード:   Tessarune [-L or -l] [リスト名] [X] [Y] [XS] [YS] "
    "（出力ファイル名は[リスト内ファイル名.bm]）\n";

inline std::string sjis(const std::string& utf8) { return encodings::cp932(utf8); }

inline const std::string kUsage = sjis(kUsageText);
inline const std::string kModeMissing = sjis("モードを指定して下さい\n");
// After X, Y, XS or YS and before [the argument].
inline const std::string kIsInvalid = sjis("が異常です");
inline const std::string kNameTooLong = sjis("ファイル名が長すぎます\n");
inline const std::string kInputName = sjis("入力ファイル名:");
inline const std::string kOutputName = sjis("出力ファイル名:");
// Before XS = and YS =.
inline const std::string kInput = sjis("入力");
inline const std::string kOutput = sjis("出力");
inline const std::string kReadError = sjis("ファイルリードエラー\n");
inline const std::string kNotBitmap = sjis("BMPデータではありません\n");
inline const std::string kUnsupported = sjis("対応していないBMP形式です\n");
inline const std::string kTooWide = sjis("横がはみ出ます\n");
inline const std::string kTooTall = sjis("縦がはみ出ます\n");
inline const std::string kTooLarge = sjis("画像サイズが大きすぎます\n");
inline const std::string kDataShort = sjis("画像データが不足しています\n");
inline const std::string kOpenError = sjis("ファイルオープンエラー\n");
inline const std::string kWriteError = sjis("ファイルライトエラー\n");
inline const std::string kFinished = sjis("処理が終了しました\n");
inline const std::string kAborted = sjis("処理を中断しました\n");

// The message for a crop number that is not one: "Xが異常です[text]" and so on.
inline std::string bad(const std::string& which, const std::string& text) {
  return which + kIsInvalid + "[" + text + "]\n";
}

// The two name lines of file mode.
inline std::string name_lines(const std::string& in, const std::string& out) {
  return kInputName + in + "\n" + kOutputName + out + "\n";
}

// The four size lines of file mode: the picture's width and height, the rectangle's.
inline std::string size_lines(long w, long h, long xs, long ys) {
  return kInput + "XS = " + std::to_string(w) + "\n" + kInput + "YS = " + std::to_string(h) +
         "\n" + kOutput + "XS = " + std::to_string(xs) + "\n" + kOutput +
         "YS = " + std::to_string(ys) + "\n";
}

}  // namespace expected

#endif  // TESSARUNE_TESTS_EXPECTED_MESSAGES_H
