/*
 * Implements the standard controls: labels, two kinds of push button, panels and images. Each
 * control reads its own properties from a table and passes other names to its base class, then
 * paints itself from its current state. Labels and images can take their size from their content
 * through Measure, while both button classes share PaintButtonFace. Captions of labels and buttons
 * go through StripAccelChars, which removes the '&' prefixes and finds the character to underline.
 */
#include "vcl/stdctrls.h"

#include <algorithm>

#include "vcl/sysutils.h"

namespace vcl {

namespace {

template <class T>
TComponent* Make(TComponent* owner) {
  // The raw pointer is returned to the caller; the owner is passed to the constructor.
  return new T(owner);
}

// The names a description may use for BevelOuter and BevelInner.
const EnumName<TBevelCut> kBevelCutNames[] = {
    VCL_ENUM_NAME(TBevelCut, bvNone), VCL_ENUM_NAME(TBevelCut, bvLowered),
    VCL_ENUM_NAME(TBevelCut, bvRaised), VCL_ENUM_NAME(TBevelCut, bvSpace)};

// A positive d shrinks the rectangle: {0, 0, 75, 25} with d = 1 becomes {1, 1, 74, 24}.
TRect Inflate(const TRect& r, int d) {
  return {r.Left + d, r.Top + d, r.Right - d, r.Bottom - d};
}

// Draws a caption by the accelerator-prefix rule, its cell's top-left at (x, y).
void DrawCaption(TCanvas& canvas, int x, int y, const std::string& caption, bool accel) {
  // Stays -1 when prefixes are off or the caption has none, and then no line is drawn.
  int underline = -1;
  const std::string text = accel ? StripAccelChars(caption, &underline) : caption;
  canvas.TextOut(x, y, text);
  if (underline >= 0) {
    // The underlined character is one UTF-8 sequence starting at `underline`.
    std::size_t end = static_cast<std::size_t>(underline) + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    // The line runs between the widths of the text before and after the marked character. For
    // "E&xit" the text is "Exit" and underline is 1, so it goes from the width of "E" to the width
    // of "Ex".
    const int from = x + canvas.TextWidth(std::string_view(text).substr(0, underline));
    const int to = x + canvas.TextWidth(std::string_view(text).substr(0, end));
    const int baseline = y + Platform().GetFontMetrics(canvas.Font.Handle()).ascent;
    canvas.FillRect({from, baseline + 1, to, baseline + 2}, canvas.Font.Color);
  }
}

}  // namespace

// Must run before a form that uses these classes is read, since the reader creates components by
// class name.
void RegisterStandardClasses() {
  RegisterClass("TLabel", &Make<TLabel>);
  RegisterClass("TSpeedButton", &Make<TSpeedButton>);
  RegisterClass("TButton", &Make<TButton>);
  RegisterClass("TPanel", &Make<TPanel>);
  RegisterClass("TImage", &Make<TImage>);
}

// Returns the text to draw and sets underline to a byte offset in that result, not in the caption.
// "Save && E&xit" gives "Save & Exit" with underline 8; a caption without a marked character gives
// -1.
std::string StripAccelChars(const std::string& caption, int* underline) {
  std::string out;
  *underline = -1;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      ++i;
      if (i >= caption.size()) break;  // a lone trailing '&' draws nothing
      // Only the first marked character counts. The size of out, taken before the character is
      // appended, is the offset it will have.
      if (caption[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
    }
    out += caption[i];
  }
  return out;
}

void PaintButtonFace(TCanvas& canvas, const TRect& r, const std::string& caption, bool pressed) {
  canvas.FillRect(r, clBtnFace);
  if (pressed) {
    // Pressed swaps the dark and light edges, so the face looks sunken.
    canvas.FrameRect(r, cl3DDkShadow, clBtnHighlight);
    canvas.FrameRect(Inflate(r, 1), clBtnShadow, clBtnFace);
  } else {
    canvas.FrameRect(r, clBtnHighlight, cl3DDkShadow);
    canvas.FrameRect(Inflate(r, 1), clBtnFace, clBtnShadow);
  }
  int underline;
  const int shift = pressed ? 1 : 0;
  // Measured without the prefixes, so a '&' does not push the caption off centre. A text 31 wide
  // on a face 75 wide starts 22 in, or 23 when pressed. The font is whatever the caller left in
  // the canvas.
  const int x = r.Left + (r.Width() - canvas.TextWidth(StripAccelChars(caption, &underline))) / 2;
  const int y = r.Top + (r.Height() - canvas.TextHeight()) / 2;
  DrawCaption(canvas, x + shift, y + shift, caption, true);
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

bool TLabel::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TLabel> table[] = {
      {"AutoSize", [](TLabel& c, const formdesc::Value& v) { c.AutoSize = AsBoolean(v); }},
      {"Transparent", [](TLabel& c, const formdesc::Value& v) { c.Transparent = AsBoolean(v); }},
      {"ShowAccelChar",
       [](TLabel& c, const formdesc::Value& v) { c.ShowAccelChar = AsBoolean(v); }},
  };
  // The label's own table is tried first. A name that the base classes do not know either comes
  // back as false, which the form reader reports as an unknown property.
  return SetFromTable(table, *this, name, value) || TGraphicControl::SetProperty(name, value);
}

void TLabel::CaptionChanged() {
  MeasureLater();
  Invalidate();
}

void TLabel::FontChanged() {
  MeasureLater();
  Invalidate();
}

void TLabel::Loaded() {
  // Until this is set Measure refuses, so the label is not sized from a half-read set of
  // properties.
  loaded_ = true;
  MeasureLater();
}

bool TLabel::Measure(int* width, int* height) const {
  // On false neither output is written.
  if (!loaded_ || !AutoSize || Parent() == nullptr) return false;
  const backend::FontId font = Font().Handle();
  int underline;
  const std::string text = ShowAccelChar ? StripAccelChars(Caption(), &underline) : Caption();
  *width = Platform().TextWidth(font, text);
  *height = Platform().GetFontMetrics(font).Height();
  return true;
}

void TLabel::Paint(TCanvas& canvas) {
  if (!Transparent) canvas.FillRect(ClientRect(), Color());
  DrawCaption(canvas, 0, 0, Caption(), ShowAccelChar);
}

// ---------------------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TPushControl(owner) {
  SetBounds(0, 0, 23, 22);
}

