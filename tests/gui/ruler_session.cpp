#include "ruler_session.h"

// After the harness (and any gtest): Xlib's macros (None, Bool, ...) clash with templates.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>

namespace ruler {

const Profile kCrossmet{"Crossmet",
                        CROSSMET_PATH,
                        true,
                        800,
                        222,
                        80,
                        {0, 60},
                        {10, 40, 58, 13},
                        {{"+1", {5, 5}},
                         {"-1", {33, 5}},
                         {"+5", {70, 5}},
                         {"-5", {98, 5}},
                         {"+10", {135, 5}},
                         {"-10", {163, 5}},
                         {"?", {192, 5}}},
                        "Quorvel Crossmet",
                        {3, 6}};
const Profile kFallmet{"Fallmet",
                       FALLMET_PATH,
                       false,
                       600,
                       104,
                       154,
                       {0, 0},
                       {45, 8, 58, 13},
                       {{"+1", {40, 30}},
                        {"-1", {70, 30}},
                        {"+5", {40, 60}},
                        {"-5", {70, 60}},
                        {"+10", {40, 90}},
                        {"-10", {70, 90}},
                        {"?", {55, 120}}},
                       "Quorvel Fallmet",
                       {2, 2}};

Profile LaidOutFor144(const Profile& designed) {
  Profile s = designed;
  s.fontPixels = 16.5;
  if (designed.horizontal) {
    // Designed: client 222 x 80, bar at 0,60, readout 10,40 to 68,53, buttons from 5,5.
    s.clientWidth = 324;
    s.clientHeight = 117;
    s.barOrigin = {0, 88};
    s.readout = {15, 58, 84, 19};
    s.buttons = {{"+1", {7, 7}},    {"-1", {48, 7}},   {"+5", {102, 7}}, {"-5", {143, 7}},
                 {"+10", {197, 7}}, {"-10", {238, 7}}, {"?", {281, 7}}};
  } else {
    // Designed: client 104 x 154, bar at 0,0, readout 45,8 to 103,21, buttons from 40,30.
    s.clientWidth = 152;
    s.clientHeight = 225;
    s.barOrigin = {0, 0};
    s.readout = {66, 12, 85, 19};
    s.buttons = {{"+1", {58, 44}},   {"-1", {102, 44}},   {"+5", {58, 88}}, {"-5", {102, 88}},
                 {"+10", {58, 132}}, {"-10", {102, 132}}, {"?", {80, 175}}};
  }
  return s;
}

gui::Image RenderText(gui::Display&, const std::string& text, int width, int height,
                      gui::Rgb background, double pixelSize) {
  // Xft keeps per-connection caches that outlive a closed connection whose address is reused
  // by the next one; one connection for the whole test program keeps them valid.
  static gui::Display& d = *new gui::Display(false);
  Display* dpy = d.raw();
  const int screen = DefaultScreen(dpy);
  Pixmap pixmap = XCreatePixmap(dpy, d.root(), width, height, DefaultDepth(dpy, screen));
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XSetForeground(dpy, gc, d.PixelFor(background));
  XFillRectangle(dpy, pixmap, gc, 0, 0, width, height);
  XftFont* font = XftFontOpen(dpy, screen, XFT_FAMILY, XftTypeString, "MS Sans Serif", XFT_FAMILY,
                              XftTypeString, "Liberation Sans", XFT_PIXEL_SIZE, XftTypeDouble,
                              pixelSize, nullptr);
  XftDraw* draw =
      XftDrawCreate(dpy, pixmap, DefaultVisual(dpy, screen), DefaultColormap(dpy, screen));
  XftColor black;
  XRenderColor rc{0, 0, 0, 0xFFFF};
  XftColorAllocValue(dpy, DefaultVisual(dpy, screen), DefaultColormap(dpy, screen), &rc, &black);
  XftDrawStringUtf8(draw, &black, font, 0, font->ascent,
                    reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
  XImage* image = XGetImage(dpy, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  std::vector<gui::Rgb> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(d.ColorOf(XGetPixel(image, x, y)));
  }
  XDestroyImage(image);
  XftColorFree(dpy, DefaultVisual(dpy, screen), DefaultColormap(dpy, screen), &black);
  XftDrawDestroy(draw);
  XftFontClose(dpy, font);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, pixmap);
  return gui::Image({0, 0, width, height}, std::move(pixels));
}

bool TooltipShown(const gui::Image& screen) {
  return gui::CountPixels(screen, kInfoBk) > 50;
}

bool TooltipReads(gui::Display& d, const gui::Image& screen, const std::string& text) {
  const auto box = gui::BoundingBox(screen, kInfoBk);
  if (!box) return false;
  const gui::Image expected = RenderText(d, text, box->width - 4, box->height - 2, kInfoBk);
  std::vector<gui::Rgb> inside;
  for (int y = box->y + 1; y < box->bottom() - 1; ++y) {
    for (int x = box->x + 2; x < box->right() - 2; ++x) inside.push_back(screen.At(x, y));
  }
  return inside == expected.pixels();
}

gui::Result<TooltipSeen> FollowTooltip(gui::Display& d, gui::Point target) {
  using Entry = gui::ServerLog::Entry;
  gui::ServerLog log(d);
  std::optional<Entry> arrived, shown, hidden;
  std::string record;
  gui::Outcome read_failed;
  auto read = [&] {
    auto entries = log.Entries();
    if (!entries) {
      read_failed = gui::Fail(entries.error());
      return true;
    }
    arrived = shown = hidden = std::nullopt;
    record.clear();
    for (const Entry& e : *entries) {
      record += gui::Str(e, "; ");
      if (e.kind == Entry::Kind::kMotion) {
        if (e.pointer == target && !arrived) arrived = e;
      } else if (arrived && e.kind == Entry::Kind::kMap) {
        if (!shown) shown = e;
      } else if (shown && e.window == shown->window && !hidden) {
        hidden = e;
      }
    }
    return false;
  };
  gui::MovePointer(d, target);
  gui::Outcome mapped = gui::WaitFor(
      "a tool-tip mapped", [&] { return read() || shown.has_value(); }, gui::Deadline());
  if (!read_failed) return gui::Fail(read_failed.error());
  if (!mapped) return gui::Fail(gui::Str(mapped.error(), "; the server saw: ", record));
  const auto tip = gui::ClientRect(d, shown->window);
  if (!tip) return gui::Fail("the tool-tip's window went away");
  gui::Outcome painted = gui::WaitForImage(d, *tip, TooltipShown, "the tool-tip drawn");
  if (!painted) return gui::Fail(painted.error());
  auto drawn = gui::Capture(d, *tip);
  if (!drawn) return gui::Fail(drawn.error());
  gui::Outcome unmapped = gui::WaitFor(
      "the tool-tip unmapped", [&] { return read() || hidden.has_value(); }, gui::Deadline());
  if (!read_failed) return gui::Fail(read_failed.error());
  if (!unmapped) return gui::Fail(gui::Str(unmapped.error(), "; the server saw: ", record));
  gui::Outcome gone = gui::WaitForImage(
      d, *tip, [](const gui::Image& i) { return !TooltipShown(i); }, "the tool-tip gone");
  if (!gone) return gui::Fail(gone.error());
  return TooltipSeen{*arrived, *shown, *hidden, std::move(*drawn), record};
}

Ruler::Ruler(gui::Display& d, const Profile& p, gui::ProcessOptions options)
    : d_(d), p_(p), process_(gui::Process::Start(p.path, std::move(options))) {}

Ruler::~Ruler() {
  if (!process_) return;
  if (process_->Running()) {
    process_->Signal(SIGTERM);
    if (!process_->WaitExit()) process_->Kill();
  }
  if (window_ != 0) gui::WaitUnmanaged(d_, window_);
}

gui::Outcome Ruler::Start() {
  if (!process_) return gui::Fail(process_.error());
  auto window = gui::WaitForWindow(d_, gui::WindowQuery(process_->pid(), p_.name));
  if (!window) return gui::Fail(window.error() + "\nstderr: " + process_->Stderr());
  window_ = *window;
  gui::Outcome settled = gui::WaitForSettled(d_, window_);
  if (!settled) return settled;
  return WaitForLength(0);
}

Rect Ruler::Client() {
  return gui::ClientRect(d_, window_).value_or(Rect{});
}

Point Ruler::ButtonCentre(const std::string& caption) {
  const Point corner = p_.buttons.at(caption);
  const Rect c = Client();
  return {c.x + corner.x + 12, c.y + corner.y + 12};
}

// The screen showing `color` at `p`, a point of the ruler's client area. A compositing manager
// (mutter, drawing in software on Xvfb) now and then misses a repaint: measured, the window
// holds the new pixels while the screen keeps the old ones for good, covering it does not help.
// Then the window is exposed, as X does when its content is lost: the program paints it again,
// and the manager takes the new damage. The screen must still come to show the pixel.
gui::Outcome Ruler::WaitForScreenPixel(Point p, gui::Rgb color) {
  if (gui::WaitForPixel(d_, p, color, gui::Deadline(3))) return {};
  const Rect c = Client();
  XImage* own = XGetImage(d_.raw(), window_, p.x - c.x, p.y - c.y, 1, 1, AllPlanes, ZPixmap);
  const bool drawn = own != nullptr && XGetPixel(own, 0, 0) == d_.PixelFor(color);
  if (own != nullptr) XDestroyImage(own);
  if (drawn) {
    XClearArea(d_.raw(), window_, 0, 0, 0, 0, True);  // no background: only the Expose
    d_.Sync();
  }
  return gui::WaitForPixel(d_, p, color);
}

// Each click waits until the program shows the button pressed and then raised again, so that a
// sequence of clicks is handled one by one, as a person clicks, whatever the machine's load.
gui::Outcome Ruler::Click(const std::string& caption, int times) {
  const Point centre = ButtonCentre(caption);
  const Point corner{centre.x - 12, centre.y - 12};
  for (int i = 0; i < times; ++i) {
    gui::Outcome free = gui::WaitForPointerFree(d_);
    if (!free) return free;
    gui::MovePointer(d_, centre);
    gui::PressButton(d_);
    gui::Outcome pressed = WaitForScreenPixel(corner, kPressedEdge);
    gui::ReleaseButton(d_);
    gui::Outcome raised = pressed ? WaitForScreenPixel(corner, kRaisedEdge) : pressed;
    if (!raised) {
      return gui::Fail(gui::Str("click ", i + 1, " on ", caption, ": ", raised.error(),
                                " (screen: ", gui::SaveScreenshot(d_, "click-failure"), ")"));
    }
  }
  return {};
}

gui::Result<gui::WindowId> Ruler::OpenAbout() {
  const gui::WindowQuery query(process_->pid(), p_.aboutCaption);
  // The button shown pressed and then raised again: the program has had the whole click,
  // however slowly it came on a loaded machine, and the box is on its way.
  if (auto clicked = Click("?"); !clicked) return gui::Fail(clicked.error());
  auto box = gui::WaitForWindow(d_, query);
  if (!box) return box;
  // Some managers show a new frame at 0,0 before they place it.
  if (auto settled = gui::WaitForSettled(d_, *box); !settled) return gui::Fail(settled.error());
  // Active as the manager says and with the keyboard focus, which some managers give a moment
  // after they announce the activation: a key pressed in between would go to the ruler.
  auto active = gui::WaitFor(
      "the About box to be active and to have the keyboard focus",
      [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_.raw(), &focus, &revert);
        return gui::ActiveWindow(d_) == *box && focus == *box;
      },
      gui::Deadline());
  if (!active) return gui::Fail(active.error());
  return box;
}

