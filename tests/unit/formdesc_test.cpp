// Form description parser: a realistic form parsed into its tree, a table of values, a table of
// broken inputs with the position each error must name, and sweeps over damaged copies of the
// realistic form that look for crashes and misplaced errors.
#include "vcl/formdesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "vcl/sysutils.h"

namespace {

using vcl::formdesc::Object;
using vcl::formdesc::Parse;
using vcl::formdesc::Value;

// Printable ASCII as is, anything else as \xNN, so that expectations show every byte.
std::string Escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: where plain char is signed, bytes from 0x80 up would be
  // negative, fail the range test and then index kHex below its start.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string At(int line, int column) {
  return "@" + std::to_string(line) + ":" + std::to_string(column);
}

// The kind decides which field of the value is read, and the prefix keeps the kinds apart: the
// integer 7 dumps as "int 7", the string '7' as "str '7'", so a value parsed as the wrong kind
// cannot match by its text alone.
std::string DumpValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInteger:
      return "int " + std::to_string(v.integer);
    case Value::Kind::kString:
      return "str '" + Escape(v.text) + "'";
    case Value::Kind::kIdentifier:
      return "id " + v.text;
    case Value::Kind::kSet: {
      std::string out = "set [";
      // The separator goes before each member but the first, so an empty set gives "set []".
      for (size_t i = 0; i < v.set.size(); ++i) out += (i ? ", " : "") + v.set[i];
      return out + "]";
    }
    case Value::Kind::kBinary: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string out = "bin ";
      // Each byte becomes two upper-case digits whatever case the source used, so 4e5F in a form
      // is expected as 4E5F.
      for (unsigned char c : v.text) out += {kHex[c >> 4], kHex[c & 15]};
      return out;
    }
  }
  return "?";
}

// One line per object and property, positions included, children indented under their parent.
void Dump(const Object& o, const std::string& indent, std::string& out) {
  out += indent + "object " + o.name + ": " + o.className + " " + At(o.line, o.column) + "\n";
  for (const auto& p : o.properties) {
    out += indent + "  " + p.name + " " + At(p.line, p.column) + " = " + DumpValue(p.value) + " " +
           At(p.value.line, p.value.column) + "\n";
  }
  for (const auto& child : o.children) Dump(child, indent + "  ", out);
}

// Starts the recursion with no indent and returns the collected text, so a whole tree compares as
// one string.
std::string Dump(const Object& o) {
  std::string out;
  Dump(o, "", out);
  return out;
}

// The message of the EReadError that Parse raises; any other exception fails the test.
std::string ErrorOf(std::string_view text) {
  try {
    Parse(text);
  } catch (const vcl::EReadError& e) {
    return e.what();
  }
  // This text starts with no "line L, column C", so an input that is wrongly accepted also fails
  // the position checks of the error tests.
  return "(parsed without error)";
}

// Uses every construct of the format, so the sweeps below reach every path of the parser.
const char kForm[] =
    "object MainForm: TMainForm\n"
    "  Left = 192\n"
    "  Top = -8\n"
    "  BorderIcons = [biSystemMenu, biMinimize]\n"
    "  Caption = 'It''s a '#13#10'ruler' +\n"
    "    ' (v2)'\n"
    "  Font.Height = -11\n"
    "  Font.Name = 'Sans'\n"
    "  Color = $00FF8000\n"
    "  Anchors = []\n"
    "  Scale = +5\n"
    "  OnCreate = FormCreate\n"
    "  object Panel1: TPanel\n"
    "    Align = alTop\n"
    "    object Plus1: TSpeedButton\n"
    "      Caption = '+1'\n"
    "      Glyph.Data = {\n"
    "        0A1B2C3D\n"
    "        4e5F}\n"
    "    end\n"
    "  end\n"
    "  Tag = 7\n"
    "end\n";

TEST(FormDescParse, RealisticFormBecomesTreeWithPositions) {
  EXPECT_EQ(Dump(Parse(kForm)),
            "object MainForm: TMainForm @1:1\n"
            "  Left @2:3 = int 192 @2:10\n"
            "  Top @3:3 = int -8 @3:9\n"
            "  BorderIcons @4:3 = set [biSystemMenu, biMinimize] @4:17\n"
            "  Caption @5:3 = str 'It's a \\x0D\\x0Aruler (v2)' @5:13\n"
            "  Font.Height @7:3 = int -11 @7:17\n"
            "  Font.Name @8:3 = str 'Sans' @8:15\n"
            "  Color @9:3 = int 16744448 @9:11\n"
            "  Anchors @10:3 = set [] @10:13\n"
            "  Scale @11:3 = int 5 @11:11\n"
            "  OnCreate @12:3 = id FormCreate @12:14\n"
            "  Tag @22:3 = int 7 @22:9\n"
            "  object Panel1: TPanel @13:3\n"
            "    Align @14:5 = id alTop @14:13\n"
            "    object Plus1: TSpeedButton @15:5\n"
            "      Caption @16:7 = str '+1' @16:17\n"
            "      Glyph.Data @17:7 = bin 0A1B2C3D4E5F @17:20\n");
}

