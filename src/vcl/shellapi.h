// The desktop shell: opening a document or address with the program the user has chosen
// for it.
#pragma once

#include "vcl/backend.h"

namespace vcl {

constexpr int SW_SHOWNORMAL = 1, SW_SHOWMAXIMIZED = 3;

// Performs `operation` ("open") on `file`, on behalf of `owner`. Returns at once, before the
// opener is done; a value above 32 means the request was handed on. Only "open" without
// parameters is offered here: the file (an address) goes to the desktop's opener as one
// argument, never through a command interpreter.
int ShellExecute(backend::Window* owner, const char* operation, const char* file,
                 const char* parameters, const char* directory, int showCommand);

}  // namespace vcl
