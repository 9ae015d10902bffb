// Tool-tips: one popup shared by all controls. A control whose effective ShowHint is on shows
// its Hint once the pointer has rested on it for kPause ms; the tip goes after kHidePause ms,
// and shows again only after the pointer has left the control. The application object owns
// the one THints and sets it as the controls' hint listener, which passes it the pointer's
// moves.
#pragma once

#include <memory>

#include "vcl/backend.h"
#include "vcl/controls.h"

namespace vcl {

class THints final : public THintListener {
 public:
  static constexpr int kPause = 500;       // ms resting before a tool-tip shows
  static constexpr int kHidePause = 2500;  // ms a tool-tip stays

  explicit THints(backend::Backend& backend);
  ~THints();

  // The pointer is over `control` at screen position (x, y) (null: over nothing, or over a
  // control that shows no tool-tip).
  void MouseMove(TControl* control, int x, int y) override;
  // The pointer left `window`: its controls' tool-tips are off, another window's stay.
  void MouseLeave(TWinControl* window) override;
  // Hides the tool-tip, stops both timers, and shows none until the pointer moves to another
  // control.
  void Cancel() override;
  // The control whose tool-tip is showing, null for none.
  TControl* Shown() const { return shown_ ? control_ : nullptr; }

 private:
  class Window;
  void Show();
  void Hide();

  backend::Backend& backend_;
  std::unique_ptr<Window> window_;
  TControl* control_ = nullptr;
  bool shown_ = false;
  bool done_ = false;  // shown (or cancelled) for this control: not again until it is left
  int x_ = 0, y_ = 0;
  backend::TimerId showTimer_ = 0, hideTimer_ = 0;
};

}  // namespace vcl
