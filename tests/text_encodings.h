// Texts in the encodings lists are saved in, made here from UTF-8 for the tests: UTF-16LE
// as PowerShell writes it, and Shift_JIS as a Japanese Windows writes 8-bit text.
#ifndef TESSARUNE_TESTS_TEXT_ENCODINGS_H
#define TESSARUNE_TESTS_TEXT_ENCODINGS_H

#include <iconv.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace encodings {

// The UTF-16LE bytes of a UTF-8 text, surrogate pairs for what lies past U+FFFF.
// REQUIRES: utf8 is valid UTF-8.
inline std::string utf16le(const std::string& utf8) {
  std::string out;
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    }
    if (code < 0x10000) {
      unit(code);
    } else {
      unit(0xd800 + ((code - 0x10000) >> 10));
      unit(0xdc00 + ((code - 0x10000) & 0x3ff));
    }
    i += length;
  }
  return out;
}

// text converted from the encoding named from to the one named to, as iconv(3) names
// them; false in *ok when a byte sequence is not of the encoding or has no form in the
// other.
inline std::string convert(const std::string& text, const char* from, const char* to,
                           bool* ok) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  std::string in = text;
  std::string out(in.size() * 4 + 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  size_t in_left = in.size();
  size_t out_left = out.size();
  const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  *ok = done != static_cast<size_t>(-1) && in_left == 0;
  out.resize(out.size() - out_left);
  return out;
}

// The Windows code page 932 bytes of a UTF-8 text.
inline std::string cp932(const std::string& utf8) {
  bool ok = false;
  const std::string sjis = convert(utf8, "UTF-8", "CP932", &ok);
  EXPECT_TRUE(ok) << utf8;
  return sjis;
}

}  // namespace encodings

#endif  // TESSARUNE_TESTS_TEXT_ENCODINGS_H
