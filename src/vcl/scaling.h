// Fitting a form laid out for one screen to another: the form's part of loading it on a screen
// of other pixels per inch, and of moving it to a monitor of another scaling.
#pragma once

#include <functional>
#include <vector>

#include "vcl/graphics.h"

namespace vcl {

class TControl;
class TWinControl;

// The designed layout of one form, and what the last fitting made of it.
class FormScaling {
 public:
  // What the form's description says it was designed for (PixelsPerInch, TextHeight) and
  // whether it is scaled at all (Scaled).
  int designPixelsPerInch = 96;
  int designTextHeight = 13;
  bool enabled = true;

  // Lays `form` (a top-level window: its bounds are its client area) out for a screen of
  // `pixelsPerInch` by the scaling rule, always from the designed layout: the designed screen
  // gives the designed layout back exactly, however many screens came between. A size or place
  // the program set itself since is kept as it is. The first call records the designed layout.
  void Apply(TWinControl& form, int pixelsPerInch);
  // The pixels per inch the form was last laid out for; 0 before it was first laid out.
  int PixelsPerInch() const { return ppi_; }

 private:
  // A control's layout as designed, and as the last scaling left it; `kept` marks the place
  // and size values the program set itself (bits: left, top, width, height).
  struct DesignedLayout {
    TControl* control;
    TRect designed, applied;
    bool ownFont;
    TFont font;
    unsigned kept = 0;
  };
  void RecordDesign(TWinControl& form);

  std::vector<DesignedLayout> design_;  // the form first, then its controls
  int ppi_ = 0;
};

// The pixels per inch to lay a form out for so that it fits on the screen: `ppi` where the form
// fits laid out for it (`fitsAt`), otherwise the largest resolution below it at which it does,
// and never one below `lowest`. A form grows with the resolution, so the search halves the range.
int FittingPixelsPerInch(int ppi, int lowest, const std::function<bool(int)>& fitsAt);

}  // namespace vcl