TEST(FormDescParse, KeywordsIgnoreCaseAndPropertiesMayFollowChildren) {
  // Endless begins with a keyword but must stay one identifier, so a keyword has to match as a
  // whole word. Names keep the case they were written in, and blanks, a tab and either kind of
  // line break may follow the last end.
  const Object form = Parse(
      "\xEF\xBB\xBF"  // a byte order mark is skipped and takes no column
      "OBJECT Form1: TForm1\n"
      "  A = 1\n"
      "  Object Child: TPanel\n"
      "  END\n"
      "  B = Endless\n"
      "eNd  \r\n\t\n");
  EXPECT_EQ(Dump(form),
            "object Form1: TForm1 @1:1\n"
            "  A @2:3 = int 1 @2:7\n"
            "  B @5:3 = id Endless @5:7\n"
            "  object Child: TPanel @3:3\n");
}

struct ValueCase {
  // Put after "P = " in a minimal form; the expected text is what DumpValue makes of the result.
  const char* written;
  const char* expected;
};

class FormDescValue : public testing::TestWithParam<ValueCase> {};

TEST_P(FormDescValue, ParsesToExpectedValue) {
  const std::string text = std::string("object F: T\n  P = ") + GetParam().written + "\nend\n";
  const Object form = Parse(text);
  // This has to be an ASSERT, because the next line indexes the first property and would read
  // outside an empty list.
  ASSERT_EQ(form.properties.size(), 1u);
  EXPECT_EQ(DumpValue(form.properties[0].value), GetParam().expected);
}

// Decimal numbers have the range of a signed 32-bit integer, while hexadecimal ones go up to
// $FFFFFFFF and stay positive: 4294967295, not -1. The field that holds them must therefore be
// wider than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Integers, FormDescValue,
    testing::Values(ValueCase{"0", "int 0"}, ValueCase{"-0", "int 0"},
                    ValueCase{"2147483647", "int 2147483647"},
                    ValueCase{"-2147483648", "int -2147483648"},
                    ValueCase{"+2147483647", "int 2147483647"},
                    ValueCase{"$FFFFFFFF", "int 4294967295"},
                    ValueCase{"$7fffFFFF", "int 2147483647"},
                    // Leading zeros add no magnitude, so they must not count as overflow.
                    ValueCase{"0000000000000000000000042", "int 42"},
                    ValueCase{"$00000000000000000ff", "int 255"}));

// Character codes are Unicode code points stored as UTF-8, so #228 becomes the two bytes C3 A4. A
// surrogate pair is combined first, even across a '+': (55357 - 55296) * 1024 + (56832 - 56320) +
// 65536 = 128512, which takes four bytes. The '+' between pieces is optional. Inside quotes,
// braces, brackets and # are plain text, and a doubled quote stands for one.
INSTANTIATE_TEST_SUITE_P(Strings, FormDescValue,
                         testing::Values(ValueCase{"''", "str ''"}, ValueCase{"''''", "str '''"},
                                         ValueCase{"'it''s'", "str 'it's'"},
                                         ValueCase{"'a'#13#10'b'", "str 'a\\x0D\\x0Ab'"},
                                         ValueCase{"'a' +\n    'b'+#33", "str 'ab!'"},
                                         ValueCase{"'a' 'b'", "str 'ab'"},
                                         ValueCase{"#0", "str '\\x00'"},
                                         ValueCase{"#228", "str '\\xC3\\xA4'"},
                                         ValueCase{"#8364", "str '\\xE2\\x82\\xAC'"},
                                         ValueCase{"#1114111", "str '\\xF4\\x8F\\xBF\\xBF'"},
                                         ValueCase{"#55357 + #56832", "str '\\xF0\\x9F\\x98\\x80'"},
                                         ValueCase{"'caf\xC3\xA9 {x} [y] #1 end'",
                                                   "str 'caf\\xC3\\xA9 {x} [y] #1 end'"}));

