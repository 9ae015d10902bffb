#include "vcl/scaling.h"

#include <cmath>

#include "vcl/controls.h"

namespace vcl {

// A form laid out for one screen is fitted to another: fonts follow the screen's pixels per
// inch, and where the form's font then measures a different text height than it was designed
// with, every position and size follows that ratio. The text height is measured on every
// screen, the designed one too: a stand-in font of another height needs the layout fitted to
// it there as well.
//
// Each fitting starts from the designed layout, so that moving between screens never drifts.
// A size or place that differs from what the last fitting gave was set by the program since
// (the ruler's bar length, in exact screen pixels): it is the program's from then on and is
// never scaled.
void FormScaling::Apply(TWinControl& form, int ppi) {
  if (!enabled) return;
  ppi_ = ppi;
  const bool first = design_.empty();
  if (first) RecordDesign(form);
  const double factor = static_cast<double>(ppi) / designPixelsPerInch;
  TFont formFont = design_.front().font;
  formFont.Height *= factor;
  const int m = Platform().GetFontMetrics(formFont.Handle()).Height(), n = designTextHeight;
  // Nothing to fit: the controls keep their fonts unopened until they are first shown.
  if (first && ppi == designPixelsPerInch && m == n) return;
  for (const DesignedLayout& d : design_) {
    if (!d.ownFont) continue;
    TFont font = d.font;
    font.Height *= factor;
    d.control->SetFont(font);
  }
  auto scale = [m, n](int v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * m / n));
  };
  auto boundsOf = [&form](const DesignedLayout& d) {
    return d.control == &form ? TRect{0, 0, form.ClientWidth(), form.ClientHeight()}
                              : d.control->BoundsRect();
  };
  enum : unsigned { kLeft = 1, kTop = 2, kWidth = 4, kHeight = 8 };
  for (DesignedLayout& d : design_) {
    const TRect now = boundsOf(d);
    if (now.Left != d.applied.Left) d.kept |= kLeft;
    if (now.Top != d.applied.Top) d.kept |= kTop;
    if (now.Width() != d.applied.Width()) d.kept |= kWidth;
    if (now.Height() != d.applied.Height()) d.kept |= kHeight;
    // Every edge from its designed place, so that neighbours stay neighbours.
    const TRect r{scale(d.designed.Left), scale(d.designed.Top), scale(d.designed.Right),
                  scale(d.designed.Bottom)};
    const int left = d.kept & kLeft ? now.Left : r.Left, top = d.kept & kTop ? now.Top : r.Top;
    const int width = d.kept & kWidth ? now.Width() : r.Width();
    const int height = d.kept & kHeight ? now.Height() : r.Height();
    if (d.control == &form) {
      form.SetBounds(form.Left(), form.Top(), width, height);
    } else {
      d.control->SetBounds(left, top, width, height);
    }
  }
  // Controls sized by their content (labels by their text) measure it again, in their scaled
  // fonts.
  for (const DesignedLayout& d : design_) {
    if (d.control != &form) d.control->MeasureLater();
  }
  for (DesignedLayout& d : design_) d.applied = boundsOf(d);
}

void FormScaling::RecordDesign(TWinControl& form) {
  design_.clear();
  design_.push_back(
      {&form, {0, 0, form.ClientWidth(), form.ClientHeight()}, {}, true, form.Font()});
  for (TComponent* c : form.Components()) {
    if (auto* control = dynamic_cast<TControl*>(c)) {
      design_.push_back(
          {control, TControl::StoredBounds(*control), {}, !control->ParentFont(), control->Font()});
    }
  }
  for (DesignedLayout& d : design_) d.applied = d.designed;
}

int FittingPixelsPerInch(int ppi, int lowest, const std::function<bool(int)>& fitsAt) {
  if (ppi <= lowest || fitsAt(ppi)) return ppi;
  int fits = lowest, tooLarge = ppi;  // `lowest` may not fit either: it is the floor
  while (tooLarge - fits > 1) {
    const int middle = fits + (tooLarge - fits) / 2;
    if (fitsAt(middle))
      fits = middle;
    else
      tooLarge = middle;
  }
  return fits;
}

}  // namespace vcl
