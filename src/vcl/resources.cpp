// FindResource for a program that carries its resources as the table kProgramResources: a
// back-end whose system keeps no resources of its own builds this file (X11); Win32 reads
// them from the program file instead (win32/resources.cpp).
#include "vcl/resources.h"

#include <string>

#include "vcl/sysutils.h"

namespace vcl {

std::string_view FindResource(std::string_view name) {
  for (const ResourceEntry* e = kProgramResources; e->name != nullptr; ++e) {
    if (name == e->name) return {reinterpret_cast<const char*>(e->data), e->size};
  }
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

}  // namespace vcl