// The bar's length as drawn: black pixels from its origin along its direction, up to the edge
// of the client area.
int Ruler::BarLength(const gui::Image& client) {
  const Point origin{client.area().x + p_.barOrigin.x, client.area().y + p_.barOrigin.y};
  return gui::RunLength(
      client, origin, p_.horizontal ? gui::Direction::kRight : gui::Direction::kDown, gui::kBlack);
}

gui::Image Ruler::ReadoutOf(const gui::Image& client) {
  const Rect r{client.area().x + p_.readout.x, client.area().y + p_.readout.y, p_.readout.width,
               p_.readout.height};
  std::vector<gui::Rgb> pixels;
  for (int y = r.y; y < r.bottom(); ++y) {
    for (int x = r.x; x < r.right(); ++x) pixels.push_back(client.At(x, y));
  }
  return gui::Image({0, 0, r.width, r.height}, std::move(pixels));
}

gui::Outcome Ruler::WaitForLength(int length) {
  const gui::Image expected = RenderText(d_, std::to_string(length) + "  Pixels", p_.readout.width,
                                         p_.readout.height, kBtnFace, p_.fontPixels);
  // On a screen with a colour map, Xft in this process draws every text as a solid box (seen
  // on Xvfb at depth 8; the programs' own text is right there): only the bar is compared.
  Visual* visual = DefaultVisual(d_.raw(), DefaultScreen(d_.raw()));
  const bool compareReadout = visual->c_class == TrueColor || visual->c_class == DirectColor;
  int bar = -1, visible = -1;
  bool readout = false;
  Rect client;
  std::optional<gui::Image> last;
  // The window is looked for where it is at each capture, not where it was when the wait began:
  // a loaded kwin frames a new window at 0,0 and may keep it there longer than the settling
  // time before it moves it to its place, and the place read once would stay empty for good.
  gui::Outcome shown = gui::WaitFor(
      gui::Str(p_.name, " showing length ", length),
      [&] {
        client = Client();
        if (client.width <= 0 || client.height <= 0) return false;
        auto image = gui::Capture(d_, client);
        if (!image) return false;
        last = std::move(*image);
        visible = std::min(length, p_.horizontal ? client.width : client.height - p_.barOrigin.y);
        bar = BarLength(*last);
        readout = !compareReadout || ReadoutOf(*last).pixels() == expected.pixels();
        return bar == visible && readout;
      },
      gui::Deadline(), std::chrono::milliseconds(20));
  if (shown) return shown;
  const std::string path = gui::SaveScreenshot(d_, "expected-readout");
  gui::SavePng(expected, path);
  std::string capture;
  if (last) {
    const std::string at = gui::SaveScreenshot(d_, "last-capture");
    if (gui::SavePng(*last, at)) capture = ", last capture " + at;
  }
  return gui::Fail(gui::Str(shown.error(), " in ", client, capture, "\nlast seen: bar ", bar,
                            " of ", visible, ", readout ",
                            readout ? "as expected" : "different from " + path));
}

gui::Outcome Ruler::Enlarge(int length) {
  Rect c = Client();
  if (p_.horizontal) {
    c.width = length + 20;
  } else {
    c.height = length + 20;
  }
  c.x = 10;
  c.y = 30;
  gui::RequestMoveResize(d_, window_, c);
  auto arrived = [&](const Rect& r) {
    return r.x == c.x && r.y == c.y && r.width >= c.width && r.height >= c.height;
  };
  gui::Outcome moved = gui::WaitForClientRect(d_, window_, arrived);
  if (!moved) return moved;
  // The window manager may still be settling the frame: the place must hold for a while
  // before clicks are aimed at it.
  const auto since = std::chrono::steady_clock::now();
  return gui::WaitFor(
      "the enlarged window to stay in place",
      [&] {
        if (!arrived(Client())) return false;
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300);
      },
      gui::Deadline());
}

}  // namespace ruler
