// The standard controls that forms are made of: TLabel, TSpeedButton, TButton (graphic
// controls, painted by their parent) and TPanel (a windowed control), TImage.
// RegisterStandardClasses makes them known to the form reader by name.
#pragma once

#include <string>

#include "vcl/controls.h"

namespace vcl {

void RegisterStandardClasses();

// Splits a caption by the accelerator-prefix rule: "&x" draws x underlined, "&&" draws "&".
// Returns the text to draw; *underline is the byte offset of the underlined character or -1.
std::string StripAccelChars(const std::string& caption, int* underline);

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  bool AutoSize = true;
  bool Transparent = false;
  bool ShowAccelChar = true;
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  void Loaded() override;
  void Paint(TCanvas& canvas) override;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  // Its text's size, while AutoSize is on; not before it is loaded, when AutoSize may yet be
  // turned off.
  bool Measure(int* width, int* height) const override;

 private:
  bool loaded_ = false;
};

// What push buttons share: a left press shows the button pressed while the pointer stays over
// it (the press itself is every control's, see TControl::MouseDown).
class TPushControl : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void PressChanged() override { Invalidate(); }
};

// A push button without a window, that never takes the focus.
class TSpeedButton : public TPushControl {
 public:
  explicit TSpeedButton(TComponent* owner);
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  void Paint(TCanvas& canvas) override;
};

// A push button that takes the keyboard focus: Enter clicks it, Space clicks it on release.
class TButton : public TPushControl {
 public:
  explicit TButton(TComponent* owner);
  int ModalResult = 0;
  bool Default = false;
  bool Cancel = false;
  int TabOrder = -1;
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  void Paint(TCanvas& canvas) override;
  void Click() override;
  // A press also takes the focus.
  void MouseDown(TMouseButton button, int x, int y) override;
  void KeyDown(backend::Key key);
  void KeyUp(backend::Key key);
  bool Focused() const;
  void CancelMode() override;

 private:
  bool spaceDown_ = false;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  TBevelCut BevelOuter = TBevelCut::bvRaised;
  TBevelCut BevelInner = TBevelCut::bvNone;
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;

 protected:
  void PaintWindow(TCanvas& canvas) override;
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  bool AutoSize = false;
  TIcon Picture;
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  void Loaded() override;
  void Paint(TCanvas& canvas) override;

 protected:
  // Its picture's size, while AutoSize is on and it has one.
  bool Measure(int* width, int* height) const override;
};

// Paints a raised (or, pressed, sunken) button face with its caption centred.
void PaintButtonFace(TCanvas& canvas, const TRect& r, const std::string& caption, bool pressed);

}  // namespace vcl