// TRUE is an ordinary identifier, as there is no boolean kind, and a dotted name is a single
// identifier. White space may split even the two digits of one byte in binary data: 0, A, 1 and b
// on separate lines or after a tab still pair up as 0A 1B.
INSTANTIATE_TEST_SUITE_P(IdentifiersSetsAndBinary, FormDescValue,
                         testing::Values(ValueCase{"TRUE", "id TRUE"}, ValueCase{"_x1", "id _x1"},
                                         ValueCase{"Form2.Button1", "id Form2.Button1"},
                                         ValueCase{"objects", "id objects"},
                                         ValueCase{"[]", "set []"},
                                         ValueCase{"[biHelp]", "set [biHelp]"},
                                         ValueCase{"[ a ,b\n   , c ]", "set [a, b, c]"},
                                         ValueCase{"{}", "bin "},
                                         ValueCase{"{0a1B2c}", "bin 0A1B2C"},
                                         ValueCase{"{ 0\n A 1\tb\r\n }", "bin 0A1B"}));

struct ErrorCase {
  // A view rather than a C string, since one case holds a zero byte and passes its length, 17, to
  // keep that byte in the text.
  std::string_view text;
  const char* position;  // "line L, column C: "
  const char* phrase;    // a part of what follows the position
};

class FormDescError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FormDescError, NamesPositionAndProblem) {
  const std::string message = ErrorOf(GetParam().text);
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix; the phrase on the next line may stand anywhere.
  EXPECT_EQ(message.rfind(GetParam().position, 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().phrase), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Structure, FormDescError,
    testing::Values(
        ErrorCase{"", "line 1, column 1: ", "unexpected end of input, expected 'object'"},
        ErrorCase{"  \n  ", "line 2, column 3: ", "unexpected end of input, expected 'object'"},
        ErrorCase{"form F: T\nend", "line 1, column 1: ",
                  "expected 'object' to start the description, found identifier 'form'"},
        ErrorCase{"object : T\nend",
                  "line 1, column 8: ", "expected an object name after 'object', found ':'"},
        ErrorCase{"object F T\nend",
                  "line 1, column 10: ", "expected ':' after object name F, found identifier 'T'"},
        ErrorCase{"object F: end",
                  "line 1, column 11: ", "expected a class name after ':', found keyword 'end'"},
        ErrorCase{"object F: T\n  = 1\nend", "line 2, column 3: ",
                  "expected a property, 'object' or 'end' in object F, found '='"},
        ErrorCase{"object F: T\n  Font. = 1\nend",
                  "line 2, column 9: ", "expected a name after '.', found '='"},
        ErrorCase{"object F: T\n  X =\nend",
                  "line 3, column 1: ", "expected a value for property X, found keyword 'end'"},
        ErrorCase{"object F: T\n  X = (1)\nend", "line 2, column 7: ", "found '('"},
        ErrorCase{"object F: T\n  X = <>\nend", "line 2, column 7: ", "found '<>'"},
        ErrorCase{"object F: T\n  X = @\nend", "line 2, column 7: ", "unexpected character '@'"},
        ErrorCase{"object F: T\n  X = 1\x01\nend", "line 2, column 8: ", "byte 0x01"},
        ErrorCase{"object F: T\nend\nend", "line 3, column 1: ",
                  "expected nothing after the 'end' of object F, found keyword 'end'"},
        ErrorCase{"object F: T\nend x", "line 2, column 5: ", "found identifier 'x'"},
        ErrorCase{std::string_view("object F: T\nend\n\0", 17),
                  "line 3, column 1: ", "byte 0x00"}));

// A number out of range is reported at its start, but a stray character at that character: in 12px
// the number starts in column 7 and the error names column 9. The minus sign belongs to the number
// and the plus sign is a token of its own, which is why -2147483649 fails in column 7 and
// +2147483648 in column 8.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormDescError,
    testing::Values(
        ErrorCase{"object F: T\n  X = 2147483648\nend",
                  "line 2, column 7: ", "integer 2147483648 out of range"},
        ErrorCase{"object F: T\n  X = -2147483649\nend", "line 2, column 7: ", "out of range"},
        ErrorCase{"object F: T\n  X = +2147483648\nend", "line 2, column 8: ", "out of range"},
        ErrorCase{"object F: T\n  X = 99999999999999999999999\nend",
                  "line 2, column 7: ", "out of range"},
        ErrorCase{"object F: T\n  X = $100000000\nend",
                  "line 2, column 7: ", "expected at most $FFFFFFFF"},
        ErrorCase{"object F: T\n  X = 12px\nend", "line 2, column 9: ",
                  "expected white space or punctuation after the number, found character 'p'"},
        ErrorCase{"object F: T\n  X = $FG\nend", "line 2, column 9: ", "found character 'G'"},
        ErrorCase{"object F: T\n  X = 1.5\nend", "line 2, column 8: ", "found a fraction"},
        ErrorCase{"object F: T\n  X = - 5\nend",
                  "line 2, column 8: ", "expected a digit after '-', found character ' '"},
        ErrorCase{"object F: T\n  X = $\nend",
                  "line 2, column 8: ", "expected a hexadecimal digit after '$'"},
        ErrorCase{"object F: T\n  X = + 5\nend", "line 2, column 9: ",
                  "expected digits right after the '+' sign, found integer 5"},
        ErrorCase{"object F: T\n  X = +-5\nend", "line 2, column 8: ", "found integer -5"}));

