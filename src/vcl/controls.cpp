/*
 * Keeps a tree of controls, paints it and routes mouse input through it. Only windowed controls
 * have a native window, made when Handle is first called; the others are drawn by their parent and
 * get their mouse events from it, in their own coordinates. A change of place or look ends in an
 * invalidation, which does nothing until the window concerned exists. The window system's
 * callbacks do their work inside Dispatch. Font, colour and the showing of hints come from the
 * parent while the matching parent flag is set.
 */
#include "vcl/controls.h"

#include <algorithm>

#include "vcl/dispatch.h"
#include "vcl/sysutils.h"

namespace vcl {

namespace {

TMouseButton ToMouseButton(backend::MouseButton b) {
  switch (b) {
    case backend::MouseButton::kLeft:
      return TMouseButton::mbLeft;
    case backend::MouseButton::kRight:
      return TMouseButton::mbRight;
    case backend::MouseButton::kMiddle:
      return TMouseButton::mbMiddle;
  }
  return TMouseButton::mbLeft;
}

const EnumName<TFontStyle> kFontStyleNames[] = {
    VCL_ENUM_NAME(TFontStyle, fsBold), VCL_ENUM_NAME(TFontStyle, fsItalic),
    VCL_ENUM_NAME(TFontStyle, fsUnderline), VCL_ENUM_NAME(TFontStyle, fsStrikeOut)};
const EnumName<TCursor> kCursorNames[] = {VCL_ENUM_NAME(TCursor, crDefault),
                                          VCL_ENUM_NAME(TCursor, crArrow),
                                          VCL_ENUM_NAME(TCursor, crDrag)};

// A colour may be written as a number or by name. AsIdentifier throws for other kinds of value, so
// the text in the error message is the name that was not found.
TColor ValueToColor(const formdesc::Value& v) {
  if (v.kind == formdesc::Value::Kind::kInteger) return static_cast<TColor>(v.integer);
  TColor color;
  if (!IdentToColor(AsIdentifier(v), &color)) throw EReadError("'" + v.text + "' is not a colour");
  return color;
}

// Stands in while no listener is set, so callers of HintListener never have to test for null.
class NoHintListener final : public THintListener {
 public:
  void MouseMove(TControl*, int, int) override {}
  void MouseLeave(TWinControl*) override {}
  void Cancel() override {}
};

THintListener* hintListener = nullptr;

}  // namespace

// The pointer is kept, not owned: the listener must outlive its use here or be replaced first.
// Null brings back the one that does nothing.
void SetHintListener(THintListener* listener) {
  hintListener = listener;
}

THintListener& HintListener() {
  static NoHintListener none;
  return hintListener != nullptr ? *hintListener : none;
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // Takes the control out of its parent's list and capture, which would otherwise keep pointing at
  // it.
  SetParent(nullptr);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent_ != nullptr) {
    // Done while parent_ is still the old parent, so that a control without a window has the area
    // it leaves painted again.
    Invalidate();
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A capture left behind would send the next moves to a control that is no longer on this
    // window.
    if (parent_->capture_ == this) parent_->capture_ = nullptr;
  }
  parent_ = parent;
  if (parent_ != nullptr) {
    parent_->controls_.push_back(this);
    Invalidate();
  }
}

void TControl::MeasureIfDue() const {
  if (!measureDue_) return;
  // Cleared before measuring, so that a call that comes back here from within Measure returns at
  // once.
  measureDue_ = false;
  int width, height;
  // Without a measured size, or with the same one, nothing changes and nothing is painted.
  if (!Measure(&width, &height) || (width == width_ && height == height_)) return;
  const TRect old{left_, top_, left_ + width_, top_ + height_};
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (parent_ != nullptr) {
    parent_->InvalidateRect(old);
    parent_->InvalidateRect({left_, top_, left_ + width_, top_ + height_});
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // A measurement still due is made first: the comparison and the old bounds then use the real
  // size, and it cannot later replace the size given here.
  MeasureIfDue();
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const TRect old = BoundsRect();
  left_ = left;
  top_ = top;
  // A negative size becomes 0, so the right and bottom edges never lie before the left and top
  // ones.
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  BoundsChanged(old);
}

void TControl::BoundsChanged(const TRect& oldBounds) {
  if (parent_ != nullptr) {
    // The old area shows what was behind the control, the new one the control itself; both need
    // painting.
    parent_->InvalidateRect(oldBounds);
    parent_->InvalidateRect(BoundsRect());
  }
}

void TControl::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  CaptionChanged();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  VisibleChanged();
}

