// Named resources compiled into the program: form descriptions (TFORM1, ...) and the icon
// (MAINICON). Each program defines kProgramResources in a source file generated from its
// resource files at build time; the table ends with an entry whose name is null.
#pragma once

#include <cstddef>
#include <string_view>

namespace vcl {

struct ResourceEntry {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

extern const ResourceEntry kProgramResources[];

// The bytes of the named resource. Throws EResNotFound when the program does not carry it.
std::string_view FindResource(std::string_view name);

}  // namespace vcl
