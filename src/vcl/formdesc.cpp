// Parser for form descriptions: text in, tree of formdesc::Object out (the format is shown in
// formdesc.h).
//
// Start reading at Parse() at the bottom. It drives Parser, a recursive-descent parser with one
// token of lookahead, which pulls tokens from Lexer on demand. Binary data ({ ... }) is the one
// place where the parser asks the lexer to read raw text, because runs of hexadecimal digits do
// not split into ordinary tokens. Every error goes through Fail(), which adds the position.
#include "vcl/formdesc.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/sysutils.h"
#include "vcl/unicode.h"

namespace vcl::formdesc {

void Fail(int line, int column, const std::string& message) {
  throw EReadError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                   message);
}

namespace {

// Deeper than any real window, shallow enough that recursion cannot exhaust the stack.
constexpr int kMaxDepth = 64;
constexpr long long kMaxInt = 2147483647;
constexpr long long kMaxHex = 0xFFFFFFFF;
constexpr long long kMaxCodePoint = 0x10FFFF;

// Shortens a piece of source for a message, so that a huge token cannot flood it.
std::string Excerpt(std::string_view s) {
  constexpr size_t kMax = 32;
  return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

std::string DescribeChar(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("character '") + char(c) + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || IsDigit(c);
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

enum class Tok { kEnd, kIdentifier, kInteger, kString, kChar, kPunct };

struct Token {
  Tok kind = Tok::kEnd;
  std::string_view text;  // as written, quotes and signs included
  std::string str;        // kString: the contents with '' undone
  long long number = 0;   // kInteger: the value; kChar: the code point
  int line = 1, column = 1;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {
    // Some editors start UTF-8 files with a byte order mark; it is not content.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  Token Next() {
    while (!AtEnd() && IsSpace(Peek())) Bump();
    Token t;
    t.line = line_;
    t.column = column_;
    const size_t start = pos_;
    if (AtEnd()) return t;
    const char c = Peek();
    if (IsIdentStart(c)) {
      while (IsIdentChar(Peek())) Bump();
      t.kind = Tok::kIdentifier;
    } else if (IsDigit(c) || c == '-' || c == '$') {
      ReadInteger(t);
    } else if (c == '\'') {
      ReadString(t);
    } else if (c == '#') {
      ReadChar(t);
    } else if (c == '<' && Peek(1) == '>') {
      Bump();
      Bump();
      t.kind = Tok::kPunct;
    } else if (std::string_view("=:[],+{}().").find(c) != std::string_view::npos) {
      Bump();
      t.kind = Tok::kPunct;
    } else {
      Fail(line_, column_,
           "unexpected " + DescribeChar(c) + ", expected a name, number, string or punctuation");
    }
    t.text = text_.substr(start, pos_ - start);
    return t;
  }

  // Reads the bytes of binary data up to and including the closing '}'; the lexer stands just
  // after the opening '{', which is `open`.
  std::string ReadBinary(const Token& open) {
    std::string bytes;
    int high = -1;  // the first digit of a byte whose second digit is still to come
    for (;;) {
      while (!AtEnd() && IsSpace(Peek())) Bump();
      if (AtEnd()) {
        Fail(line_, column_,
             "unexpected end of input, expected '}' to close the binary data" + StartedAt(open));
      }
      if (Peek() == '}') {
        if (high >= 0) {
          Fail(line_, column_,
               "expected one more hexadecimal digit (binary data is whole bytes), found '}'");
        }
        Bump();
        return bytes;
      }
      const int digit = HexValue(Peek());
      if (digit < 0) {
        Fail(line_, column_,
             "expected a hexadecimal digit or '}' in binary data, found " + DescribeChar(Peek()));
      }
      Bump();
      if (high < 0) {
        high = digit;
      } else {
        bytes += char(high * 16 + digit);
        high = -1;
      }
    }
  }

  static std::string StartedAt(const Token& t) {
    return " started at line " + std::to_string(t.line) + ", column " + std::to_string(t.column);
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Past the end this yields '\0', which no caller accepts as part of a token.
  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void Bump() {
    if (text_[pos_++] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }

  // Phrases "expected X, found Y" for the current character, in the same words as the parser.
  std::string ExpectedHere(const std::string& what) const {
    if (AtEnd()) return "unexpected end of input, expected " + what;
    return "expected " + what + ", found " + DescribeChar(Peek());
  }

  // Numbers must not run straight into a name: "12px" is one mistake, not two tokens. The tree
  // has no room for fractions, so "1.5" is refused here rather than as a stray '.' later.
  void RejectGlued() const {
    if (Peek() == '.' && IsDigit(Peek(1))) {
      Fail(line_, column_, "expected an integer, found a fraction ('.' followed by digits)");
    }
    if (IsIdentChar(Peek())) {
      Fail(line_, column_, ExpectedHere("white space or punctuation after the number"));
    }
  }

  void ReadInteger(Token& t) {
    const bool negative = Peek() == '-';
    const bool hex = Peek() == '$';
    if (negative || hex) {
      Bump();
      if (hex ? HexValue(Peek()) < 0 : !IsDigit(Peek())) {
        Fail(line_, column_,
             ExpectedHere(hex ? "a hexadecimal digit after '$'" : "a digit after '-'"));
      }
    }
    // The limit is checked digit by digit so that no run of digits can overflow; the scan goes
    // on to the end of the number only so that the message can quote all of it.
    const long long limit = hex ? kMaxHex : negative ? kMaxInt + 1 : kMaxInt;
    const int base = hex ? 16 : 10;
    long long value = 0;
    bool outOfRange = false;
    const size_t start = pos_ - (negative || hex ? 1 : 0);
    while (hex ? HexValue(Peek()) >= 0 : IsDigit(Peek())) {
      if (!outOfRange) {
        value = value * base + HexValue(Peek());
        outOfRange = value > limit;
      }
      Bump();
    }
    RejectGlued();
    if (outOfRange) {
      const std::string written = Excerpt(text_.substr(start, pos_ - start));
      Fail(t.line, t.column,
           hex ? "integer " + written + " out of range, expected at most $FFFFFFFF"
               : "integer " + written +
                     " out of range, expected a value from -2147483648 to 2147483647");
    }
    t.kind = Tok::kInteger;
    t.number = negative ? -value : value;
  }

  void ReadString(Token& t) {
    Bump();  // the opening quote
    for (;;) {
      if (AtEnd()) {
        Fail(line_, column_,
             "unexpected end of input, expected ' to close the string" + StartedAt(t));
      }
      const char c = Peek();
      if (c == '\n' || c == '\r') {
        Fail(line_, column_,
             "expected ' to close the string" + StartedAt(t) + ", found a line break");
      }
      Bump();
      if (c == '\'') {
        if (Peek() != '\'') break;
        Bump();  // '' stands for one quote
      }
      t.str += c;
    }
    t.kind = Tok::kString;
  }

  void ReadChar(Token& t) {
    const size_t start = pos_;
    Bump();  // '#'
    if (!IsDigit(Peek())) Fail(line_, column_, ExpectedHere("a decimal character code after '#'"));
    long long code = 0;
    bool outOfRange = false;
    while (IsDigit(Peek())) {
      if (!outOfRange) {
        code = code * 10 + (Peek() - '0');
        outOfRange = code > kMaxCodePoint;
      }
      Bump();
    }
    RejectGlued();
    if (outOfRange) {
      Fail(t.line, t.column,
           "character code " + Excerpt(text_.substr(start, pos_ - start)) +
               " out of range, expected at most #1114111");
    }
    t.kind = Tok::kChar;
    t.number = code;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1, column_ = 1;
};

bool IsHighSurrogate(long long c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(long long c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

  Object ParseDescription() {
    if (!IsKeyword("object")) Fail(tok_, Expected("'object' to start the description"));
    Object root = ParseObject(1);
    if (tok_.kind != Tok::kEnd) {
      Fail(tok_, Expected("nothing after the 'end' of object " + root.name));
    }
    return root;
  }

 private:
  [[noreturn]] static void Fail(const Token& at, const std::string& message) {
    formdesc::Fail(at.line, at.column, message);
  }

  void Advance() { tok_ = lexer_.Next(); }

  bool IsKeyword(std::string_view word) const {
    return tok_.kind == Tok::kIdentifier && EqualsNoCase(tok_.text, word);
  }
  bool IsAnyKeyword() const { return IsKeyword("object") || IsKeyword("end"); }
  bool IsPunct(std::string_view p) const { return tok_.kind == Tok::kPunct && tok_.text == p; }
  bool IsStringPiece() const { return tok_.kind == Tok::kString || tok_.kind == Tok::kChar; }

  std::string Describe() const {
    switch (tok_.kind) {
      case Tok::kEnd:
        return "end of input";
      case Tok::kIdentifier:
        return (IsAnyKeyword() ? "keyword '" : "identifier '") + Excerpt(tok_.text) + "'";
      case Tok::kInteger:
        return "integer " + Excerpt(tok_.text);
      case Tok::kString:
        return "string " + Excerpt(tok_.text);
      case Tok::kChar:
        return "character code " + Excerpt(tok_.text);
      case Tok::kPunct:
        break;
    }
    return "'" + std::string(tok_.text) + "'";
  }

  // "expected X, found Y", or the premature-end wording when the input has run out.
  std::string Expected(const std::string& what) const {
    if (tok_.kind == Tok::kEnd) return "unexpected end of input, expected " + what;
    return "expected " + what + ", found " + Describe();
  }

  // Names are identifiers other than the keywords, so that a missing name is reported where it
  // is missing rather than one keyword later.
  std::string ExpectName(const std::string& what) {
    if (tok_.kind != Tok::kIdentifier || IsAnyKeyword()) Fail(tok_, Expected(what));
    std::string name(tok_.text);
    Advance();
    return name;
  }

  std::string ParseDottedName(const std::string& what) {
    std::string name = ExpectName(what);
    while (IsPunct(".")) {
      Advance();
      name += '.';
      name += ExpectName("a name after '.'");
    }
    return name;
  }

  Object ParseObject(int depth) {
    Object obj;
    obj.line = tok_.line;
    obj.column = tok_.column;
    if (depth > kMaxDepth) {
      Fail(tok_, "objects nested too deeply, expected at most " + std::to_string(kMaxDepth) +
                     " levels, found one more");
    }
    Advance();
    obj.name = ExpectName("an object name after 'object'");
    if (!IsPunct(":")) Fail(tok_, Expected("':' after object name " + obj.name));
    Advance();
    obj.className = ExpectName("a class name after ':'");
    // Properties and children may interleave; each list keeps the order written.
    for (;;) {
      if (IsKeyword("end")) {
        Advance();
        return obj;
      }
      if (IsKeyword("object")) {
        obj.children.push_back(ParseObject(depth + 1));
      } else if (tok_.kind == Tok::kIdentifier) {
        obj.properties.push_back(ParseProperty());
      } else if (tok_.kind == Tok::kEnd) {
        Fail(tok_, Expected("'end' to close object " + obj.name + " (line " +
                            std::to_string(obj.line) + ")"));
      } else {
        Fail(tok_, Expected("a property, 'object' or 'end' in object " + obj.name));
      }
    }
  }

  Property ParseProperty() {
    Property prop;
    prop.line = tok_.line;
    prop.column = tok_.column;
    prop.name = ParseDottedName("a property name");
    if (!IsPunct("=")) Fail(tok_, Expected("'=' after property name"));
    Advance();
    prop.value = ParseValue(prop.name);
    return prop;
  }

  Value ParseValue(const std::string& property) {
    Value v;
    v.line = tok_.line;
    v.column = tok_.column;
    if (tok_.kind == Tok::kInteger) {
      v.integer = tok_.number;
      Advance();
    } else if (IsPunct("+")) {
      // The lexer makes '+' a token of its own because it also joins strings; as a sign it must
      // touch its digits, like '-'.
      Advance();
      if (tok_.kind != Tok::kInteger || tok_.text[0] == '-' || tok_.line != v.line ||
          tok_.column != v.column + 1) {
        Fail(tok_, Expected("digits right after the '+' sign"));
      }
      v.integer = tok_.number;
      Advance();
    } else if (IsStringPiece()) {
      v.kind = Value::Kind::kString;
      ParseString(v);
    } else if (tok_.kind == Tok::kIdentifier && !IsAnyKeyword()) {
      v.kind = Value::Kind::kIdentifier;
      v.text = ParseDottedName("a value");
    } else if (IsPunct("[")) {
      v.kind = Value::Kind::kSet;
      ParseSet(v);
    } else if (IsPunct("{")) {
      v.kind = Value::Kind::kBinary;
      v.text = lexer_.ReadBinary(tok_);
      Advance();
    } else {
      Fail(tok_, Expected("a value for property " + property));
    }
    return v;
  }

  // Quoted runs and #N codes, joined directly or by '+' (which may end a line).
  void ParseString(Value& v) {
    long long high = -1;  // a high surrogate waiting for its low half
    for (;;) {
      if (high >= 0 && !(tok_.kind == Tok::kChar && IsLowSurrogate(tok_.number))) {
        Fail(tok_, Expected("a low surrogate (#56320..#57343) after #" + std::to_string(high)));
      }
      if (tok_.kind == Tok::kString) {
        v.text += tok_.str;
      } else if (IsHighSurrogate(tok_.number)) {
        high = tok_.number;
      } else if (IsLowSurrogate(tok_.number)) {
        // Code points beyond the first 64K arrive as a surrogate pair, #55357#56832 for one emoji.
        if (high < 0) {
          Fail(tok_, "expected a high surrogate (#55296..#56319) before #" +
                         std::to_string(tok_.number) + ", found none");
        }
        unicode::Append(v.text,
                        char32_t(0x10000 + ((high - 0xD800) << 10) + (tok_.number - 0xDC00)));
        high = -1;
      } else {
        unicode::Append(v.text, char32_t(tok_.number));
      }
      Advance();
      if (IsPunct("+")) {
        Advance();
        if (!IsStringPiece()) Fail(tok_, Expected("a string or #N after '+'"));
      } else if (!IsStringPiece() && high < 0) {
        return;
      }
    }
  }

  void ParseSet(Value& v) {
    Advance();  // '['
    if (IsPunct("]")) {
      Advance();
      return;
    }
    v.set.push_back(ExpectName("a set member or ']'"));
    while (IsPunct(",")) {
      Advance();
      v.set.push_back(ExpectName("a set member after ','"));
    }
    if (!IsPunct("]")) Fail(tok_, Expected("',' or ']' in set"));
    Advance();
  }

  Lexer lexer_;
  Token tok_;
};

}  // namespace

Object Parse(std::string_view text) {
  return Parser(text).ParseDescription();
}

}  // namespace vcl::formdesc
