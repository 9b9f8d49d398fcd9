#include "messages/messages.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "text_encodings.h"

namespace {

// Decodes Shift_JIS (as Windows' code page 932) into UTF-8; "<invalid>" when a byte
// sequence is not CP932 at all.
std::string decode_cp932(const std::string& sjis) {
  bool ok = false;
  const std::string utf8 = encodings::convert(sjis, "CP932", "UTF-8", &ok);
  return ok ? utf8 : "<invalid>";
}

struct MessageCase {
  const char* name;
  const char* bytes;
  const char* utf8;
};

// The texts as a reader sees them, written here independently of messages.h.
const MessageCase kMessages[] = {
    {"UsageTitle", kUsageTitle, "画像データトリミング Tessarune Version 0.90\n"},
    {"UsageHeading", kUsageHeading, "使い方\n"},
    {"UsageFileMode", kUsageFileMode,
     "　ファイルモード: Tessarune [-F or -f] [入力ファイル名] [X] [Y] [XS] [YS] "
     "（出力ファイル名は[入力ファイル名.bm]）\n"},
    {"UsageListMode", kUsageListMode,
     "　リストモード:   Tessarune [-L or -l] [リスト名] [X] [Y] [XS] [YS] "
     "（出力ファイル名は[リスト内ファイル名.bm]）\n"},
    {"ModeMissing", kModeMissing, "モードを指定して下さい\n"},
    {"BadX", kBadX, "Xが異常です[%s]\n"},
    {"BadY", kBadY, "Yが異常です[%s]\n"},
    {"BadXS", kBadXS, "XSが異常です[%s]\n"},
    {"BadYS", kBadYS, "YSが異常です[%s]\n"},
    {"NameTooLong", kNameTooLong, "ファイル名が長すぎます\n"},
    {"InputNameLine", kInputNameLine, "入力ファイル名:%s\n"},
    {"OutputNameLine", kOutputNameLine, "出力ファイル名:%s\n"},
    {"InputWidthLine", kInputWidthLine, "入力XS = %d\n"},
    {"InputHeightLine", kInputHeightLine, "入力YS = %d\n"},
    {"OutputWidthLine", kOutputWidthLine, "出力XS = %d\n"},
    {"OutputHeightLine", kOutputHeightLine, "出力YS = %d\n"},
    {"ReadError", kReadError, "ファイルリードエラー\n"},
    {"NotBitmap", kNotBitmap, "BMPデータではありません\n"},
    {"UnsupportedBitmap", kUnsupportedBitmap, "対応していないBMP形式です\n"},
    {"TooWide", kTooWide, "横がはみ出ます\n"},
    {"TooTall", kTooTall, "縦がはみ出ます\n"},
    {"ImageTooLarge", kImageTooLarge, "画像サイズが大きすぎます\n"},
    {"DataShort", kDataShort, "画像データが不足しています\n"},
    {"OpenError", kOpenError, "ファイルオープンエラー\n"},
    {"WriteError", kWriteError, "ファイルライトエラー\n"},
    {"Finished", kFinished, "処理が終了しました\n"},
    {"Aborted", kAborted, "処理を中断しました\n"},
};

TEST(Messages, EveryTextIsItsJapaneseInShiftJis) {
  for (const MessageCase& c : kMessages) {
    EXPECT_EQ(decode_cp932(c.bytes), c.utf8) << c.name;
  }
}

}  // namespace
