// Message boxes: a small modal window with an icon, a text and an OK button, made in code
// rather than from a form description (it must work when descriptions cannot be read).
#pragma once

#include <string>

namespace vcl {

class TComponent;

// Shows `text` under `caption` with the stop icon until OK, Enter, Space or the window's
// close is used. Returns the modal result. The box is owned by `owner` while it is shown: the
// application object, so that it is one of the program's forms (an activation given to a form
// it disables then reaches it, see TForm::OnActivate).
int ShowErrorBox(TComponent* owner, const std::string& caption, const std::string& text);

}  // namespace vcl
