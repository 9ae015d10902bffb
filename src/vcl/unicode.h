// Text conversions the window system needs for names that come from outside (file names): UTF-8
// decoding that never fails, lower-casing beyond ASCII, and Latin-1 for the legacy properties.
// Self-contained: the C library's wide-character functions depend on a locale that a program
// which never calls setlocale does not have.
#pragma once

#include <string>
#include <string_view>

namespace vcl::unicode {

constexpr char32_t kReplacement = 0xFFFD;

// The code points of `utf8`; every byte that does not begin a well-formed sequence (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF, cut-off sequences)
// stands for one U+FFFD.
inline std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool ok = length > 0 && i + length <= utf8.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= kSmallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    out.push_back(ok ? c : kReplacement);
    i += ok ? length : 1;
  }
  return out;
}

// Appends `c` to `out` in UTF-8; a surrogate or a value beyond U+10FFFF as U+FFFD.
inline void Append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string Encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) Append(out, c);
  return out;
}

// `utf8` with every malformed byte replaced by U+FFFD: always valid UTF-8.
inline std::string Valid(std::string_view utf8) {
  return Encode(Decode(utf8));
}

// The simple lower-case mapping of the Latin, Greek, Cyrillic and Armenian letters and the
// full-width Latin ones; other characters are their own lower case.
inline char32_t ToLower(char32_t c) {
  struct Range {
    char32_t first, last;
    int step;    // 1: every code point maps; 2: every other one, starting at `first`
    int offset;  // added to map a code point to its lower case
  };
  static constexpr Range kRanges[] = {
      {0x0041, 0x005A, 1, 32}, {0x00C0, 0x00D6, 1, 32},   {0x00D8, 0x00DE, 1, 32},
      {0x0100, 0x012E, 2, 1},  {0x0130, 0x0130, 1, -199}, {0x0132, 0x0136, 2, 1},
      {0x0139, 0x0147, 2, 1},  {0x014A, 0x0176, 2, 1},    {0x0178, 0x0178, 1, -121},
      {0x0179, 0x017D, 2, 1},  {0x0386, 0x0386, 1, 38},   {0x0388, 0x038A, 1, 37},
      {0x038C, 0x038C, 1, 64}, {0x038E, 0x038F, 1, 63},   {0x0391, 0x03A1, 1, 32},
      {0x03A3, 0x03AB, 1, 32}, {0x0400, 0x040F, 1, 80},   {0x0410, 0x042F, 1, 32},
      {0x0460, 0x0480, 2, 1},  {0x048A, 0x04BE, 2, 1},    {0x04C0, 0x04C0, 1, 15},
      {0x04C1, 0x04CD, 2, 1},  {0x04D0, 0x052E, 2, 1},    {0x0531, 0x0556, 1, 48},
      {0x1E00, 0x1E94, 2, 1},  {0x1EA0, 0x1EFE, 2, 1},    {0xFF21, 0xFF3A, 1, 32},
  };
  for (const Range& r : kRanges) {
    if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0)
      return static_cast<char32_t>(static_cast<int>(c) + r.offset);
  }
  return c;
}

// `utf8` in Latin-1 (ISO 8859-1): what it can show is converted, anything else (and every
// malformed byte) becomes `replacement`.
inline std::string ToLatin1(std::string_view utf8, char replacement = '?') {
  std::string out;
  for (char32_t c : Decode(utf8)) out += c <= 0xFF ? static_cast<char>(c) : replacement;
  return out;
}

}  // namespace vcl::unicode
