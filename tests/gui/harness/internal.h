// Helpers the parts of the GUI test harness share; for the harness's own sources, not for tests.
// Unlike harness.h this header includes Xlib, which every part of the harness speaks.
#pragma once

#include <string>

#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>

namespace gui::detail {

// "2.5 s", for messages about time-outs.
std::string Seconds(double s);

// A fresh directory under $TMPDIR (default /tmp); "" if it cannot be created.
std::string MakeTempDir();

// A screen with a colour map (8-bit PseudoColor) has no masks: colours go through the map.
bool HasColourMap(_XDisplay* dpy);
Rgb FromColourMap(const XColor& c);

}  // namespace gui::detail