// An unclosed string is reported where it breaks off, with its start named in the message when the
// input ends; a carriage return already counts as the line break. A high surrogate with no low one
// after it is reported at the piece that follows (column 13), a low one on its own at itself
// (column 10).
INSTANTIATE_TEST_SUITE_P(
    Strings, FormDescError,
    testing::Values(
        ErrorCase{"object F: T\n  X = 'abc", "line 2, column 11: ",
                  "unexpected end of input, expected ' to close the string started at line 2, "
                  "column 7"},
        ErrorCase{"object F: T\n  X = 'abc\n'\nend", "line 2, column 11: ", "found a line break"},
        ErrorCase{"object F: T\n  X = 'a\r\n'\nend", "line 2, column 9: ", "found a line break"},
        ErrorCase{"object F: T\n  X = 'a' +\nend",
                  "line 3, column 1: ", "expected a string or #N after '+', found keyword 'end'"},
        ErrorCase{"object F: T\n  X = 'a' + 5\nend", "line 2, column 13: ", "found integer 5"},
        ErrorCase{"object F: T\n  X = 'a' 5\nend", "line 2, column 11: ", "found integer 5"},
        ErrorCase{"object F: T\n  X = #\nend",
                  "line 2, column 8: ", "expected a decimal character code after '#'"},
        ErrorCase{"object F: T\n  X = #$0D\nend", "line 2, column 8: ", "found character '$'"},
        ErrorCase{"object F: T\n  X = #1114112\nend",
                  "line 2, column 7: ", "character code #1114112 out of range"},
        ErrorCase{"object F: T\n  X = #99999999999999999999999\nend",
                  "line 2, column 7: ", "out of range"},
        ErrorCase{"object F: T\n  X = #55357'x'\nend", "line 2, column 13: ",
                  "expected a low surrogate (#56320..#57343) after #55357, found string 'x'"},
        ErrorCase{"object F: T\n  X = #55357#55357\nend",
                  "line 2, column 13: ", "expected a low surrogate"},
        ErrorCase{"object F: T\n  X = 'a'#56832\nend",
                  "line 2, column 10: ", "expected a high surrogate"}));

// An odd number of hexadecimal digits shows only at the closing brace, so {0A1}, starting in
// column 7, fails in column 11. Set members must be identifiers, and a comma must be followed by
// another member.
INSTANTIATE_TEST_SUITE_P(
    SetsAndBinary, FormDescError,
    testing::Values(
        ErrorCase{"object F: T\n  X = [a,]\nend",
                  "line 2, column 10: ", "expected a set member after ',', found ']'"},
        ErrorCase{"object F: T\n  X = [a b]\nend",
                  "line 2, column 10: ", "expected ',' or ']' in set, found identifier 'b'"},
        ErrorCase{"object F: T\n  X = [1]\nend", "line 2, column 8: ", "found integer 1"},
        ErrorCase{"object F: T\n  X = [a\nend",
                  "line 3, column 1: ", "expected ',' or ']' in set, found keyword 'end'"},
        ErrorCase{"object F: T\n  X = {0A1}\nend",
                  "line 2, column 11: ", "expected one more hexadecimal digit"},
        ErrorCase{"object F: T\n  X = {0A\n    1x}\nend", "line 3, column 6: ",
                  "expected a hexadecimal digit or '}' in binary data, found character 'x'"},
        ErrorCase{"object F: T\n  X = {0A", "line 2, column 10: ",
                  "unexpected end of input, expected '}' to close the binary data started at "
                  "line 2, column 7"}));

