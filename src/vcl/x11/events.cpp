// What a window of the X11 back-end makes of the server's events: the structure events that
// keep its own state (map state, placement, size) right, and the input it hands its listener.
#include "vcl/x11/x11.h"

namespace vcl::backend::x11 {
namespace {

std::optional<MouseButton> ToMouseButton(unsigned button) {
  switch (button) {
    case Button1:
      return MouseButton::kLeft;
    case Button2:
      return MouseButton::kMiddle;
    case Button3:
      return MouseButton::kRight;
    default:
      return std::nullopt;  // 4 to 7 are the wheel, the rest extra buttons
  }
}

Key ToKey(XKeyEvent& event) {
  switch (XLookupKeysym(&event, 0)) {
    case XK_Return:
    case XK_KP_Enter:
      return Key::kEnter;
    case XK_space:
      return Key::kSpace;
    case XK_Escape:
      return Key::kEscape;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return Key::kTab;
    default:
      return Key::kOther;
  }
}

}  // namespace

void X11Window::CheckMoved() {
  // The outer frame's position follows from the client's and the frame extents; the coordinates
  // in a real ConfigureNotify are relative to the manager's frame window, so they do not tell.
  // In a frame whose size the manager has not published yet, the position would come out wrong;
  // the PropertyNotify that publishes it brings us back here.
  if (placement_.Reframed()) {
    std::optional<FrameExtents> published = b_.ReadFrameExtents(win_);
    if (!published) return;
    placement_.Published(*published);
  }
  int x, y;
  placement_.ForgetOrigin();  // the server's word, not an answer from before the change
  ClientOrigin(&x, &y);
  if (const std::optional<Point> moved = placement_.Arrived(x, y); moved && listener_)
    listener_->OnMove(moved->x, moved->y);
}

// A press made before the window (or the top-level window it lies in) was enabled again, and
// handed to us only now. A manager that takes the first press on a window through a grab of its
// own (openbox as Debian configures it) freezes the pointer until it hands the press on, while
// the keyboard goes on: a click on the ruler disabled under its box, then Return on the box,
// came to us as the key first, which closed the box and enabled the ruler, then the press.
// The server's times keep the user's order (they wrap after 49 days: compared as a difference).
bool X11Window::PressedWhileDisabled(Time pressed) const {
  const X11Window* w = this;
  while (w->kind_ == WindowKind::kChild) {
    auto parent = b_.windows_.find(w->parent_);
    if (parent == b_.windows_.end()) return false;
    w = parent->second;
  }
  if (w->enabledAt_ == CurrentTime || pressed == CurrentTime) return false;
  // One made in the same millisecond as the input that enabled the window was made before the
  // user could see the window enabled.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(pressed - w->enabledAt_)) <= 0;
}

void X11Window::HandleEvent(XEvent& event) {
  // An event the server sent before it saw our latest move or resize tells an outdated
  // geometry; acting on it would report a position or size that is already being replaced.
  const bool outdated = placement_.Outdated(event.xany.serial);
  // Structure events keep our own state right even for a window without a listener.
  switch (event.type) {
    case MapNotify:
      // What the manager did with the window is asked after the window is painted (each
      // question is a round trip): see RunMapChecks.
      if (map_.On(MapEvent::kMapNotify) && kind_ == WindowKind::kTopLevel)
        placement_.Mapped(outdated);
      return;
    case UnmapNotify:
      map_.On(MapEvent::kUnmapNotify);
      placement_.Unmapped();
      // Hidden or minimised: a press in progress can no longer be finished by the user.
      if (listener_) listener_->OnCancelMode();
      return;
    case DestroyNotify:
      // Only another program destroys our windows while we still know them (we forget a
      // window before destroying it). A top-level window gone is as good as closed; its
      // children went with it and are no concern of their own.
      if (kind_ == WindowKind::kTopLevel && map_.On(MapEvent::kDestroyNotify)) {
        placement_.Unmapped();
        if (listener_) listener_->OnDestroyed();
      }
      return;
    case ReparentNotify:
      placement_.Reparented(event.xreparent.parent != b_.root_);
      return;
    case PropertyNotify:
      if (event.xproperty.atom == b_.atoms_[kNetFrameExtents]) placement_.FrameAnswered();
      if (event.xproperty.atom == b_.atoms_[kNetFrameExtents] && map_.Mapped()) {
        if (!outdated) CheckMoved();
        CheckFrame();
      }
      return;
    case ConfigureNotify:
      if (outdated) return;
      // A manager's own ConfigureNotify (ICCCM) tells where the window is; its size was taken
      // whenever the manager wrote it, perhaps before our latest resize. The server's tell sizes.
      // Either kind tells the X border a manager may give the window (bspwm does), and that the
      // window may have moved: where to, the server is asked when it is next needed. A manager's
      // event may have been written before the manager saw our latest move, so its coordinates
      // could take the window back for a moment.
      placement_.Configured(event.xconfigure.border_width);
      if (event.xconfigure.send_event) {
        if (kind_ == WindowKind::kTopLevel && map_.Mapped()) CheckMoved();
        return;
      }
      width_ = event.xconfigure.width;
      height_ = event.xconfigure.height;
      if (kind_ != WindowKind::kTopLevel) return;
      if (listener_ && (width_ != reportedWidth_ || height_ != reportedHeight_)) {
        reportedWidth_ = width_;
        reportedHeight_ = height_;
        listener_->OnResize(width_, height_);
      }
      // Before the first map the window is not framed yet: its position means nothing.
      if (map_.Mapped()) CheckMoved();
      return;
    case Expose:
      Exposed(event.xexpose);
      return;
  }
  if (!listener_) return;
  switch (event.type) {
    case ButtonPress:
      // Its release then finds no press to end, and clicks nothing.
      if (PressedWhileDisabled(event.xbutton.time)) break;
      if (auto button = ToMouseButton(event.xbutton.button))
        listener_->OnMouseDown(*button, event.xbutton.x, event.xbutton.y);
      break;
    case ButtonRelease:
      // X's implicit grab sends the release to the pressed window, with coordinates relative to
      // it even when the pointer is outside: exactly what the listener expects.
      if (auto button = ToMouseButton(event.xbutton.button))
        listener_->OnMouseUp(*button, event.xbutton.x, event.xbutton.y);
      break;
    case MotionNotify:
      listener_->OnMouseMove(event.xmotion.x, event.xmotion.y);
      break;
    case LeaveNotify:
      // A grab starting (the window manager's click-to-focus, say) does not move the pointer.
      if (event.xcrossing.mode != NotifyGrab) listener_->OnMouseLeave();
      break;
    case KeyPress:
      listener_->OnKeyDown(ToKey(event.xkey));
      break;
    case KeyRelease:
      listener_->OnKeyUp(ToKey(event.xkey));
      break;
    case FocusIn:
    case FocusOut: {
      // Focus moving to or from the pointer's window, or grabs by the window manager's key
      // bindings, do not (de)activate the window.
      const XFocusChangeEvent& focus = event.xfocus;
      if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab) break;
      if (focus.detail == NotifyPointer || focus.detail == NotifyInferior) break;
      bool active = event.type == FocusIn;
      if (!active) listener_->OnCancelMode();
      if (active != active_) {
        active_ = active;
        listener_->OnActivate(active);
      }
      break;
    }
    case ClientMessage:
      if (event.xclient.message_type == b_.atoms_[kWmProtocols] &&
          static_cast<::Atom>(event.xclient.data.l[0]) == b_.atoms_[kWmDeleteWindow])
        listener_->OnCloseRequest();
      break;
  }
}

}  // namespace vcl::backend::x11
