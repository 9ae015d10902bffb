// The reference for the start-up, memory and idle figures: the least a program with the ruler's
// look needs. Plain Xlib and Xft, one top-level window of the ruler's size, one line of text,
// one black bar, WM_DELETE_WINDOW, and an event loop that blocks in XNextEvent. Like the ruler's
// bar, the bar starts empty and every click (a release of any button) makes it one pixel longer;
// like the ruler's readout, the line of text then says the new length, drawn again over its own
// background.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 222, kHeight = 80;
// The readout's place, as in the ruler's layout.
constexpr int kTextX = 10, kTextY = 40, kTextWidth = 58, kTextHeight = 13;

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "minimal_xft: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  Colormap colormap = DefaultColormap(dpy, screen);

  XftColor face, black;
  XRenderColor faceValue{0xD4D4, 0xD0D0, 0xC8C8, 0xFFFF}, blackValue{0, 0, 0, 0xFFFF};
  XftColorAllocValue(dpy, visual, colormap, &faceValue, &face);
  XftColorAllocValue(dpy, visual, colormap, &blackValue, &black);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = face.pixel;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
  ::Window win =
      XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(dpy, win, "minimal_xft");
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win, &deleteWindow, 1);

  XftFont* font = XftFontOpenName(dpy, screen, "sans-serif:pixelsize=11");
  if (!font) {
    std::fprintf(stderr, "minimal_xft: no font\n");
    return 1;
  }
  XftDraw* draw = XftDrawCreate(dpy, win, visual, colormap);
  XMapWindow(dpy, win);

  int bar = 0;
  auto drawText = [&] {
    const std::string text = std::to_string(bar) + "  Pixels";
    XftDrawRect(draw, &face, kTextX, kTextY, kTextWidth, kTextHeight);
    XftDrawStringUtf8(draw, &black, font, kTextX, kTextY + font->ascent,
                      reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
  };
  for (;;) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      drawText();
      if (bar > 0) XftDrawRect(draw, &black, 0, 60, bar, 20);
      XFlush(dpy);
    } else if (event.type == ButtonRelease) {
      ++bar;
      drawText();
      XftDrawRect(draw, &black, bar - 1, 60, 1, 20);
      XFlush(dpy);
    } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
      break;
    }
  }
  XftDrawDestroy(draw);
  XftFontClose(dpy, font);
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