// The two messages quoted to users in the format's documentation, word for word.
TEST(FormDescParse, MessagesReadAsDocumented) {
  EXPECT_EQ(ErrorOf("object Form1: TForm1\n  Left = 1\n  Font.Top Caption = 'x'\nend\n"),
            "line 3, column 12: expected '=' after property name, found identifier 'Caption'");
  EXPECT_EQ(ErrorOf("object Form1: TForm1\n"
                    "  object Panel1: TPanel\n"
                    "    object Button1: TButton\n"
                    "      Caption = 'OK'\n"
                    "    end\n"
                    "  end\n"
                    "  Left = 1\n"
                    "  Top = 2\n"),
            "line 9, column 1: unexpected end of input, expected 'end' to close object Form1 "
            "(line 1)");
}

// Each object opens on a line of its own, inside the one before it, so the object at level n
// starts on line n and is called O followed by n - 1. The tests below rely on this to read a
// nesting level from a line number.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "object O" + std::to_string(i) + ": T\n";
  for (int i = 0; i < levels; ++i) text += "end\n";
  return text;
}

TEST(FormDescParse, NestingIsLimitedTo64Levels) {
  // The text is a temporary that is gone after this line, so the tree must hold its own copies of
  // the names read below.
  const Object root = Parse(Nested(64));
  // Points into root, which has to outlive the walk. Each object has at most one child here, so
  // following the first child reaches the innermost one.
  const Object* deepest = &root;
  while (!deepest->children.empty()) deepest = &deepest->children[0];
  EXPECT_EQ(deepest->name, "O63");

  const std::string message = ErrorOf(Nested(65));
  EXPECT_EQ(message.rfind("line 65, column 1: objects nested too deeply", 0), 0u) << message;
  // Far beyond the limit the parser must still stop at level 65, not run out of stack.
  EXPECT_EQ(ErrorOf(Nested(100000)).rfind("line 65, column 1: ", 0), 0u);
}

// Cutting the form anywhere after its first keyword and before its last "end" must be reported
// as a premature end, at the end of the text, whatever construct the cut falls in.
TEST(FormDescParse, EveryTruncationIsAPrematureEndAtTheEnd) {
  const std::string form = kForm;
  // The last "end" is the one that closes the outermost object, because only a line break follows
  // it.
  const size_t lastEnd = form.rfind("end");
  // Starting at the full length of "object" matters: a shorter piece would be read as some other
  // identifier and reported as a wrong start, not a premature end. The longest prefix stops one
  // byte short of the last keyword and ends in "en".
  for (size_t length = std::string("object").size(); length < lastEnd + 3; ++length) {
    const std::string prefix = form.substr(0, length);
    // Index of the first byte of the line the cut falls in; 0 while the prefix holds no line
    // break.
    const size_t lineStart = prefix.rfind('\n') == std::string::npos ? 0 : prefix.rfind('\n') + 1;
    const std::string position =
        "line " + std::to_string(1 + std::count(prefix.begin(), prefix.end(), '\n')) + ", column " +
        std::to_string(1 + length - lineStart) + ": unexpected end of input";
    const std::string message = ErrorOf(prefix);
    EXPECT_EQ(message.rfind(position, 0), 0u) << "cut after " << length << " bytes: " << message;
  }
  // One byte more than the longest cut is a complete form, even without the final line break,
  // which shows that the loop's upper bound is exact.
  EXPECT_NO_THROW(Parse(form.substr(0, lastEnd + 3)));
}

// A cheap stand-in for the fuzzer: damage each byte of the form in several ways. Run under the
// sanitizers, any out-of-range read or overflow shows here; any exception other than EReadError
// escapes ErrorOf and fails the test.
TEST(FormDescParse, DamagedFormsFailCleanly) {
  const std::string form = kForm;
  for (size_t i = 0; i < form.size(); ++i) {
    // Most of these bytes start, end or break up some construct: a quote opens or closes a string,
    // a brace does the same for binary data, and a line break splits whatever it lands in.
    for (char damage : {'\0', '\'', '#', '{', '}', '$', '-', '+', '\n', '9', '\xFF'}) {
      // A fresh copy each time, so that each input has one damaged byte and damage does not add
      // up.
      std::string text = form;
      text[i] = damage;
      // The result is ignored on purpose, since some damage leaves a valid form: a 9 written over
      // the 1 of 192 merely gives 992.
      ErrorOf(text);
      // Cutting right behind the damaged byte makes it the last one, which tries the parser's
      // look-ahead at the end of the input. The temporary string lives until the call returns, so
      // the view passed to ErrorOf stays valid.
      ErrorOf(text.substr(0, i + 1));
    }
  }
}

}  // namespace
