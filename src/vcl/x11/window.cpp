// A window of the X11 back-end: its making and unmaking, its hints, size, showing and hiding,
// and where it goes (moves of its own, onto a monitor it can be reached on). What it makes of
// the server's events is in events.cpp, what it asks of the manager and waits for in wm.cpp.
#include "vcl/x11/x11.h"

namespace vcl::backend::x11 {

std::unique_ptr<Window> X11Backend::MakeWindow(WindowKind kind, Window* parent, int width,
                                               int height, const FrameStyle& style,
                                               WindowListener* listener) {
  return std::make_unique<X11Window>(*this, kind, static_cast<X11Window*>(parent), width, height,
                                     style, listener);
}

X11Window::X11Window(X11Backend& backend, WindowKind kind, X11Window* parent, int width, int height,
                     const FrameStyle& style, WindowListener* listener)
    : b_(backend),
      kind_(kind),
      style_(style),
      listener_(listener),
      parent_(parent ? parent->win_ : 0),
      width_(std::max(0, width)),
      height_(std::max(0, height)),
      hasArea_(width_ > 0 && height_ > 0),
      reportedWidth_(width_),
      reportedHeight_(height_) {
  XSetWindowAttributes attributes{};
  // No background: X must not clear exposed areas, we paint every damaged pixel ourselves, so
  // nothing flickers.
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.colormap = b_.colormap_;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | LeaveWindowMask;
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask;
  ::Window parentWindow = b_.root_;
  switch (kind) {
    case WindowKind::kTopLevel:
      // Keys and focus belong to the top-level window; children never take the focus.
      attributes.event_mask |= KeyPressMask | KeyReleaseMask | FocusChangeMask | PropertyChangeMask;
      break;
    case WindowKind::kChild:
      parentWindow = parent->win_;
      break;
    case WindowKind::kPopup:
      attributes.override_redirect = True;  // no frame, no focus, not stacked by the manager
      attributes.save_under = True;
      mask |= CWOverrideRedirect | CWSaveUnder;
      break;
  }
  // Made at its size: a top-level window's later resizes go through the manager (see CreateWindow).
  win_ = XCreateWindow(dpy(), parentWindow, 0, 0, std::max(1, width_), std::max(1, height_), 0,
                       b_.depth_, InputOutput, b_.visual_, mask, &attributes);
  if (!win_) throw EOutOfResources("Cannot create a window");
  b_.windows_[win_] = this;

  if (kind == WindowKind::kTopLevel) InitTopLevel();
  if (kind == WindowKind::kPopup) {
    ::Atom type = b_.atoms_[kNetWmWindowTypeTooltip];
    XChangeProperty(dpy(), win_, b_.atoms_[kNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
}

X11Window::~X11Window() {
  b_.Forget(win_);
  if (draw_) XftDrawDestroy(draw_);
  if (pixmap_) XFreePixmap(dpy(), pixmap_);
  // A child whose parent went first is already gone; the BadWindow is ignored.
  XDestroyWindow(dpy(), win_);
}

void X11Window::InitTopLevel() {
  b_.SetIdentity(win_);

  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint | WindowGroupHint;
  hints->input = True;
  hints->initial_state = NormalState;
  hints->window_group = b_.leader_;
  XSetWMHints(dpy(), win_, hints);
  XFree(hints);

  // A client that does not take WM_DELETE_WINDOW is killed when the user closes it. Written as
  // XSetWMProtocols would, with our own atom: it would ask the server for WM_PROTOCOLS again.
  ::Atom protocols[] = {b_.atoms_[kWmDeleteWindow]};
  XChangeProperty(dpy(), win_, b_.atoms_[kWmProtocols], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(protocols), 1);

  UpdateMotifHints();
  if (style_.stayOnTop) SetAboveState();
  // Every top-level window is an ordinary window of the application's group, transient for
  // none. Window managers disagree about anything more: metacity, mutter and xfwm4 lift a dialog
  // (or a window transient for the group's leader) above the group's stay-on-top windows, while
  // kwin and icewm lift a normal window transient for the leader above them. Only this way does
  // a stay-on-top window stay in front of the program's other windows under all of them.
  ::Atom type = b_.atoms_[kNetWmWindowTypeNormal];
  XChangeProperty(dpy(), win_, b_.atoms_[kNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  UpdateSizeHints();
  RequestFrameExtents();
}

void X11Window::UpdateMotifHints() {
  long functions = kMwmFuncMove, decorations = kMwmDecorBorder | kMwmDecorTitle;
  if (style_.sizeable) {
    functions |= kMwmFuncResize;
    decorations |= kMwmDecorResizeH;
  }
  if (style_.systemMenu) decorations |= kMwmDecorMenu;
  if (style_.minimizeButton) {
    functions |= kMwmFuncMinimize;
    decorations |= kMwmDecorMinimize;
  }
  if (style_.maximizeButton) {
    functions |= kMwmFuncMaximize;
    decorations |= kMwmDecorMaximize;
  }
  if (style_.closeButton) functions |= kMwmFuncClose;
  // A disabled window offers the user no frame functions at all. The decorations stay as they
  // are, so that the frame keeps its size and the window does not move.
  if (!enabled_) functions = 0;
  long motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
  XChangeProperty(dpy(), win_, b_.atoms_[kMotifWmHints], b_.atoms_[kMotifWmHints], 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
}

void X11Window::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) enabledAt_ = b_.lastEventTime_;
  // Window managers read the hints again when they change on a managed window.
  if (kind_ == WindowKind::kTopLevel) {
    UpdateMotifHints();
    if (style_.sizeable) UpdateSizeHints();
  }
}

void X11Window::SetAboveState() {
  // Read by the window manager when it maps the window; a withdrawn window loses its state
  // (EWMH), so this is set again before every map.
  ::Atom above = b_.atoms_[kNetWmStateAbove];
  XChangeProperty(dpy(), win_, b_.atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);
}

void X11Window::UpdateSizeHints() {
  XSizeHints* hints = XAllocSizeHints();
  // North-west gravity makes a requested position the frame's top-left, not the client's.
  hints->flags = PWinGravity;
  hints->win_gravity = NorthWestGravity;
  if (placement_.Positioned()) {
    hints->flags |= USPosition | PPosition;
    hints->x = placement_.Asked().x;
    hints->y = placement_.Asked().y;
  }
  // A disabled window keeps its size too: managers that ignore a change of the Motif functions
  // (metacity, mutter, kwin) still read this.
  if ((!style_.sizeable || !enabled_) && width_ > 0 && height_ > 0) {
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width_;
    hints->min_height = hints->max_height = height_;
  }
  XSetWMNormalHints(dpy(), win_, hints);
  XFree(hints);
}

void X11Window::SetPosition(int x, int y) {
  MoveTo(x, y);
  if (kind_ == WindowKind::kTopLevel) placement_.Known(x, y);
}

void X11Window::SetClientSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  reportedWidth_ = width_;
  reportedHeight_ = height_;
  // X has no empty windows: a child of zero size is unmapped instead, and comes back when it
  // has a size again.
  bool empty = width_ == 0 || height_ == 0;
  placement_.RequestSent(NextRequest(dpy()));
  XResizeWindow(dpy(), win_, std::max(1, width_), std::max(1, height_));
  if (kind_ == WindowKind::kTopLevel) UpdateSizeHints();
  // Mapped or unmapped only when it gains or loses its area: a bar that grows stays mapped.
  if (kind_ == WindowKind::kChild && empty == hasArea_) {
    hasArea_ = !empty;
    if (empty)
      XUnmapWindow(dpy(), win_);
    else if (map_.Shown())
      XMapWindow(dpy(), win_);
  }
}

void X11Window::ClientOrigin(int* x, int* y) {
  switch (kind_) {
    case WindowKind::kChild: {
      // Only we move our children.
      auto parent = b_.windows_.find(parent_);
      if (parent != b_.windows_.end())
        parent->second->ClientOrigin(x, y);
      else
        *x = *y = 0;
      *x += placement_.Asked().x;
      *y += placement_.Asked().y;
      return;
    }
    case WindowKind::kPopup:
      *x = placement_.Asked().x;  // never moved by a manager
      *y = placement_.Asked().y;
      return;
    case WindowKind::kTopLevel:
      break;
  }
  // Asked once after each event that says the window may have moved (ConfigureNotify,
  // ReparentNotify, our own moves), and kept: pointer events need it, and asking for each of
  // them would cost a round trip per motion and click.
  if (!placement_.Origin()) {
    ::Window child;
    int ox = 0, oy = 0;
    if (!XTranslateCoordinates(dpy(), win_, b_.root_, 0, 0, &ox, &oy, &child)) ox = oy = 0;
    placement_.RememberOrigin(ox, oy);
  }
  *x = placement_.Origin()->x;
  *y = placement_.Origin()->y;
}

void X11Window::SetCaption(const std::string& utf8) {
  if (kind_ == WindowKind::kTopLevel) b_.SetText(win_, XA_WM_NAME, b_.atoms_[kNetWmName], utf8);
}

void X11Window::SetIcon(const Image& icon) {
  if (kind_ != WindowKind::kTopLevel || icon.width <= 0) return;
  std::vector<long> data = NetWmIconData(icon);
  XChangeProperty(dpy(), win_, b_.atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Window::Show() {
  // A window another program destroyed cannot come back.
  if (!map_.On(MapEvent::kShow)) return;
  if (kind_ == WindowKind::kChild && !hasArea_) return;
  if (kind_ == WindowKind::kTopLevel && placement_.Positioned()) KeepWithinReach();
  if (kind_ == WindowKind::kTopLevel && style_.stayOnTop) SetAboveState();
  // Window managers install the colour map of the window in front; without one, a map of our
  // own is ours to install (all our windows share it).
  if (kind_ == WindowKind::kTopLevel && b_.ownColormap_ && !b_.WindowManagerPresent())
    XInstallColormap(dpy(), b_.colormap_);
  if (kind_ == WindowKind::kPopup)
    XMapRaised(dpy(), win_);
  else
    XMapWindow(dpy(), win_);
}

void X11Window::Hide() {
  if (!map_.On(MapEvent::kHide)) return;
  // A managed window is withdrawn (ICCCM), so the manager forgets it instead of iconifying it.
  if (kind_ == WindowKind::kTopLevel)
    XWithdrawWindow(dpy(), win_, b_.screen_);
  else
    XUnmapWindow(dpy(), win_);
}

// Moves the window without telling the listener: the move is reported from the loop once the
// server (and the manager) have made it, as any other move is, unless the listener asked for it
// itself (SetPosition).
void X11Window::MoveTo(int x, int y) {
  placement_.MoveAsked(x, y);
  if (kind_ == WindowKind::kTopLevel) {
    UpdateSizeHints();
    placement_.RequestSent(NextRequest(dpy()));
  }
  XMoveWindow(dpy(), win_, x, y);
}

// Shown again where the user left it, unless no monitor shows it any more (the screen shrank
// since): then it comes onto the nearest one, or the user could never reach it again.
void X11Window::KeepWithinReach() {
  const Rect outer = OuterRect(placement_.Asked());
  if (!WithinReach(outer, placement_.TitleHeight(), b_.Monitors())) MoveOntoNearestMonitor(outer);
}

// Onto the nearest monitor's work area (see OntoArea).
void X11Window::MoveOntoNearestMonitor(const Rect& outer) {
  const Point onto = OntoArea(outer, b_.WorkArea(Nearest(outer, b_.Monitors()).bounds));
  if (onto.x != outer.x || onto.y != outer.y) MoveTo(onto.x, onto.y);
}

// The screen or its monitors changed under a shown window: it comes onto the nearest monitor
// where it lost its place (see LostItsPlace). The user's own moves are not undone.
void X11Window::FollowScreenChange(const std::vector<Monitor>& before) {
  if (kind_ != WindowKind::kTopLevel || !map_.Visible()) return;
  const std::optional<Point> reported = placement_.Reported();
  if (!reported) return;
  const Rect outer = OuterRect(*reported);
  if (LostItsPlace(outer, placement_.TitleHeight(), before, b_.Monitors()))
    MoveOntoNearestMonitor(outer);
}

}  // namespace vcl::backend::x11
