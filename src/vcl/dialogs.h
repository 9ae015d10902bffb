// Message boxes: a small modal window with an icon, a text and an OK button, made in code
// rather than from a form description (it must work when descriptions cannot be read).
#pragma once

#include <string>

namespace vcl {

// Shows `text` under `caption` with the stop icon until OK, Enter, Space or the window's
// close is used. Returns the modal result.
int ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace vcl
