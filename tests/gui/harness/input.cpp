// The GUI test harness: acting on the programs under test, as the user through XTest input and
// as a pager through requests to the window manager.
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "internal.h"

namespace gui {

using detail::Seconds;

// ---------------------------------------------------------------------------------------------
// Input.

void MovePointer(Display& d, Point p) {
  XTestFakeMotionEvent(d.raw(), DefaultScreen(d.raw()), p.x, p.y, CurrentTime);
  d.Sync();
}

CursorSeen CurrentCursor(Display& d) {
  XFixesCursorImage* image = XFixesGetCursorImage(d.raw());
  if (image == nullptr) return {};
  CursorSeen seen{image->cursor_serial, image->xhot, image->yhot};
  XFree(image);
  return seen;
}

void PressButton(Display& d, int button) {
  XTestFakeButtonEvent(d.raw(), unsigned(button), True, CurrentTime);
  d.Sync();
}

void ReleaseButton(Display& d, int button) {
  XTestFakeButtonEvent(d.raw(), unsigned(button), False, CurrentTime);
  d.Sync();
}

namespace {

// Whether some client has the pointer grabbed. Probes with a momentary grab of our own, which
// sends the window under the pointer a pair of grab/ungrab crossing events.
bool PointerGrabbed(Display& d) {
  int result =
      XGrabPointer(d.raw(), d.root(), False, 0, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(d.raw(), CurrentTime);
  d.Sync();
  return result != GrabSuccess;
}

}  // namespace

Outcome WaitForPointerFree(Display& d, const Deadline& deadline) {
  return WaitFor(
      "the pointer to be free of grabs", [&] { return !PointerGrabbed(d); }, deadline,
      std::chrono::milliseconds(2));
}

void Click(Display& d, Point p, int button) {
  // openbox takes every press on a client through a passive grab and hands it on afterwards; a
  // press made before it has done so for the previous one is lost (measured: most double
  // clicks). A grab the program under test holds on purpose must not stall us for long.
  WaitForPointerFree(d, Deadline(2));
  MovePointer(d, p);
  PressButton(d, button);
  ReleaseButton(d, button);
}

void DoubleClick(Display& d, Point p, int button) {
  Click(d, p, button);
  Click(d, p, button);
}

namespace {
Outcome FakeKey(Display& d, const std::string& name, bool press) {
  KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) return Fail(Str("unknown keysym name \"", name, "\""));
  KeyCode code = XKeysymToKeycode(d.raw(), sym);
  if (code == 0) return Fail(Str("keysym \"", name, "\" is on no key of the keyboard map"));
  XTestFakeKeyEvent(d.raw(), code, press ? True : False, CurrentTime);
  d.Sync();
  return {};
}
}  // namespace

Outcome PressKey(Display& d, const std::string& keysym) {
  return FakeKey(d, keysym, true);
}
Outcome ReleaseKey(Display& d, const std::string& keysym) {
  return FakeKey(d, keysym, false);
}

Outcome TapKey(Display& d, const std::string& keysym, const std::vector<std::string>& modifiers) {
  std::vector<std::string> pressed;
  Outcome result;
  for (auto& m : modifiers) {
    result = PressKey(d, m);
    if (!result) break;
    pressed.push_back(m);
  }
  if (result) result = PressKey(d, keysym);
  if (result) result = ReleaseKey(d, keysym);
  // Never leave a modifier held down, whatever failed: it would poison every later test.
  for (auto m = pressed.rbegin(); m != pressed.rend(); ++m) ReleaseKey(d, *m);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Window manager requests.

namespace {

// Source indication 2 ("pager") makes the window manager obey rather than apply its
// focus-stealing rules for applications.
constexpr long kSourcePager = 2;

void SendToRoot(Display& d, WindowId w, const std::string& type, std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = d.Atom(type);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[size_t(i)];
  XSendEvent(d.raw(), d.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  d.Sync();
}

// Stacking layer as openbox keeps it: below, normal, above.
int Layer(Display& d, WindowId w) {
  auto state = NetWmState(d, w);
  auto has = [&](const char* name) {
    return std::find(state.begin(), state.end(), name) != state.end();
  };
  return has("_NET_WM_STATE_ABOVE") ? 2 : has("_NET_WM_STATE_BELOW") ? 0 : 1;
}

// Whether `w` is stacked above every other client of its layer or a lower one. Its own
// transients (dialogs) may stay above it: the window manager keeps them there.
bool OnTopOfItsLayer(Display& d, WindowId w) {
  auto stack = ClientListStacking(d);
  auto at = std::find(stack.begin(), stack.end(), w);
  if (at == stack.end()) return false;
  int layer = Layer(d, w);
  for (auto above = at + 1; above != stack.end(); ++above)
    if (TransientFor(d, *above) != w && Layer(d, *above) <= layer) return false;
  return true;
}

}  // namespace

Outcome Activate(Display& d, WindowId w, const Deadline& deadline) {
  auto send = [&] {
    if (WindowManagerName(d).empty()) {
      XRaiseWindow(d.raw(), w);
      XSetInputFocus(d.raw(), w, RevertToParent, CurrentTime);
      d.Sync();
    } else {
      SendToRoot(d, w, "_NET_ACTIVE_WINDOW", {kSourcePager, CurrentTime, 0, 0, 0});
    }
  };
  send();
  // _NET_ACTIVE_WINDOW may still name `w` from before, and openbox has been seen to drop a
  // request now and then: so wait for the raise too, and ask again every half second.
  auto sent = std::chrono::steady_clock::now();
  bool done = WaitUntil(
      [&] {
        if (ActiveWindow(d) == w && OnTopOfItsLayer(d, w)) return true;
        if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(500)) {
          send();
          sent = std::chrono::steady_clock::now();
        }
        return false;
      },
      deadline);
  if (done) return {};
  auto active = ActiveWindow(d);
  return Fail(Str("window 0x", std::hex, w,
                  " did not become the active window on top of its layer within ",
                  Seconds(deadline.seconds()), "; active: 0x", active.value_or(0),
                  OnTopOfItsLayer(d, w) ? "" : "; not on top"));
}

void RequestClose(Display& d, WindowId w) {
  if (!WindowManagerName(d).empty()) {
    SendToRoot(d, w, "_NET_CLOSE_WINDOW", {CurrentTime, kSourcePager, 0, 0, 0});
    return;
  }
  SendDeleteWindow(d, w);
}

void SendDeleteWindow(Display& d, WindowId w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = d.Atom("WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(d.Atom("WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.raw(), w, False, NoEventMask, &e);
  d.Sync();
}

Outcome PressAltF4(Display& d) {
  return TapKey(d, "F4", {"Alt_L"});
}

void RequestMoveResize(Display& d, WindowId w, const Rect& client) {
  // Bits 8-11: x, y, width, height present; bits 12-13: source; low byte: gravity.
  if (WindowManagerName(d).empty()) {
    MoveResizeClient(d, w, client);
    return;
  }
  long flags = StaticGravity | (0xF << 8) | (kSourcePager << 12);
  SendToRoot(d, w, "_NET_MOVERESIZE_WINDOW",
             {flags, client.x, client.y, client.width, client.height});
}

void MoveResizeClient(Display& d, WindowId w, const Rect& r) {
  XMoveResizeWindow(d.raw(), w, r.x, r.y, unsigned(r.width), unsigned(r.height));
  d.Sync();
}

}  // namespace gui
