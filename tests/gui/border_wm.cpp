// A window manager for tests that does to windows' geometry only what tiling managers such as
// bspwm do to a floating window: it gives every window it maps an X border of one pixel and
// grants every move and resize as asked, without frames of its own. It prints "ready" once it
// manages the screen, and runs until it is killed.
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool g_refused = false;

int OnXError(Display*, XErrorEvent* error) {
  // Only the selection of the root's redirection can fail in earnest: another manager runs.
  // Anything else concerns a window that has just gone.
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "border_wm: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(OnXError);
  const ::Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(dpy, False);
  if (g_refused) {
    std::fprintf(stderr, "border_wm: another window manager is running\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapRequest) {
      XSetWindowBorderWidth(dpy, e.xmaprequest.window, 1);
      XMapWindow(dpy, e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges changes{};
      changes.x = r.x;
      changes.y = r.y;
      changes.width = r.width;
      changes.height = r.height;
      changes.sibling = r.above;
      changes.stack_mode = r.detail;
      // The border is the manager's, whatever the window asks for.
      XConfigureWindow(dpy, r.window, r.value_mask & ~CWBorderWidth, &changes);
    }
    XFlush(dpy);
  }
}
