// libFuzzer target for the form-description parser (vcl/formdesc.h). Any input either parses
// or is refused with an EReadError whose message starts with "line L, column C: " and names a
// position inside the text; any other exception, a crash or a sanitizer report is a finding.
// Seeds: corpus/formdesc (the programs' real descriptions and a few broken ones).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcl/formdesc.h"
#include "vcl/sysutils.h"

namespace {

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "formdesc_fuzz: %s\n", what.c_str());
  std::abort();
}

// Positions are 1-based and cannot lie past the line after the last one.
void CheckPosition(int line, int column, int lines, const std::string& what) {
  if (line < 1 || line > lines + 1 || column < 1) {
    Finding(what + " at line " + std::to_string(line) + ", column " + std::to_string(column));
  }
}

void CheckTree(const vcl::formdesc::Object& o, int lines) {
  CheckPosition(o.line, o.column, lines, "object");
  for (const auto& p : o.properties) {
    CheckPosition(p.line, p.column, lines, "property " + p.name);
    CheckPosition(p.value.line, p.value.column, lines, "value of " + p.name);
  }
  for (const auto& child : o.children) CheckTree(child, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  try {
    CheckTree(vcl::formdesc::Parse(text), lines);
  } catch (const vcl::EReadError& e) {
    const std::string message = e.what();
    int line = 0, column = 0;
    if (message.rfind("line ", 0) != 0 ||
        std::sscanf(message.c_str(), "line %d, column %d: ", &line, &column) != 2) {
      Finding("error without its position: " + message);
    }
    CheckPosition(line, column, lines, "error \"" + message + "\"");
  } catch (const std::exception& e) {
    Finding(std::string("an error other than EReadError escaped: ") + e.what());
  }
  return 0;
}
