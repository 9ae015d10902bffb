// Form descriptions: the text format in which a window and its controls are declared.
//
//   object Form1: TForm1
//     Caption = 'Crossmet'
//     Font.Height = -11
//     BorderIcons = [biSystemMenu]
//     OnCreate = FormCreate
//     object SpeedButton1: TSpeedButton
//       Left = 5
//       Caption = '+1'
//     end
//   end
//
// This module only parses the text into a tree (lexer + recursive descent); binding the tree to
// components is the reader's job (reader.h). Every error is an EReadError whose message starts
// with "line L, column C: " (1-based, the position of the offending token) and says what was
// expected and what was found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl::formdesc {

struct Value {
  enum class Kind {
    kInteger,     // -11, 42, $FF (hexadecimal)
    kString,      // 'it''s' #13#10 'x' + 'y': quoted runs, #N code points (UTF-8), '+' joins
    kIdentifier,  // True, clBlack, bsNone, FormCreate
    kSet,         // [biSystemMenu, biMinimize] or []
    kBinary,      // { 0A1B2C ... } hexadecimal bytes, white space anywhere between pairs
  };
  Kind kind = Kind::kInteger;
  long long integer = 0;
  std::string text;              // kString (UTF-8), kIdentifier, kBinary (raw bytes)
  std::vector<std::string> set;  // kSet members, in order
  int line = 0, column = 0;      // where the value starts
};

struct Property {
  std::string name;  // dotted path: "Font.Height", "HorzScrollBar.Visible"
  Value value;
  int line = 0, column = 0;  // where the name starts
};

struct Object {
  std::string name;                  // "Form1"
  std::string className;             // "TForm1"
  std::vector<Property> properties;  // in the order written
  std::vector<Object> children;      // in the order written
  int line = 0, column = 0;          // of the "object" keyword
};

// Parses one description: a single top-level object, optionally followed by white space.
// Keywords (object, end) and identifiers are matched case-insensitively for keywords only;
// identifiers keep their spelling. Comments are not part of the format.
Object Parse(std::string_view text);

// Throws the EReadError of a description: "line L, column C: " and then `message`. The reader
// reports what it cannot bind the same way.
[[noreturn]] void Fail(int line, int column, const std::string& message);

}  // namespace vcl::formdesc
