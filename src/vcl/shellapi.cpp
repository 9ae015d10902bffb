#include "vcl/shellapi.h"

#include <cstring>

#include "vcl/graphics.h"

namespace vcl {

int ShellExecute(backend::Window* owner, const char* operation, const char* file,
                 const char* parameters, const char* /*directory*/, int /*showCommand*/) {
  // How the opener shows the page (maximised or not) is its own business on this desktop.
  constexpr int kNoAssociation = 31, kHandedOn = 42;
  if (operation == nullptr || std::strcmp(operation, "open") != 0 || file == nullptr ||
      (parameters != nullptr && *parameters != '\0')) {
    return kNoAssociation;
  }
  Platform().OpenDocument(owner, file);
  return kHandedOn;
}

}  // namespace vcl