// Speed buttons here always spring back and always have a face: the default values are read,
// any other is refused.
bool TSpeedButton::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TSpeedButton> table[] = {
      {"GroupIndex",
       [](TSpeedButton&, const formdesc::Value& v) {
         // Zero is accepted and has no effect, because there is no grouping to set.
         if (AsInteger(v) != 0) throw EReadError("GroupIndex is not supported");
       }},
      {"Flat",
       [](TSpeedButton&, const formdesc::Value& v) {
         if (AsBoolean(v)) throw EReadError("Flat is not supported");
       }},
  };
  return SetFromTable(table, *this, name, value) || TPushControl::SetProperty(name, value);
}

void TSpeedButton::Paint(TCanvas& canvas) {
  PaintButtonFace(canvas, ClientRect(), Caption(), Pressed());
}

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TPushControl(owner) {
  SetBounds(0, 0, 75, 25);
}

bool TButton::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TButton> table[] = {
      {"ModalResult", [](TButton& c, const formdesc::Value& v) { c.ModalResult = AsInteger(v); }},
      {"Default", [](TButton& c, const formdesc::Value& v) { c.Default = AsBoolean(v); }},
      {"Cancel", [](TButton& c, const formdesc::Value& v) { c.Cancel = AsBoolean(v); }},
      {"TabOrder", [](TButton& c, const formdesc::Value& v) { c.TabOrder = AsInteger(v); }},
  };
  return SetFromTable(table, *this, name, value) || TPushControl::SetProperty(name, value);
}

bool TButton::Focused() const {
  const TCustomForm* form = ParentForm();
  // Asks the form which control is active instead of keeping a flag here, so the two cannot
  // disagree.
  return form != nullptr && form->ActiveControl == this;
}

void TButton::Paint(TCanvas& canvas) {
  // The mouse and the space bar are tracked apart, and either one draws the button as pressed.
  const bool pressed = Pressed() || spaceDown_;
  TRect face = ClientRect();
  if (Focused() || Default) {
    // The focused (or default) button wears an extra dark outline.
    canvas.FrameRect(face, cl3DDkShadow, cl3DDkShadow);
    // The face gives up one pixel on each side to the outline. A focused button of 75 by 25 has
    // its face at {1, 1, 74, 24} and its focus rectangle at {4, 4, 71, 21}.
    face = Inflate(face, 1);
  }
  PaintButtonFace(canvas, face, Caption(), pressed);
  if (Focused()) {
    // A dotted focus rectangle inside the face.
    const TRect f = Inflate(face, 3);
    // Steps of two with boxes one pixel wide make the dots.
    for (int x = f.Left; x < f.Right; x += 2) {
      canvas.FillRect({x, f.Top, x + 1, f.Top + 1}, clBlack);
      canvas.FillRect({x, f.Bottom - 1, x + 1, f.Bottom}, clBlack);
    }
    for (int y = f.Top; y < f.Bottom; y += 2) {
      canvas.FillRect({f.Left, y, f.Left + 1, y + 1}, clBlack);
      canvas.FillRect({f.Right - 1, y, f.Right, y + 1}, clBlack);
    }
  }
}