void TControl::VisibleChanged() {
  // Goes to the parent directly, because TControl::Invalidate does nothing for an invisible
  // control, and one just hidden would stay on the screen.
  if (parent_ != nullptr) parent_->InvalidateRect(BoundsRect());
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  EnabledChanged();
}

const TFont& TControl::Font() const {
  // Climbs to the nearest ancestor with a font of its own, or to the root. The font is looked up
  // at each call, so a change in the parent shows here without being copied.
  if (parentFont_ && parent_ != nullptr) return parent_->Font();
  return font_;
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  parentFont_ = false;
  FontChanged();
}

TColor TControl::Color() const {
  if (parentColor_ && parent_ != nullptr) return parent_->Color();
  return color_;
}

void TControl::SetColor(TColor color) {
  color_ = color;
  parentColor_ = false;
  Invalidate();
}

bool TControl::EffectiveShowHint() const {
  if (ParentShowHint && parent_ != nullptr) return parent_->EffectiveShowHint();
  return ShowHint;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::MouseDown(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft) return;
  pressing_ = true;
  // The press starts a state that lasts until MouseUp or CancelMode; pressedInside_ follows
  // whether the pointer is over the control meanwhile.
  pressedInside_ = ContainsPoint(x, y);
  PressChanged();
}

void TControl::MouseMove(int x, int y) {
  // PressChanged is called only when the pointer crosses the control's edge during a press, not at
  // every move.
  if (!pressing_ || pressedInside_ == ContainsPoint(x, y)) return;
  pressedInside_ = !pressedInside_;
  PressChanged();
}

// Ends a press without a click. MouseUp uses it too, and makes the click itself afterwards.
void TControl::CancelMode() {
  if (!pressing_) return;
  pressing_ = pressedInside_ = false;
  PressChanged();
}

void TControl::MouseUp(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft || !pressing_) return;
  // The press is over before Click, so a handler finds the control released. A release outside the
  // control makes no click, and Click comes last because the handler may do anything.
  CancelMode();
  if (ContainsPoint(x, y)) Click();
}

