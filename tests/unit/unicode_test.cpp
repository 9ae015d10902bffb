#include "vcl/unicode.h"

#include <gtest/gtest.h>

#include "vcl/application.h"

namespace {

TEST(Unicode, MalformedBytesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* valid;
  } cases[] = {
      {"ruler", "ruler"},
      {"\xC3\x84\xC3\x96", "\xC3\x84\xC3\x96"},                  // ÄÖ
      {"a\xFF!", "a\xEF\xBF\xBD!"},                              // a byte UTF-8 never uses
      {"\x80", "\xEF\xBF\xBD"},                                  // a stray continuation byte
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut off
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x93\x8F", "\xF0\x9F\x93\x8F"},  // a ruler emoji, four bytes
  };
  for (const Case& c : cases) EXPECT_EQ(vcl::unicode::Valid(c.in), c.valid) << c.in;
}

TEST(Unicode, Latin1ConvertsWhatItCanShow) {
  EXPECT_EQ(vcl::unicode::ToLatin1("Ruler"), "Ruler");
  EXPECT_EQ(vcl::unicode::ToLatin1("\xC3\x84\xC3\xB6-r"), "\xC4\xF6-r");
  EXPECT_EQ(vcl::unicode::ToLatin1("\xD0\x9B\xE2\x82\xAC\xFF"), "???");  // Cyrillic, euro, junk
}

TEST(Title, LowerCasedByUnicodeAndAlwaysValid) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/\xC3\x84\xC3\x96-RULER", "\xC3\x84\xC3\xB6-ruler"},  // ÄÖ-RULER -> Äö-ruler
      {"\xC3\x96\xC3\x84\xC3\x9E\xC5\xB8", "\xC3\x96\xC3\xA4\xC3\xBE\xC3\xBF"},  // ÖÄÞŸ -> Öäþÿ
      {"\xCE\xA9\xCE\xA3\xCE\x86", "\xCE\xA9\xCF\x83\xCE\xAC"},                  // ΩΣΆ -> Ωσά
      {"\xD0\x9B\xD0\x98\xD0\x9D\xD0\x81", "\xD0\x9B\xD0\xB8\xD0\xBD\xD1\x91"},  // ЛИНЁ -> Линё
      {"R\xC4\xB0\xC5\x81", "Ri\xC5\x82"},                                       // RİŁ -> Rił
      {"R\xFFX.exe", "R\xEF\xBF\xBDx"},  // a byte that is not UTF-8
      {"/opt/.hidden", ""},              // the rule leaves nothing
  };
  for (const Case& c : cases) EXPECT_EQ(vcl::TitleFromProgramPath(c.path), c.title) << c.path;
}

}  // namespace