// The form's modal result takes the button's own first, whatever it is, then OnClick runs.
void TButton::Click() {
  // Set before OnClick, so a value the handler gives the form is the one that stays.
  if (TCustomForm* form = ParentForm()) form->ModalResult = ModalResult;
  TPushControl::Click();
}

void TButton::MouseDown(TMouseButton button, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    // Pressing the left button also makes this the form's active control, before the base class
    // handles the press.
    if (TCustomForm* form = ParentForm()) form->SetActiveControl(this);
  }
  TPushControl::MouseDown(button, x, y);
}

void TButton::KeyDown(backend::Key key) {
  if (key == backend::Key::kEnter) {
    // Enter clicks on the way down, whereas space only arms the button and clicks on release. The
    // check of spaceDown_ makes repeated key-downs of a held space bar do nothing.
    Click();
  } else if (key == backend::Key::kSpace && !spaceDown_) {
    spaceDown_ = true;
    Invalidate();
  }
}

void TButton::CancelMode() {
  TPushControl::CancelMode();
  if (!spaceDown_) return;
  // Drops a held space bar without a click; the later KeyUp finds the flag clear and does nothing.
  spaceDown_ = false;
  Invalidate();
}

void TButton::KeyUp(backend::Key key) {
  if (key == backend::Key::kSpace && spaceDown_) {
    // Cleared before Click, so the button already counts as released while the handler runs.
    spaceDown_ = false;
    Invalidate();
    Click();
  }
}

// ---------------------------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 41);
}

bool TPanel::SetProperty(std::string_view name, const formdesc::Value& value) {
  // TabOrder is checked to be an integer, but its value is not kept.
  static const PropertyDef<TPanel> table[] = {
      {"BevelOuter",
       [](TPanel& c, const formdesc::Value& v) { c.BevelOuter = AsEnum(v, kBevelCutNames); }},
      {"BevelInner",
       [](TPanel& c, const formdesc::Value& v) { c.BevelInner = AsEnum(v, kBevelCutNames); }},
      {"TabOrder", [](TPanel&, const formdesc::Value& v) { AsInteger(v); }},
  };
  return SetFromTable(table, *this, name, value) || TWinControl::SetProperty(name, value);
}

void TPanel::PaintWindow(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.FillRect(r, Color());
  // The outer bevel is drawn first, and each one other than bvNone moves the next inwards by a
  // pixel. On a panel of 185 by 41, a raised outer and a lowered inner bevel are framed at {0, 0,
  // 185, 41} and {1, 1, 184, 40}. bvSpace takes up its pixel without drawing a frame.
  for (TBevelCut bevel : {BevelOuter, BevelInner}) {
    if (bevel == TBevelCut::bvRaised) canvas.FrameRect(r, clBtnHighlight, clBtnShadow);
    if (bevel == TBevelCut::bvLowered) canvas.FrameRect(r, clBtnShadow, clBtnHighlight);
    if (bevel != TBevelCut::bvNone) r = Inflate(r, 1);
  }
  if (!Caption().empty()) {
    canvas.Font = Font();
    // The caption is drawn as it stands, so a '&' in it shows. It is centred in the whole panel,
    // whatever the bevels.
    canvas.TextOut((Width() - canvas.TextWidth(Caption())) / 2,
                   (Height() - canvas.TextHeight()) / 2, Caption());
  }
}

// ---------------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 105, 105);
}

bool TImage::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TImage> table[] = {
      {"AutoSize", [](TImage& c, const formdesc::Value& v) { c.AutoSize = AsBoolean(v); }},
      {"Picture.Data",
       [](TImage& c, const formdesc::Value& v) { c.Picture = TIcon::FromBytes(AsBinary(v)); }},
  };
  return SetFromTable(table, *this, name, value) || TGraphicControl::SetProperty(name, value);
}

void TImage::Loaded() {
  // The picture and AutoSize may come in either order in the description, so the size is asked for
  // once both have been read.
  MeasureLater();
}

bool TImage::Measure(int* width, int* height) const {
  // Without a picture the size is left alone, so an empty image does not shrink to nothing.
  if (!AutoSize || Picture.Empty()) return false;
  *width = Picture.Image.width;
  *height = Picture.Image.height;
  return true;
}

void TImage::Paint(TCanvas& canvas) {
  // Transparent parts of the picture show what lies beneath: the parent's background.
  if (!Picture.Empty()) canvas.Draw(0, 0, Picture);
}

}  // namespace vcl
