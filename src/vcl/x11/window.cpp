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

}  // namespace

std::unique_ptr<Window> X11Backend::CreateWindow(WindowKind kind, Window* parent, int width,
                                                 int height, const FrameStyle& style,
                                                 WindowListener* listener) {
  if (kind == WindowKind::kChild && !parent)
    throw EInvalidOperation("A child window needs a parent window");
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
  if (b_.focusCheck_ && b_.focusChecked_ == win_) {
    b_.StopTimer(b_.focusCheck_);
    b_.focusCheck_ = 0;
  }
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
    else if (shown_)
      XMapWindow(dpy(), win_);
  }
}

FrameExtents X11Window::GetFrameExtents() {
  if (kind_ != WindowKind::kTopLevel) return {};
  FrameExtents extents = QueryFrameExtents();
  placement_.Told(extents, mapped_);
  return extents;
}

void X11Window::CheckFrame() {
  // Some managers (fluxbox) never answer _NET_REQUEST_FRAME_EXTENTS, or answer with other
  // extents than they then give the window: compare once, when the real ones are published.
  if (!placement_.FrameCheckDue() || !mapped_) return;
  std::optional<FrameExtents> real = b_.ReadFrameExtents(win_);
  if (real && placement_.FrameChecked(*real) && listener_) listener_->OnFrameChanged();
}

// EWMH _NET_REQUEST_FRAME_EXTENTS: the manager publishes the frame it would give the window as
// _NET_FRAME_EXTENTS before mapping it. Asked once the hints that decide the frame are set; with
// no manager nobody answers, which costs nothing.
void X11Window::RequestFrameExtents() {
  AskManager(b_.atoms_[kNetRequestFrameExtents], {});
  b_.ContinueManagerCheck();  // whether there is a manager to answer, asked with it
  XFlush(dpy());
  placement_.FrameAsked(Clock::now());
}

FrameExtents X11Window::QueryFrameExtents() {
  // Before the first map only the manager's answer writes the property, and its PropertyNotify
  // says when: until then there is nothing to read, so the answer is awaited (briefly, once, if
  // there is a manager to give one) rather than asked for first.
  if (const std::optional<Clock::time_point> asked = placement_.AwaitFrameAnswer(mapped_)) {
    XEvent answer;
    if (!b_.WindowManagerPresent() ||
        !WaitForPropertyChange(b_.atoms_[kNetFrameExtents], *asked + std::chrono::milliseconds(200),
                               &answer))
      return {};
  }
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
  shown_ = true;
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
  XChangeProperty(dpy(), win_, b_.atoms_[kVclServerTime], XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(dpy());
  XEvent stamp;
  if (!WaitForPropertyChange(b_.atoms_[kVclServerTime],
                             Clock::now() + std::chrono::milliseconds(200), &stamp))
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
    // program's own box after its other window was activated): see FocusIfRefused. Only the
    // latest activation is checked: an earlier window's check, still pending, would take the
    // focus back from this one once the manager had given it (a box opened right after its
    // owner was activated again would lose the keys typed into it).
    if (b_.focusCheck_) b_.StopTimer(b_.focusCheck_);
    b_.focusChecked_ = win_;
    b_.focusCheck_ = b_.StartTimer(kFocusCheckMs, [this] {
      b_.focusCheck_ = 0;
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
  if (kind_ != WindowKind::kTopLevel || !mapped_ || !shown_) return;
  const std::optional<Point> reported = placement_.Reported();
  if (!reported) return;
  const Rect outer = OuterRect(*reported);
  if (LostItsPlace(outer, placement_.TitleHeight(), before, b_.Monitors()))
    MoveOntoNearestMonitor(outer);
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

// Once a top-level window is mapped: the stay-on-top state kept, the position and the frame it
// really got.
void X11Window::RunMapChecks() {
  const Placement::Checks checks = placement_.TakeChecks();
  if (checks == Placement::Checks::kNone || !mapped_) return;
  if (style_.stayOnTop) AssertAboveState();
  if (checks == Placement::Checks::kAll) CheckMoved();
  CheckFrame();
}

void X11Window::HandleEvent(XEvent& event) {
  // An event the server sent before it saw our latest move or resize tells an outdated
  // geometry; acting on it would report a position or size that is already being replaced.
  const bool outdated = placement_.Outdated(event.xany.serial);
  // Structure events keep our own state right even for a window without a listener.
  switch (event.type) {
    case MapNotify:
      mapped_ = true;
      // What the manager did with the window is asked after the window is painted (each
      // question is a round trip): see RunMapChecks.
      if (kind_ == WindowKind::kTopLevel) placement_.Mapped(outdated);
      return;
    case UnmapNotify:
      mapped_ = false;
      placement_.Unmapped();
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
        placement_.Unmapped();
        if (listener_) listener_->OnDestroyed();
      }
      return;
    case ReparentNotify:
      placement_.Reparented(event.xreparent.parent != b_.root_);
      return;
    case PropertyNotify:
      if (event.xproperty.atom == b_.atoms_[kNetFrameExtents]) placement_.FrameAnswered();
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
      placement_.Configured(event.xconfigure.border_width);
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
