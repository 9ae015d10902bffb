// A window of the X11 back-end: what it does with its own events, and what it asks of the
// window manager and the server for itself (hints, frame, placement, stacking, activation).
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

// How long a manager has to give a window the focus it was asked for before we take it
// ourselves: managers that agree do so within milliseconds; this leaves room for a loaded machine.
constexpr int kFocusCheckMs = 300;

// A window the user can still reach: a piece of its title bar (its top strip without a frame)
// at least kGrip pixels wide, or as wide as the window, lies on a monitor, the title bar's whole
// height included. A corner of a few pixels is not enough to find and drag.
constexpr int kGrip = 32;

bool WithinReach(const Rect& outer, int titleHeight, const std::vector<Monitor>& monitors) {
  const Rect title{outer.x, outer.y, outer.w,
                   titleHeight > 0 ? titleHeight : std::min(outer.h, kGrip)};
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    const Rect on = Intersect(title, m.bounds);
    return on.w >= std::min(title.w, kGrip) && on.h >= title.h;
  });
}

bool WhollyOnOne(const Rect& outer, const std::vector<Monitor>& monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    const Rect on = Intersect(outer, m.bounds);
    return on.w == outer.w && on.h == outer.h;
  });
}

// How far apart two rectangles are (0 where they overlap), squared.
long long DistanceSquared(const Rect& a, const Rect& b) {
  const long long dx = std::max({0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
  const long long dy = std::max({0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
  return dx * dx + dy * dy;
}

const Monitor& Nearest(const Rect& outer, const std::vector<Monitor>& monitors) {
  return *std::min_element(
      monitors.begin(), monitors.end(), [&](const Monitor& a, const Monitor& b) {
        return DistanceSquared(outer, a.bounds) < DistanceSquared(outer, b.bounds);
      });
}

}  // namespace

std::unique_ptr<Window> X11Backend::CreateWindow(WindowKind kind, Window* parent,
                                                 const FrameStyle& style,
                                                 WindowListener* listener) {
  if (kind == WindowKind::kChild && !parent)
    throw EInvalidOperation("A child window needs a parent window");
  return std::make_unique<X11Window>(*this, kind, static_cast<X11Window*>(parent), style, listener);
}

X11Window::X11Window(X11Backend& backend, WindowKind kind, X11Window* parent,
                     const FrameStyle& style, WindowListener* listener)
    : b_(backend),
      kind_(kind),
      style_(style),
      listener_(listener),
      parent_(parent ? parent->win_ : 0) {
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
  win_ = XCreateWindow(dpy(), parentWindow, 0, 0, 1, 1, 0, b_.depth_, InputOutput, b_.visual_, mask,
                       &attributes);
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
  if (focusCheck_) b_.StopTimer(focusCheck_);
  b_.windows_.erase(win_);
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

  // A client that does not take WM_DELETE_WINDOW is killed when the user closes it.
  ::Atom protocols[] = {b_.atoms_[kWmDeleteWindow]};
  XSetWMProtocols(dpy(), win_, protocols, 1);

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

void X11Window::AssertAboveState() {
  // Another program may withdraw the window and map it again behind our back; the manager has
  // then dropped the state. Ask for it again on the mapped window (EWMH: 1 adds, source 1 is an
  // application). Asking for a state the window already has changes nothing.
  std::vector<long> state = b_.GetLongs(win_, b_.atoms_[kNetWmState], XA_ATOM);
  const long above = static_cast<long>(b_.atoms_[kNetWmStateAbove]);
  if (std::find(state.begin(), state.end(), above) != state.end()) return;
  if (!b_.WindowManagerPresent()) {
    SetAboveState();
    return;
  }
  AskManager(b_.atoms_[kNetWmState], {1, above, 0, 1});
}

void X11Window::UpdateSizeHints() {
  XSizeHints* hints = XAllocSizeHints();
  // North-west gravity makes a requested position the frame's top-left, not the client's.
  hints->flags = PWinGravity;
  hints->win_gravity = NorthWestGravity;
  if (positioned_) {
    hints->flags |= USPosition | PPosition;
    hints->x = x_;
    hints->y = y_;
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
  x_ = x;
  y_ = y;
  if (kind_ == WindowKind::kTopLevel) {
    positioned_ = true;
    origin_.reset();
    // A position check still due from the latest map would find the window where it was before
    // this move, which the manager has not made yet.
    if (mapChecks_ == kMapChecksAll) mapChecks_ = kMapChecksFrame;
    reportedLeft_ = x;
    reportedTop_ = y;
    UpdateSizeHints();
    ownRequest_ = NextRequest(dpy());
  }
  XMoveWindow(dpy(), win_, x, y);
}

void X11Window::SetClientSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  reportedWidth_ = width_;
  reportedHeight_ = height_;
  // X has no empty windows: a child of zero size is unmapped instead, and comes back when it
  // has a size again.
  bool empty = width_ == 0 || height_ == 0;
  ownRequest_ = NextRequest(dpy());
  XResizeWindow(dpy(), win_, std::max(1, width_), std::max(1, height_));
  if (kind_ == WindowKind::kTopLevel) UpdateSizeHints();
  // Mapped or unmapped only when it gains or loses its area: a bar that grows stays mapped.
  if (kind_ == WindowKind::kChild && empty == hasArea_) {
    hasArea_ = !empty;
    if (empty)
      XUnmapWindow(dpy(), win_);
    else if (shown_)
      XMapWindow(dpy(), win_);
  }
}

FrameExtents X11Window::GetFrameExtents() {
  if (kind_ != WindowKind::kTopLevel) return {};
  FrameExtents extents = QueryFrameExtents();
  if (!frameChecked_ && !mapped_) told_ = extents;
  return extents;
}

void X11Window::CheckFrame() {
  // Some managers (fluxbox) never answer _NET_REQUEST_FRAME_EXTENTS, or answer with other
  // extents than they then give the window: compare once, when the real ones are published.
  if (frameChecked_ || !told_ || !mapped_) return;
  std::optional<FrameExtents> real = b_.ReadFrameExtents(win_);
  if (!real) return;
  frame_ = real;
  frameChecked_ = true;
  const FrameExtents& t = *told_;
  if (real->left == t.left && real->right == t.right && real->top == t.top &&
      real->bottom == t.bottom)
    return;
  if (listener_) listener_->OnFrameChanged();
}

// EWMH _NET_REQUEST_FRAME_EXTENTS: the manager publishes the frame it would give the window as
// _NET_FRAME_EXTENTS before mapping it. Asked once the hints that decide the frame are set; with
// no manager nobody answers, which costs nothing.
void X11Window::RequestFrameExtents() {
  AskManager(b_.atoms_[kNetRequestFrameExtents], {});
  XFlush(dpy());
  extentsAsked_ = Clock::now();
}

FrameExtents X11Window::QueryFrameExtents() {
  if (auto extents = b_.ReadFrameExtents(win_)) return *extents;
  if (mapped_ || !extentsAsked_ || extentsAwaited_) return {};
  // No answer yet: wait for it briefly, once, if there is a manager to give one.
  extentsAwaited_ = true;
  if (!b_.WindowManagerPresent()) return {};
  XEvent answer;
  if (!WaitForPropertyChange(b_.atoms_[kNetFrameExtents],
                             *extentsAsked_ + std::chrono::milliseconds(200), &answer))
    return {};
  return b_.ReadFrameExtents(win_).value_or(FrameExtents{});
}

// Sends the window manager a request about this window (EWMH: a ClientMessage to the root).
void X11Window::AskManager(::Atom type, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win_;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  XSendEvent(dpy(), b_.root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Takes the PropertyNotify for `property` of this window out of the queue, waiting for it
// without using the processor until `deadline`. Other events stay queued, in order.
bool X11Window::WaitForPropertyChange(::Atom property, Clock::time_point deadline, XEvent* event) {
  struct Match {
    ::Window window;
    ::Atom property;
  } match{win_, property};
  auto matches = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* m = reinterpret_cast<Match*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == m->window &&
           e->xproperty.atom == m->property;
  };
  while (!XCheckIfEvent(dpy(), event, matches, reinterpret_cast<XPointer>(&match))) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy()), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  return true;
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
      *x += x_;
      *y += y_;
      return;
    }
    case WindowKind::kPopup:
      *x = x_;  // never moved by a manager
      *y = y_;
      return;
    case WindowKind::kTopLevel:
      break;
  }
  // Asked once after each event that says the window may have moved (ConfigureNotify,
  // ReparentNotify, our own moves), and kept: pointer events need it, and asking for each of
  // them would cost a round trip per motion and click.
  if (!origin_) {
    ::Window child;
    int ox = 0, oy = 0;
    if (!XTranslateCoordinates(dpy(), win_, b_.root_, 0, 0, &ox, &oy, &child)) ox = oy = 0;
    origin_.emplace(ox, oy);
  }
  *x = origin_->first;
  *y = origin_->second;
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
  shown_ = true;
  if (kind_ == WindowKind::kChild && !hasArea_) return;
  if (kind_ == WindowKind::kTopLevel && positioned_) KeepWithinReach();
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
  shown_ = false;
  // A managed window is withdrawn (ICCCM), so the manager forgets it instead of iconifying it.
  if (kind_ == WindowKind::kTopLevel)
    XWithdrawWindow(dpy(), win_, b_.screen_);
  else
    XUnmapWindow(dpy(), win_);
}

Time X11Window::ServerTime() {
  // The time of the request itself, not of the last input we saw: a manager that has changed
  // anything about the window since (xfwm4, after its hints changed) refuses an older one. A
  // zero-length append to a property of our own has the server stamp the time (ICCCM 2.1).
  if (!b_.timeAtom_) b_.timeAtom_ = XInternAtom(dpy(), "_VCL_SERVER_TIME", False);
  XChangeProperty(dpy(), win_, b_.timeAtom_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(dpy());
  XEvent stamp;
  if (!WaitForPropertyChange(b_.timeAtom_, Clock::now() + std::chrono::milliseconds(200), &stamp))
    return b_.lastEventTime_;
  return stamp.xproperty.time;
}

void X11Window::Activate() {
  if (kind_ != WindowKind::kTopLevel) return;
  // Shown but not mapped is minimised (or not yet mapped, where mapping again is harmless):
  // mapping an iconic window asks the manager to restore it (ICCCM 4.1.4).
  if (shown_ && !mapped_ && !destroyed_) XMapWindow(dpy(), win_);
  if (b_.WindowManagerPresent()) {
    // EWMH: a manager decides about focus itself; source 1 says an application asks.
    AskManager(b_.atoms_[kNetActiveWindow], {1, static_cast<long>(ServerTime())});
    XRaiseWindow(dpy(), win_);
    // A manager may refuse the request (herbstluftwm's focus-stealing prevention does, for a
    // program's own box after its other window was activated): see FocusIfRefused.
    if (focusCheck_) b_.StopTimer(focusCheck_);
    focusCheck_ = b_.StartTimer(kFocusCheckMs, [this] {
      focusCheck_ = 0;
      FocusIfRefused();
    });
  } else {
    // Nobody else keeps the stay-on-top windows in front: raise them again over this one.
    XRaiseWindow(dpy(), win_);
    for (const auto& [id, window] : b_.windows_) {
      if (window != this && window->kind_ == WindowKind::kTopLevel && window->style_.stayOnTop &&
          window->mapped_)
        XRaiseWindow(dpy(), id);
    }
    XSetInputFocus(dpy(), win_, RevertToParent, CurrentTime);
  }
  XFlush(dpy());
}

// When the activation asked of the manager has not given this window the focus, the keys would
// go on to a window that cannot take them (the ruler disabled under its box): the focus is set
// here directly. Only while the focus is still with one of our windows, or with none: a window
// of another program that the user chose meanwhile keeps it.
void X11Window::FocusIfRefused() {
  if (!shown_ || !mapped_ || destroyed_) return;
  ::Window focus;
  int revert;
  XGetInputFocus(dpy(), &focus, &revert);
  if (focus == win_) return;
  const bool ours =
      focus == None || focus == PointerRoot || focus == b_.root_ || b_.windows_.count(focus) > 0;
  if (!ours) return;
  XSetInputFocus(dpy(), win_, RevertToParent, ServerTime());
  XFlush(dpy());
}

void X11Window::CheckMoved() {
  // The outer frame's position follows from the client's and the frame extents; the coordinates
  // in a real ConfigureNotify are relative to the manager's frame window, so they do not tell.
  // A window straight on the root has no frame, whatever an old _NET_FRAME_EXTENTS says, but it
  // may have an X border of the manager's: its outer corner is the border's. In a frame whose
  // size the manager has not published yet, the position would come out wrong; the
  // PropertyNotify that publishes it brings us back here.
  FrameExtents frame;
  if (reframed_) {
    std::optional<FrameExtents> published = b_.ReadFrameExtents(win_);
    if (!published) return;
    frame = *published;
    frame_ = published;
  }
  int x, y;
  origin_.reset();  // the server's word, not an answer from before the change being checked
  ClientOrigin(&x, &y);
  int left = x - border_ - frame.left, top = y - border_ - frame.top;
  if (left == reportedLeft_ && top == reportedTop_) return;
  reportedLeft_ = left;
  reportedTop_ = top;
  if (listener_) listener_->OnMove(left, top);
}

// Moves the window on our own account, not the listener's: the move is reported from the loop
// once the server (and the manager) have made it, as any other move is.
void X11Window::MoveTo(int x, int y) {
  const int reportedLeft = reportedLeft_, reportedTop = reportedTop_;
  SetPosition(x, y);
  reportedLeft_ = reportedLeft;
  reportedTop_ = reportedTop;
}

// The outer rectangle of the window with its frame's top-left at (left, top): the frame as the
// manager last published it (or said it would be), and the X border.
Rect X11Window::OuterRect(int left, int top) const {
  const FrameExtents f = frame_ ? *frame_ : told_.value_or(FrameExtents{});
  return Rect{left, top, width_ + 2 * border_ + f.left + f.right,
              height_ + 2 * border_ + f.top + f.bottom};
}

// Shown again where the user left it, unless no monitor shows it any more (the screen shrank
// since): then it comes onto the nearest one, or the user could never reach it again.
void X11Window::KeepWithinReach() {
  const Rect outer = OuterRect(x_, y_);
  const int titleHeight = frame_ ? frame_->top : told_ ? told_->top : 0;
  if (!WithinReach(outer, titleHeight, b_.Monitors())) MoveOntoNearestMonitor(outer);
}

// Moves the window as little as it takes to lie wholly on the nearest monitor's work area; one
// larger than the area keeps its top-left corner (and so its title bar) on it.
void X11Window::MoveOntoNearestMonitor(const Rect& outer) {
  const Rect area = b_.WorkArea(Nearest(outer, b_.Monitors()).bounds);
  const int left = std::max(area.x, std::min(outer.x, area.x + area.w - outer.w));
  const int top = std::max(area.y, std::min(outer.y, area.y + area.h - outer.h));
  if (left != outer.x || top != outer.y) MoveTo(left, top);
}

// The screen or its monitors changed under a shown window. One that lay wholly on a monitor
// before and does not now goes wholly onto the nearest monitor, as windows of a monitor that
// goes away do on Windows; one the user had left partly off stays there, unless no monitor
// shows it at all any more. The user's own moves are not undone.
void X11Window::FollowScreenChange(const std::vector<Monitor>& before) {
  if (kind_ != WindowKind::kTopLevel || !mapped_ || !shown_ || reportedLeft_ == INT_MIN) return;
  const Rect outer = OuterRect(reportedLeft_, reportedTop_);
  const std::vector<Monitor>& now = b_.Monitors();
  const int titleHeight = frame_ ? frame_->top : 0;
  if ((WhollyOnOne(outer, before) && !WhollyOnOne(outer, now)) ||
      !WithinReach(outer, titleHeight, now))
    MoveOntoNearestMonitor(outer);
}

// Once a top-level window is mapped: the stay-on-top state kept, the position and the frame it
// really got.
void X11Window::RunMapChecks() {
  const MapChecks checks = mapChecks_;
  mapChecks_ = kMapChecksNone;
  if (checks == kMapChecksNone || !mapped_) return;
  if (style_.stayOnTop) AssertAboveState();
  if (checks == kMapChecksAll) CheckMoved();
  CheckFrame();
}

void X11Window::HandleEvent(XEvent& event) {
  // An event the server sent before it saw our latest move or resize tells an outdated
  // geometry; acting on it would report a position or size that is already being replaced.
  const bool outdated = event.xany.serial < ownRequest_;
  // Structure events keep our own state right even for a window without a listener.
  switch (event.type) {
    case MapNotify:
      mapped_ = true;
      // What the manager did with the window is asked after the window is painted (each
      // question is a round trip): see RunMapChecks.
      if (kind_ == WindowKind::kTopLevel) mapChecks_ = outdated ? kMapChecksFrame : kMapChecksAll;
      return;
    case UnmapNotify:
      mapped_ = false;
      mapChecks_ = kMapChecksNone;
      // Hidden or minimised: a press in progress can no longer be finished by the user.
      if (listener_) listener_->OnCancelMode();
      return;
    case DestroyNotify:
      // Only another program destroys our windows while we still know them (we forget a
      // window before destroying it). A top-level window gone is as good as closed; its
      // children went with it and are no concern of their own.
      if (kind_ == WindowKind::kTopLevel && !destroyed_) {
        destroyed_ = true;
        mapped_ = shown_ = false;
        mapChecks_ = kMapChecksNone;
        if (listener_) listener_->OnDestroyed();
      }
      return;
    case ReparentNotify:
      reframed_ = event.xreparent.parent != b_.root_;
      origin_.reset();
      return;
    case PropertyNotify:
      if (event.xproperty.atom == b_.atoms_[kNetFrameExtents] && mapped_) {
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
      border_ = event.xconfigure.border_width;
      if (kind_ == WindowKind::kTopLevel) origin_.reset();
      if (event.xconfigure.send_event) {
        if (kind_ == WindowKind::kTopLevel && mapped_) CheckMoved();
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
      if (mapped_) CheckMoved();
      return;
    case Expose:
      Exposed(event.xexpose);
      return;
  }
  if (!listener_) return;
  switch (event.type) {
    case ButtonPress:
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