void TControl::Invalidate() {
  if (parent_ != nullptr && visible_) parent_->InvalidateRect(BoundsRect());
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  // Null when the topmost control is not a form, as for a control that has no parent yet.
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// A control's own font property starts as a copy of its parent's font (the form's), which is
// what a description's Font.Name, Font.Height, ... then change; setting any of them turns
// ParentFont off, and ParentFont = True turns it back on.
TFont& TControl::OwnFont() {
  if (!fontSet_) {
    // Font() must be asked before parentFont_ is cleared, while it still gives the parent's font.
    // The copy is made once: Font.Height set after Font.Name changes the same font and keeps the
    // name.
    font_ = Font();
    fontSet_ = true;
  }
  parentFont_ = false;
  return font_;
}

bool TControl::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TControl> table[] = {
      {"Left", [](TControl& c, const formdesc::Value& v) { c.SetLeft(AsInteger(v)); }},
      {"Top", [](TControl& c, const formdesc::Value& v) { c.SetTop(AsInteger(v)); }},
      {"Width", [](TControl& c, const formdesc::Value& v) { c.SetWidth(AsInteger(v)); }},
      {"Height", [](TControl& c, const formdesc::Value& v) { c.SetHeight(AsInteger(v)); }},
      {"Caption", [](TControl& c, const formdesc::Value& v) { c.SetCaption(AsString(v)); }},
      {"Visible", [](TControl& c, const formdesc::Value& v) { c.SetVisible(AsBoolean(v)); }},
      {"Enabled", [](TControl& c, const formdesc::Value& v) { c.SetEnabled(AsBoolean(v)); }},
      {"Hint", [](TControl& c, const formdesc::Value& v) { c.Hint = AsString(v); }},
      {"ShowHint",
       [](TControl& c, const formdesc::Value& v) {
         // A value of its own ends the following of the parent, so the order in a description
         // counts: a ParentShowHint = True that comes later turns it on again.
         c.ShowHint = AsBoolean(v);
         c.ParentShowHint = false;
       }},
      {"ParentShowHint",
       [](TControl& c, const formdesc::Value& v) { c.ParentShowHint = AsBoolean(v); }},
      {"Color", [](TControl& c, const formdesc::Value& v) { c.SetColor(ValueToColor(v)); }},
      {"ParentColor", [](TControl& c, const formdesc::Value& v) { c.parentColor_ = AsBoolean(v); }},
      {"ParentFont",
       [](TControl& c, const formdesc::Value& v) {
         c.parentFont_ = AsBoolean(v);
         if (!c.parentFont_ && !c.fontSet_) {
           c.font_ = c.Font();
           c.fontSet_ = true;
         }
       }},
      {"Cursor", [](TControl& c, const formdesc::Value& v) { c.Cursor = AsEnum(v, kCursorNames); }},
      {"Font.Name",
       [](TControl& c, const formdesc::Value& v) {
         c.OwnFont().Name = AsString(v);
         c.FontChanged();
       }},
      {"Font.Height",
       [](TControl& c, const formdesc::Value& v) {
         c.OwnFont().Height = AsInteger(v);
         c.FontChanged();
       }},
      {"Font.Color",
       [](TControl& c, const formdesc::Value& v) {
         c.OwnFont().Color = ValueToColor(v);
         c.FontChanged();
       }},
      {"Font.Style",
       [](TControl& c, const formdesc::Value& v) {
         c.OwnFont().Style = AsFlags(v, kFontStyleNames, "a font style");
         c.FontChanged();
       }},
      // One character set serves every text here.
      {"Font.Charset",
       [](TControl& c, const formdesc::Value& v) {
         AsIdentifier(v);
         c.FontChanged();
       }},
  };
  // The control's own names are tried first, the base class's after them; false means that neither
  // knows the name.
  return SetFromTable(table, *this, name, value) || TComponent::SetProperty(name, value);
}

TNotifyEvent* TControl::Event(std::string_view name) {
  static const EventDef<TControl> table[] = {{"OnClick", &TControl::OnClick}};
  TNotifyEvent* event = EventFromTable(table, *this, name);
  return event != nullptr ? event : TComponent::Event(name);
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Walks a copy, since SetParent(nullptr) removes each control from controls_ during the loop.
  // The controls are detached, not deleted: deleting is the task of their owner, which need not be
  // the parent.
  for (TControl* c : std::vector<TControl*>(controls_)) c->SetParent(nullptr);
  handle_.reset();
}

std::unique_ptr<backend::Window> TWinControl::CreateNativeWindow() {
  // A child window must be made inside another one, so the parent has to be set before the handle
  // is asked for.
  if (Parent() == nullptr) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  auto window = Platform().CreateWindow(backend::WindowKind::kChild, &Parent()->Handle(), width_,
                                        height_, backend::FrameStyle{}, this);
  // Moves and changes of visibility made before the window existed were kept in the fields only;
  // they reach it here.
  window->SetPosition(left_, top_);
  if (Visible()) window->Show();
  return window;
}

void TWinControl::DestroyHandle() {
  // The inner windows go before the one that holds them. The controls and their properties stay,
  // so Handle can make the windows again.
  for (TControl* c : controls_) {
    if (c->IsWindowed()) static_cast<TWinControl*>(c)->DestroyHandle();
  }
  handle_.reset();
}

backend::Window& TWinControl::Handle() {
  if (!handle_) {
    // Stored before the loop below, because each child asks its parent for Handle() while making
    // its own window; with handle_ still empty that would start all over again.
    handle_ = CreateNativeWindow();
    for (TControl* c : controls_) {
      if (c->IsWindowed()) static_cast<TWinControl*>(c)->Handle();
    }
    // The controls get their final sizes and fonts now, while the window system works on the
    // new window, so that its first painting need not wait for them.
    Font().Handle();
    for (TControl* c : controls_) {
      c->MeasureIfDue();
      c->Font().Handle();
    }
  }
  return *handle_;
}

