#include "messages/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// Every character beyond ASCII that the texts hold: its Shift_JIS code and its UTF-8
// bytes, in the order of the codes. A test holds every text's reading through this table
// against iconv's reading of its Shift_JIS bytes.
struct Character {
  unsigned code;
  const char* utf8;
};

constexpr Character kCharacters[] = {
    {0x8140, "\xe3\x80\x80"},  // 　
    {0x815b, "\xe3\x83\xbc"},  // ー
    {0x8169, "\xef\xbc\x88"},  // （
    {0x816a, "\xef\xbc\x89"},  // ）
    {0x82a0, "\xe3\x81\x82"},  // あ
    {0x82a2, "\xe3\x81\x84"},  // い
    {0x82aa, "\xe3\x81\x8c"},  // が
    {0x82ab, "\xe3\x81\x8d"},  // き
    {0x82ac, "\xe3\x81\x8e"},  // ぎ
    {0x82b3, "\xe3\x81\x95"},  // さ
    {0x82b5, "\xe3\x81\x97"},  // し
    {0x82b7, "\xe3\x81\x99"},  // す
    {0x82b9, "\xe3\x81\x9b"},  // せ
    {0x82bd, "\xe3\x81\x9f"},  // た
    {0x82c4, "\xe3\x81\xa6"},  // て
    {0x82c5, "\xe3\x81\xa7"},  // で
    {0x82c8, "\xe3\x81\xaa"},  // な
    {0x82cd, "\xe3\x81\xaf"},  // は
    {0x82dc, "\xe3\x81\xbe"},  // ま
    {0x82dd, "\xe3\x81\xbf"},  // み
    {0x82e8, "\xe3\x82\x8a"},  // り
    {0x82f0, "\xe3\x82\x92"},  // を
    {0x82f1, "\xe3\x82\x93"},  // ん
    {0x8340, "\xe3\x82\xa1"},  // ァ
    {0x8343, "\xe3\x82\xa4"},  // イ
    {0x8347, "\xe3\x82\xa8"},  // エ
    {0x8349, "\xe3\x82\xaa"},  // オ
    {0x834f, "\xe3\x82\xb0"},  // グ
    {0x8354, "\xe3\x82\xb5"},  // サ
    {0x8358, "\xe3\x82\xb9"},  // ス
    {0x8359, "\xe3\x82\xba"},  // ズ
    {0x835e, "\xe3\x82\xbf"},  // タ
    {0x8366, "\xe3\x83\x87"},  // デ
    {0x8367, "\xe3\x83\x88"},  // ト
    {0x8368, "\xe3\x83\x89"},  // ド
    {0x8374, "\xe3\x83\x95"},  // フ
    {0x8376, "\xe3\x83\x97"},  // プ
    {0x837e, "\xe3\x83\x9f"},  // ミ
    {0x8382, "\xe3\x83\xa2"},  // モ
    {0x8389, "\xe3\x83\xa9"},  // ラ
    {0x838a, "\xe3\x83\xaa"},  // リ
    {0x838b, "\xe3\x83\xab"},  // ル
    {0x8393, "\xe3\x83\xb3"},  // ン
    {0x88d9, "\xe7\x95\xb0"},  // 異
    {0x899e, "\xe5\xbf\x9c"},  // 応
    {0x89a1, "\xe6\xa8\xaa"},  // 横
    {0x89ba, "\xe4\xb8\x8b"},  // 下
    {0x89e6, "\xe7\x94\xbb"},  // 画
    {0x8c60, "\xe5\xbd\xa2"},  // 形
    {0x8e67, "\xe4\xbd\xbf"},  // 使
    {0x8e77, "\xe6\x8c\x87"},  // 指
    {0x8eae, "\xe5\xbc\x8f"},  // 式
    {0x8f49, "\xe7\xb5\x82"},  // 終
    {0x8f63, "\xe7\xb8\xa6"},  // 縦
    {0x8f6f, "\xe5\x87\xba"},  // 出
    {0x8f88, "\xe5\x87\xa6"},  // 処
    {0x8fed, "\xe5\xb8\xb8"},  // 常
    {0x919c, "\xe5\x83\x8f"},  // 像
    {0x91ab, "\xe8\xb6\xb3"},  // 足
    {0x91ce, "\xe5\xaf\xbe"},  // 対
    {0x91e5, "\xe5\xa4\xa7"},  // 大
    {0x9266, "\xe6\x96\xad"},  // 断
    {0x9286, "\xe4\xb8\xad"},  // 中
    {0x92b7, "\xe9\x95\xb7"},  // 長
    {0x92e8, "\xe5\xae\x9a"},  // 定
    {0x93e0, "\xe5\x86\x85"},  // 内
    {0x93fc, "\xe5\x85\xa5"},  // 入
    {0x9573, "\xe4\xb8\x8d"},  // 不
    {0x95fb, "\xe6\x96\xb9"},  // 方
    {0x96bc, "\xe5\x90\x8d"},  // 名
    {0x979d, "\xe7\x90\x86"},  // 理
    {0x97b9, "\xe4\xba\x86"},  // 了
    {0x97cd, "\xe5\x8a\x9b"},  // 力
};

// A Shift_JIS text's first byte of two: 0x81 to 0x9F, 0xE0 to 0xFC.
static bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || c >= 0xe0; }

static const char* utf8_of(unsigned code) {
  for (const Character& c : kCharacters) {
    if (c.code == code) return c.utf8;
  }
  return "?";
}

std::size_t shift_jis_to_utf8(const char* text, std::size_t length, char* out,
                              std::size_t room) {
  std::size_t made = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char one[2] = {static_cast<char>(c), '\0'};
    const char* bytes = one;
    if (is_lead_byte(c) && i + 1 < length) {
      bytes = utf8_of(c << 8 | static_cast<unsigned char>(text[i + 1]));
      ++i;
    }
    const std::size_t n = std::strlen(bytes);
    if (made + n > room) break;
    std::memcpy(out + made, bytes, n);
    made += n;
  }
  return made;
}

// Prints length bytes of a text, as the form of standard output asks.
static void print_text(const char* text, std::size_t length) {
  if (message_form() == MessageForm::kShiftJis) {
    std::fwrite(text, 1, length, stdout);
    return;
  }
  // Three bytes of UTF-8 at most for each two of Shift_JIS, one for each of ASCII.
  char utf8[2 * kLongestMessage];
  print_utf8(utf8, shift_jis_to_utf8(text, length, utf8, sizeof utf8));
}

void print_message(const char* message) { print_text(message, std::strlen(message)); }

void print_number_line(const char* format, int number) {
  char line[kLongestMessage + 16];
  const int length = std::snprintf(line, sizeof line, format, number);
  if (length > 0) print_text(line, static_cast<std::size_t>(length));
}

void print_with_name(const char* message, const Name& name) {
  print_message(message);
  print_name(name);
  print_message("\n");
}

// Prints the part of format before its %s; returns the part after it.
static const char* print_up_to_fill(const char* format) {
  const char* at = std::strstr(format, "%s");
  print_text(format, static_cast<std::size_t>(at - format));
  return at + 2;
}

void print_filled(const char* format, const Name& name) {
  const char* rest = print_up_to_fill(format);
  print_name(name);
  print_message(rest);
}

void print_filled(const char* format, const char* text) {
  const char* rest = print_up_to_fill(format);
  print_argument(text);
  print_message(rest);
}
