/*
 * Finds a resource by linear search of a table ended by a null name; the returned view aliases its
 * data.
 */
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