void TWinControl::Invalidate() {
  // A windowed control marks its own whole client area, not a part of its parent.
  if (handle_) handle_->Invalidate({0, 0, ClientWidth(), ClientHeight()});
}

// The rectangle is in this window's client coordinates, as are the bounds of the controls on it.
void TWinControl::InvalidateRect(const TRect& r) {
  if (handle_) handle_->Invalidate({r.Left, r.Top, r.Width(), r.Height()});
}

bool TWinControl::InputEnabled() const {
  // One disabled ancestor is enough to shut out input, even where the control itself is enabled.
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Enabled()) return false;
  }
  return true;
}

void TWinControl::BoundsChanged(const TRect& oldBounds) {
  if (handle_) {
    // Only what changed goes to the window system: a bar that grows keeps its place.
    if (oldBounds.Left != left_ || oldBounds.Top != top_) handle_->SetPosition(left_, top_);
    // A bar that grows from 100 to 120 wide in the same place causes a SetClientSize and no
    // SetPosition.
    if (oldBounds.Width() != width_ || oldBounds.Height() != height_)
      handle_->SetClientSize(width_, height_);
    // The whole window is painted again in its new size, not only what the server exposes.
    Invalidate();
    // The parent cannot be seen where the window lies: where it still covers all it covered
    // before (a bar that grows), the parent has nothing to paint again.
    const TRect now = BoundsRect();
    // Old bounds from 10 to 110 lie within new ones from 10 to 130, so the parent is left alone.
    // Shrinking to 90 uncovers a strip, which the parent must paint. Empty old bounds hid nothing
    // and count as covered.
    const bool covered = oldBounds.Width() <= 0 || oldBounds.Height() <= 0 ||
                         (now.Left <= oldBounds.Left && now.Top <= oldBounds.Top &&
                          now.Right >= oldBounds.Right && now.Bottom >= oldBounds.Bottom);
    if (covered && Visible()) return;
  }
  TControl::BoundsChanged(oldBounds);
}

void TWinControl::VisibleChanged() {
  // Without a window there is nothing to do: CreateNativeWindow reads Visible() when it makes one.
  if (handle_) {
    if (Visible()) {
      handle_->Show();
    } else {
      handle_->Hide();
    }
  }
}

void TWinControl::PaintWindow(TCanvas& canvas) {
  canvas.FillRect(ClientRect(), Color());
}

TControl* TWinControl::ControlAt(int x, int y) const {
  // Searched from the end, because OnPaint draws the list from the start: where two controls
  // overlap, the later one is on top and gets the mouse. Windowed controls are passed over, as
  // their own windows take their input.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->IsWindowed() && c->Visible() && c->ContainsPoint(x - c->Left(), y - c->Top())) {
      return c;
    }
  }
  return nullptr;
}

void TWinControl::OnPaint(backend::Painter& painter, const backend::Rect& dirty) {
  Dispatch([&] {
    // From position and size to edges, the form in which the clips below are worked out.
    const TRect area{dirty.x, dirty.y, dirty.x + dirty.w, dirty.y + dirty.h};
    {
      // The block ends this canvas before the first control's canvas is made on the same painter.
      TCanvas canvas(painter, 0, 0, area);
      PaintWindow(canvas);
    }
    for (TControl* c : controls_) {
      if (c->IsWindowed() || !c->Visible()) continue;
      // The part of the dirty area that lies on the control, in the control's coordinates. With
      // the area from 50 to 90 and a control at Left 60, 20 wide, the clip runs from max(0, -10) =
      // 0 to min(20, 30) = 20.
      const TRect clip{std::max(0, area.Left - c->Left()), std::max(0, area.Top - c->Top()),
                       std::min(c->Width(), area.Right - c->Left()),
                       std::min(c->Height(), area.Bottom - c->Top())};
      // The dirty area misses this control, so it need not paint.
      if (clip.Width() <= 0 || clip.Height() <= 0) continue;
      TCanvas canvas(painter, c->Left(), c->Top(), clip);
      canvas.Font = c->Font();
      c->Paint(canvas);
    }
  });
}

