// Controls: the visible components.
//
// TControl holds what every control has (bounds, caption, font, colour, hint, cursor, OnClick).
// Graphic controls (TSpeedButton, TLabel, TImage) have no native window: their parent paints
// them and routes the mouse to them. TWinControl owns a native window of the back-end and is
// the listener for it: a click travels from the back-end into OnMouseDown/OnMouseUp here, to
// the graphic control under the pointer (or the one holding the capture), to its OnClick.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/classes.h"
#include "vcl/graphics.h"

namespace vcl {

class TControl;
class TWinControl;
class TCustomForm;

enum TCursor : int { crDefault = 0, crArrow = -2, crDrag = -12 };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2;

// Where the controls tell the pointer's moves, for tool-tips. The application object sets its
// tool-tips here (SetHintListener); until it does, nothing listens.
class THintListener {
 public:
  // The pointer is over `control` at screen position (x, y) (null: over nothing, or over a
  // control that shows no tool-tip, or in a window that takes no input).
  virtual void MouseMove(TControl* control, int x, int y) = 0;
  // The pointer left `window`.
  virtual void MouseLeave(TWinControl* window) = 0;
  // A press, a hidden form or a modal display: no tool-tip now.
  virtual void Cancel() = 0;

 protected:
  ~THintListener() = default;
};
void SetHintListener(THintListener* listener);
// The listener set, or one that does nothing.
THintListener& HintListener();

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const {
    MeasureIfDue();
    return width_;
  }
  int Height() const {
    MeasureIfDue();
    return height_;
  }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, top_, Width(), Height()); }
  void SetTop(int v) { SetBounds(left_, v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(left_, top_, v, Height()); }
  void SetHeight(int v) { SetBounds(left_, top_, Width(), v); }
  TRect BoundsRect() const {
    MeasureIfDue();
    return {left_, top_, left_ + width_, top_ + height_};
  }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
  virtual int ClientWidth() const { return Width(); }
  virtual int ClientHeight() const { return Height(); }
  // A control sized by its content (a label by its text) measures it when its size is next
  // needed, not when the content changes: a form loaded at start-up and shown later opens its
  // labels' fonts only then. This measures now, if a measuring is due.
  void MeasureIfDue() const;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The font drawn with: the parent's while ParentFont is on.
  const TFont& Font() const;
  void SetFont(const TFont& font);
  bool ParentFont() const { return parentFont_; }
  TColor Color() const;
  void SetColor(TColor color);

  std::string Hint;
  bool ShowHint = false;
  bool ParentShowHint = true;
  // ShowHint as it applies: inherited from the parent while ParentShowHint is on.
  bool EffectiveShowHint() const;
  TCursor Cursor = crDefault;

  TNotifyEvent OnClick;
  virtual void Click();

  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  TNotifyEvent* Event(std::string_view name) override;

  virtual bool IsWindowed() const { return false; }
  // Repaints the control's area (on the next idle moment).
  virtual void Invalidate();
  // The form that this control is on (null while it has no parent chain to a form).
  TCustomForm* ParentForm() const;

  // Graphic controls paint in their own coordinates; the canvas clips to their bounds.
  virtual void Paint(TCanvas& /*canvas*/) {}
  // The press tracker every control has: a left press on the control and the release over
  // it is a click; other buttons, and a release elsewhere, do nothing. PressChanged tells a
  // control that shows the press (a push button) when to show it again.
  virtual void MouseDown(TMouseButton button, int x, int y);
  virtual void MouseUp(TMouseButton button, int x, int y);
  virtual void MouseMove(int x, int y);
  // Drops a press in progress without clicking: the pressed look goes, nothing is clicked.
  virtual void CancelMode();
  // A left press on the control is held, with the pointer over the control.
  bool Pressed() const { return pressing_ && pressedInside_; }
  // Whether the control wants the pointer at (x, y) of its own coordinates.
  bool ContainsPoint(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

 protected:
  // Hooks for subclasses, run after the change is stored.
  virtual void BoundsChanged(const TRect& oldBounds);
  virtual void CaptionChanged() { Invalidate(); }
  virtual void FontChanged() { Invalidate(); }
  virtual void VisibleChanged();
  virtual void EnabledChanged() { Invalidate(); }
  void SetParentColor(bool on) { parentColor_ = on; }
  // Asks for a measuring before the control's size is next read, set or shown.
  void MeasureLater() { measureDue_ = true; }
  // The measuring: the size the control's content asks for, in *width and *height; false where
  // the control is not sized by its content (as it stands now). Changes nothing. A control
  // measured this way is a graphic one: its new size repaints its parent, nothing more.
  virtual bool Measure(int* /*width*/, int* /*height*/) const { return false; }
  // The control's own font, a copy of the inherited one on first use; turns ParentFont off.
  TFont& OwnFont();
  // Pressed() changed.
  virtual void PressChanged() {}

  int left_ = 0, top_ = 0;
  // Mutable because a control sized by its content keeps its size as a cache of the content's
  // measure, which the const getters fill in when it is due (MeasureIfDue): to a reader the
  // size is the content's all along.
  mutable int width_ = 0, height_ = 0;
  bool fontSet_ = false;

 private:
  TWinControl* parent_ = nullptr;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
  bool parentFont_ = true;
  bool parentColor_ = false;
  bool pressing_ = false;  // the left button went down on the control and is still down
  bool pressedInside_ = false;
  mutable bool measureDue_ = false;
  TFont font_;

  // The form's scaling reads the designed bounds without measuring and has the controls
  // measure again after it.
  friend class FormScaling;
  // A control's bounds as they stand, without measuring it: a form's designed layout is what
  // its description says.
  static TRect StoredBounds(const TControl& c) {
    return {c.left_, c.top_, c.left_ + c.width_, c.top_ + c.height_};
  }
  TColor color_ = clBtnFace;
};

class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

class TWinControl : public TControl, public backend::WindowListener {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  const std::vector<TControl*>& Controls() const { return controls_; }
  bool IsWindowed() const override { return true; }
  // Lets go of the native windows of this control and its windowed children; Handle() makes
  // them anew.
  void DestroyHandle();
  // The native window, created (with those of the windowed children) on first use.
  backend::Window& Handle();
  void Invalidate() override;
  void InvalidateRect(const TRect& r);
  // Whether input reaches this control: it and all its parents are enabled.
  bool InputEnabled() const;
  // Drops the mouse capture held by any control in this window.
  void ReleaseCapture() { capture_ = nullptr; }
  // Drops the capture and every press in progress in this window and its children.
  void CancelMode() override;

 protected:
  friend class TControl;
  virtual std::unique_ptr<backend::Window> CreateNativeWindow();
  // Paints the control's own background; children are painted after it.
  virtual void PaintWindow(TCanvas& canvas);
  void BoundsChanged(const TRect& oldBounds) override;
  void VisibleChanged() override;
  // The graphic child control under (x, y), the last created on top; null for none.
  TControl* ControlAt(int x, int y) const;

  // backend::WindowListener
  void OnPaint(backend::Painter& painter, const backend::Rect& dirty) override;
  void OnMouseDown(backend::MouseButton button, int x, int y) override;
  void OnMouseUp(backend::MouseButton button, int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnCancelMode() override;

  std::unique_ptr<backend::Window> handle_;

 private:
  void RouteMouse(int x, int y, TControl** target, int* lx, int* ly) const;
  std::vector<TControl*> controls_;
  TControl* capture_ = nullptr;  // the control the left button pressed, until its release
};

// What the controls on a form ask of it: which of them has the keyboard focus, and the result
// that a button ends a modal display with. TForm (forms.h) is the top-level window built on it.
class TCustomForm : public TWinControl {
 public:
  using TWinControl::TWinControl;

  int ModalResult = mrNone;
  TControl* ActiveControl = nullptr;
  void SetActiveControl(TControl* control);
};

}  // namespace vcl