void TWinControl::RouteMouse(int x, int y, TControl** target, int* lx, int* ly) const {
  // A captured control is chosen even when the pointer is elsewhere, so its coordinates may lie
  // outside it: at Left 60, a pointer at 40 gives -20. With no control there, the window itself is
  // the target.
  TControl* c = capture_ != nullptr ? capture_ : ControlAt(x, y);
  *target = c != nullptr ? c : const_cast<TWinControl*>(this);
  *lx = c != nullptr ? x - c->Left() : x;
  *ly = c != nullptr ? y - c->Top() : y;
}

// The left button captures: the control it pressed gets the moves and the release wherever the
// pointer goes. Other buttons go to the control under the pointer and capture nothing, so a
// release that never arrives (a window manager may keep one) cannot strand the capture.
void TWinControl::OnMouseDown(backend::MouseButton button, int x, int y) {
  Dispatch([&] {
    // A press ends the tool-tip even when the window takes no input.
    HintListener().Cancel();
    if (!InputEnabled()) return;
    TControl* under = ControlAt(x, y);
    TControl* target = under != nullptr ? under : this;
    // On the bare window `under` is null, which also clears a capture left from before.
    if (button == backend::MouseButton::kLeft) capture_ = under;
    // A disabled control swallows the press; it does not fall through to the window behind it.
    if (target->Enabled()) {
      target->MouseDown(ToMouseButton(button), x - (under ? under->Left() : 0),
                        y - (under ? under->Top() : 0));
    }
  });
}

void TWinControl::OnMouseUp(backend::MouseButton button, int x, int y) {
  Dispatch([&] {
    const bool left = button == backend::MouseButton::kLeft;
    TControl* captured = left ? capture_ : nullptr;
    // Released before the early return and before any handler runs, so neither a disabled window
    // nor a handler that starts other work leaves the mouse captured.
    if (left) capture_ = nullptr;
    if (!InputEnabled()) return;
    // After a left press this is the control that was pressed, wherever the pointer is now, so
    // that control can end its press.
    TControl* c = captured != nullptr ? captured : ControlAt(x, y);
    TControl* target = c != nullptr ? c : this;
    if (target->Enabled()) {
      target->MouseUp(ToMouseButton(button), x - (c ? c->Left() : 0), y - (c ? c->Top() : 0));
    }
  });
}

void TWinControl::OnMouseMove(int x, int y) {
  Dispatch([&] {
    TControl* target;
    int lx, ly;
    RouteMouse(x, y, &target, &lx, &ly);
    if (handle_)
      handle_->SetCursor(target->Cursor == crDrag ? backend::CursorShape::kDrag
                                                  : backend::CursorShape::kArrow);
    int ox = 0, oy = 0;
    // The listener gets the pointer relative to the same origin for all windows, not to this
    // window's corner. Null as the target tells it that nothing here may show a tip.
    if (handle_) handle_->ClientOrigin(&ox, &oy);
    // A disabled window shows no tool-tips.
    HintListener().MouseMove(InputEnabled() ? target : nullptr, ox + x, oy + y);
    if (InputEnabled()) target->MouseMove(lx, ly);
  });
}

void TWinControl::CancelMode() {
  TControl::CancelMode();
  capture_ = nullptr;
  // Every control on the window is told, not only the captured one; for one that is not pressed,
  // TControl::CancelMode returns at once.
  for (TControl* c : controls_) c->CancelMode();
}

void TWinControl::OnCancelMode() {
  Dispatch([&] { CancelMode(); });
}

void TWinControl::OnMouseLeave() {
  Dispatch([&] { HintListener().MouseLeave(this); });
}

// ---------------------------------------------------------------------------------------------
// TCustomForm

void TCustomForm::SetActiveControl(TControl* control) {
  // The control that loses the place and the one that gains it are both painted again, and either
  // may be null. Setting the same control again paints nothing.
  if (ActiveControl == control) return;
  if (ActiveControl != nullptr) ActiveControl->Invalidate();
  ActiveControl = control;
  if (ActiveControl != nullptr) ActiveControl->Invalidate();
}

}  // namespace vcl
