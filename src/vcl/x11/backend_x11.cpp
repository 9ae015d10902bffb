// The X11 back-end of the class library: backend.h implemented with Xlib, Xft and XRandR.
//
// Where to start reading: X11Backend::ProcessMessages is the event loop. HandleEvent sends each X
// event to the X11Window it belongs to, and PaintDamaged draws every window with pending damage
// through an X11Painter into the window's off-screen pixmap, then copies it to the screen.
// X11Window also holds everything the window manager needs to know about a top-level window
// (class, group, frame hints, position), and GetFrameExtents asks it for the frame size.

// Our own headers come first: X.h defines macros (CursorShape among them) that would break them.
#include "vcl/backend.h"
#include "vcl/sysutils.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
// clang-format on

#undef CursorShape  // X.h's name for an XQueryBestSize class, which we never use

namespace vcl::backend {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: immune to changes of the wall clock

enum AtomIndex {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmName,
  kNetWmIconName,
  kNetWmIcon,
  kNetWmPid,
  kNetWmState,
  kNetWmStateAbove,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetWmWindowTypeDialog,
  kNetWmWindowTypeTooltip,
  kNetFrameExtents,
  kNetRequestFrameExtents,
  kNetActiveWindow,
  kNetSupportingWmCheck,
  kMotifWmHints,
  kUtf8String,
  kAtomCount
};

const char* kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_MOTIF_WM_HINTS",
    "UTF8_STRING",
};

// Bits of _MOTIF_WM_HINTS, as Motif defined them; window managers still read them.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
               kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
               kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

// The drag cursor: an arrow with a small box below it. 'X' is black, 'o' white, '.' transparent;
// the hot spot is the arrow's tip at (0, 0).
const char* const kDragCursor[16] = {
    "X...............", "XX..............", "XoX.............", "XooX............",
    "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
    "XoooXXXX........", "XooX............", "XoX.............", "XX..XXXXXXXXX...",
    "X...XoooooooX...", "....XoooooooX...", "....XoooooooX...", "....XXXXXXXXX...",
};

// Set once per process by Create; the X error handlers are process-wide as well.
std::string g_displayName;
// The write end of the self-pipe that wakes ProcessMessages; written by signal handlers.
volatile int g_wakeFd = -1;

int OnXError(Display* display, XErrorEvent* error) {
  // Windows vanish while requests about them are still on their way (a destroyed child, a
  // window manager's check window that is gone, focus given to a window being unmapped). Those
  // races are harmless; anything else is a bug worth a line on stderr, but not a crash.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  if (error->error_code == BadMatch && error->request_code == X_SetInputFocus) return 0;
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, error->request_code,
               error->minor_code);
  return 0;
}

int OnXIOError(Display*) {
  // The server is gone: nothing can be shown any more, so end at once instead of hanging.
  std::fprintf(stderr, "Lost the connection to X display \"%s\"\n", g_displayName.c_str());
  _exit(1);
}

extern "C" void OnEndSessionSignal(int) {
  int saved = errno;
  char byte = 1;
  // A failed write means a full pipe, which already holds a wake-up: nothing is lost.
  ssize_t written = write(g_wakeFd, &byte, 1);
  (void)written;
  errno = saved;
}

Rect Intersect(const Rect& a, const Rect& b) {
  int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return Rect{};
  return Rect{x, y, right - x, bottom - y};
}

// _NET_WM_ICON wants width, height, then ARGB pixels, each as a 32-bit item (a long in Xlib).
std::vector<long> NetWmIconData(const Image& image) {
  std::vector<long> data{image.width, image.height};
  data.insert(data.end(), image.pixels.begin(), image.pixels.end());
  return data;
}

class X11Window;

class X11Backend : public Backend {
 public:
  X11Backend(Display* display);
  ~X11Backend() override;

  void SetApplication(const std::string& title, const std::string& instance,
                      const Image* icon) override;
  std::unique_ptr<Window> CreateWindow(WindowKind kind, Window* parent, const FrameStyle& style,
                                       WindowListener* listener) override;
  Rect PrimaryScreen() override;
  int PixelsPerInch() override;
  FontId OpenFont(const FontSpec& wanted) override;
  FontMetrics GetFontMetrics(FontId font) override;
  int TextWidth(FontId font, std::string_view utf8) override;
  std::string FontFamily(FontId font) override;
  void ProcessMessages(bool wait) override;
  TimerId StartTimer(int milliseconds, std::function<void()> callback) override;
  void StopTimer(TimerId id) override;
  void SetEndSessionHandler(std::function<void()> handler) override;
  void OpenDocument(Window* owner, const std::string& address) override;

 private:
  friend class X11Window;
  friend class X11Painter;

  struct Timer {
    TimerId id;
    Clock::time_point due;
    std::function<void()> callback;
  };

  void HandleEvent(XEvent& event);
  void RunDueTimers();
  void RunEndSessionRequests();
  void PaintDamaged();
  bool HasDamage() const;
  void WaitForInput();

  // Marks w as one of this program's top-level windows, the way window managers group them.
  void SetIdentity(::Window w);
  void SetText(::Window w, ::Atom legacy, ::Atom net, const std::string& utf8);
  std::vector<long> GetLongs(::Window w, ::Atom property, ::Atom type);
  std::optional<FrameExtents> ReadFrameExtents(::Window w);
  bool WindowManagerPresent();
  Cursor DragCursor();
  XftColor Color(Rgb rgb);
  XftFont* Font(FontId id) { return fonts_.at(id); }

  Display* dpy_;
  int screen_;
  ::Window root_;
  ::Window leader_;  // the hidden application window, never mapped
  Visual* visual_;
  Colormap colormap_;
  int depth_;
  GC copyGc_;
  ::Atom atoms_[kAtomCount];
  Cursor dragCursor_ = 0;  // made on first use, see DragCursor
  Time lastEventTime_ = CurrentTime;

  std::string appTitle_, appInstance_;
  std::vector<long> appIcon_;
  std::unordered_map<::Window, X11Window*> windows_;

  std::map<std::tuple<std::string, double, bool, bool>, FontId> fontIds_;
  std::vector<XftFont*> fonts_;

  std::vector<Timer> timers_;
  TimerId nextTimerId_ = 1;

  int wakePipe_[2] = {-1, -1};
  std::function<void()> endSessionHandler_;
};

// Paints into a window's off-screen pixmap, never outside the area being repainted.
class X11Painter : public Painter {
 public:
  X11Painter(X11Backend& backend, XftDraw* draw, const Rect& area)
      : b_(backend), draw_(draw), area_(area) {
    SetClip(area);
  }

  void SetClip(const Rect& r) override {
    clip_ = Intersect(area_, r);
    if (clip_.Empty()) return;  // Every drawing call checks clip_ first.
    XRectangle rect{static_cast<short>(clip_.x), static_cast<short>(clip_.y),
                    static_cast<unsigned short>(clip_.w), static_cast<unsigned short>(clip_.h)};
    XftDrawSetClipRectangles(draw_, 0, 0, &rect, 1);
  }

  void FillRect(const Rect& r, Rgb color) override {
    if (clip_.Empty() || r.Empty()) return;
    XftColor c = b_.Color(color);
    XftDrawRect(draw_, &c, r.x, r.y, r.w, r.h);
  }

  void DrawText(FontId font, int x, int y, std::string_view utf8, Rgb color) override {
    if (clip_.Empty() || utf8.empty()) return;
    XftFont* f = b_.Font(font);
    XftColor c = b_.Color(color);
    XftDrawStringUtf8(draw_, &c, f, x, y + f->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                      static_cast<int>(utf8.size()));
  }

  void DrawImage(const Image& image, int x, int y) override {
    if (clip_.Empty()) return;
    // Icons are tiny, so runs of equal opaque pixels drawn as rectangles are quick enough and
    // need no mask pixmap.
    for (int row = 0; row < image.height; ++row) {
      const std::uint32_t* line = &image.pixels[static_cast<size_t>(row) * image.width];
      for (int col = 0; col < image.width;) {
        if ((line[col] >> 24) < 128) {
          ++col;
          continue;
        }
        int end = col + 1;
        while (end < image.width && line[end] == line[col]) ++end;
        FillRect({x + col, y + row, end - col, 1}, line[col] & 0xFFFFFF);
        col = end;
      }
    }
  }

 private:
  X11Backend& b_;
  XftDraw* draw_;
  Rect area_, clip_;
};

class X11Window : public Window {
 public:
  X11Window(X11Backend& backend, WindowKind kind, X11Window* parent, const FrameStyle& style,
            WindowListener* listener);
  ~X11Window() override;

  void SetPosition(int x, int y) override;
  void SetClientSize(int width, int height) override;
  FrameExtents GetFrameExtents() override;
  void ClientOrigin(int* x, int* y) override;
  void SetCaption(const std::string& utf8) override;
  void SetIcon(const Image& icon) override;
  void Show() override;
  void Hide() override;
  void Activate() override;
  void Invalidate(const Rect& r) override;
  void SetCursor(CursorShape shape) override;
  std::uintptr_t NativeHandle() const override { return win_; }

  void HandleEvent(XEvent& event);
  bool Damaged() const { return !XEmptyRegion(damage_); }
  void Paint();

 private:
  Display* dpy() const { return b_.dpy_; }
  void InitTopLevel();
  void UpdateSizeHints();
  void AddDamage(const Rect& r);
  void CheckMoved();

  X11Backend& b_;
  const WindowKind kind_;
  const FrameStyle style_;
  WindowListener* const listener_;
  ::Window win_;

  int x_ = 0, y_ = 0;             // the position last asked for
  bool positioned_ = false;       // SetPosition was called: the window manager must not place it
  int width_ = 0, height_ = 0;    // the client size as X last told us (or as we asked)
  bool shown_ = false;            // Show was called, Hide was not
  bool mapped_ = false;           // X says the window is mapped (MapNotify seen)
  unsigned long ownRequest_ = 0;  // serial of our latest move or resize
  bool reframed_ = false;         // a window manager put the window into a frame of its own
  bool extentsRequested_ = false;
  bool active_ = false;

  // What the listener was last told (or asked for itself), so only real changes are reported.
  int reportedWidth_ = 0, reportedHeight_ = 0;
  int reportedLeft_ = INT_MIN, reportedTop_ = INT_MIN;

  Region damage_;
  Pixmap pixmap_ = 0;
  int pixmapWidth_ = 0, pixmapHeight_ = 0;
  XftDraw* draw_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The back-end.

X11Backend::X11Backend(Display* display)
    : dpy_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      visual_(DefaultVisual(display, screen_)),
      colormap_(DefaultColormap(display, screen_)),
      depth_(DefaultDepth(display, screen_)) {
  if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(dpy_);
    throw EOutOfResources("Cannot create the event loop's wake-up pipe");
  }
  // Children started by OpenDocument must not inherit our connection.
  fcntl(ConnectionNumber(dpy_), F_SETFD, FD_CLOEXEC);
  XInternAtoms(dpy_, const_cast<char**>(kAtomNames), kAtomCount, False, atoms_);

  leader_ = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
  SetIdentity(leader_);

  XGCValues values;
  values.graphics_exposures = False;  // Copies come from pixmaps, which are never obscured.
  copyGc_ = XCreateGC(dpy_, root_, GCGraphicsExposures, &values);
}

X11Backend::~X11Backend() {
  if (endSessionHandler_ && g_wakeFd == wakePipe_[1]) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
  }
  if (g_wakeFd == wakePipe_[1]) g_wakeFd = -1;
  close(wakePipe_[0]);
  close(wakePipe_[1]);
  for (XftFont* font : fonts_) XftFontClose(dpy_, font);
  if (dragCursor_ != 0) XFreeCursor(dpy_, dragCursor_);
  XFreeGC(dpy_, copyGc_);
  XDestroyWindow(dpy_, leader_);
  XCloseDisplay(dpy_);
}

void X11Backend::SetIdentity(::Window w) {
  if (!appTitle_.empty()) {
    XClassHint hint{appInstance_.data(), appTitle_.data()};
    XSetClassHint(dpy_, w, &hint);
  }
  long pid = getpid();
  XChangeProperty(dpy_, w, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  XChangeProperty(dpy_, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char*>(host), static_cast<int>(strlen(host)));
  if (!appIcon_.empty()) {
    XChangeProperty(dpy_, w, atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(appIcon_.data()),
                    static_cast<int>(appIcon_.size()));
  }
}

void X11Backend::SetText(::Window w, ::Atom legacy, ::Atom net, const std::string& utf8) {
  // The legacy property is Latin-1 by definition; plain ASCII is valid as such, anything else
  // goes as UTF8_STRING, which every current window manager reads. _NET_* is always UTF-8.
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
  auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
  int length = static_cast<int>(utf8.size());
  XChangeProperty(dpy_, w, legacy, ascii ? XA_STRING : atoms_[kUtf8String], 8, PropModeReplace,
                  data, length);
  XChangeProperty(dpy_, w, net, atoms_[kUtf8String], 8, PropModeReplace, data, length);
}

void X11Backend::SetApplication(const std::string& title, const std::string& instance,
                                const Image* icon) {
  appTitle_ = title;
  appInstance_ = instance;
  appIcon_ = icon && icon->width > 0 ? NetWmIconData(*icon) : std::vector<long>{};
  SetIdentity(leader_);
  SetText(leader_, XA_WM_NAME, atoms_[kNetWmName], title);
  SetText(leader_, XA_WM_ICON_NAME, atoms_[kNetWmIconName], title);
  XWMHints* hints = XAllocWMHints();
  hints->flags = WindowGroupHint;
  hints->window_group = leader_;
  XSetWMHints(dpy_, leader_, hints);
  XFree(hints);
}

std::unique_ptr<Window> X11Backend::CreateWindow(WindowKind kind, Window* parent,
                                                 const FrameStyle& style,
                                                 WindowListener* listener) {
  if (kind == WindowKind::kChild && !parent)
    throw EInvalidOperation("A child window needs a parent window");
  return std::make_unique<X11Window>(*this, kind, static_cast<X11Window*>(parent), style, listener);
}

std::vector<long> X11Backend::GetLongs(::Window w, ::Atom property, ::Atom type) {
  ::Atom actualType;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<long> result;
  if (XGetWindowProperty(dpy_, w, property, 0, 1 << 20, False, type, &actualType, &format, &count,
                         &remaining, &data) == Success &&
      data) {
    if (format == 32) {
      auto* items = reinterpret_cast<long*>(data);
      result.assign(items, items + count);
    }
    XFree(data);
  }
  return result;
}

std::optional<FrameExtents> X11Backend::ReadFrameExtents(::Window w) {
  std::vector<long> e = GetLongs(w, atoms_[kNetFrameExtents], XA_CARDINAL);
  if (e.size() < 4) return std::nullopt;
  return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                      static_cast<int>(e[3])};
}

// The drag cursor is made the first time a control asks for it: most runs never need it, and
// making cursors at start-up costs a theme search. The arrow is the root's, inherited by
// undefining the window's own cursor.
Cursor X11Backend::DragCursor() {
  if (dragCursor_ != 0) return dragCursor_;
  unsigned char source[16 * 2] = {}, mask[16 * 2] = {};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      char c = kDragCursor[y][x];
      unsigned char bit = static_cast<unsigned char>(1u << (x % 8));  // bitmaps are LSB first
      if (c == 'X') source[y * 2 + x / 8] |= bit;
      if (c != '.') mask[y * 2 + x / 8] |= bit;
    }
  }
  Pixmap sourceBitmap = XCreateBitmapFromData(dpy_, root_, reinterpret_cast<char*>(source), 16, 16);
  Pixmap maskBitmap = XCreateBitmapFromData(dpy_, root_, reinterpret_cast<char*>(mask), 16, 16);
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  dragCursor_ = XCreatePixmapCursor(dpy_, sourceBitmap, maskBitmap, &black, &white, 0, 0);
  XFreePixmap(dpy_, sourceBitmap);
  XFreePixmap(dpy_, maskBitmap);
  return dragCursor_;
}

bool X11Backend::WindowManagerPresent() {
  // EWMH: the root names a check window that names itself; a stale id means the manager died.
  std::vector<long> check = GetLongs(root_, atoms_[kNetSupportingWmCheck], XA_WINDOW);
  if (check.empty()) return false;
  std::vector<long> self = GetLongs(check[0], atoms_[kNetSupportingWmCheck], XA_WINDOW);
  return !self.empty() && self[0] == check[0];
}

XftColor X11Backend::Color(Rgb rgb) {
  XRenderColor value{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                     static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                     static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
  XftColor color{};
  XftColorAllocValue(dpy_, visual_, colormap_, &value, &color);  // no round trip on TrueColor
  return color;
}

Rect X11Backend::PrimaryScreen() {
  Rect result{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
  int eventBase, errorBase;
  if (!XRRQueryExtension(dpy_, &eventBase, &errorBase)) return result;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy_, root_);
  if (!res) return result;
  // The primary output if one is set, else the first connected output that shows something.
  RROutput primary = XRRGetOutputPrimary(dpy_, root_);
  std::vector<RROutput> candidates;
  if (primary) candidates.push_back(primary);
  candidates.insert(candidates.end(), res->outputs, res->outputs + res->noutput);
  for (RROutput output : candidates) {
    XRROutputInfo* info = XRRGetOutputInfo(dpy_, res, output);
    if (!info) continue;
    RRCrtc crtc = info->connection == RR_Connected ? info->crtc : 0;
    XRRFreeOutputInfo(info);
    XRRCrtcInfo* crtcInfo = crtc ? XRRGetCrtcInfo(dpy_, res, crtc) : nullptr;
    if (!crtcInfo) continue;
    result = Rect{crtcInfo->x, crtcInfo->y, static_cast<int>(crtcInfo->width),
                  static_cast<int>(crtcInfo->height)};
    XRRFreeCrtcInfo(crtcInfo);
    break;
  }
  XRRFreeScreenResources(res);
  return result;
}

int X11Backend::PixelsPerInch() {
  // The desktop's chosen resolution (Xft.dpi) wins over the monitor's physical one.
  if (const char* resources = XResourceManagerString(dpy_)) {
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
      dpi = std::atof(value.addr);
    if (db) XrmDestroyDatabase(db);
    if (dpi > 0) return static_cast<int>(std::lround(dpi));
  }
  int widthMm = DisplayWidthMM(dpy_, screen_);
  if (widthMm <= 0) return 96;
  return static_cast<int>(std::lround(DisplayWidth(dpy_, screen_) * 25.4 / widthMm));
}

// Stand-ins for faces the form descriptions name, tried after the face itself.
constexpr std::pair<const char*, const char*> kStandInFaces[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
};

FontId X11Backend::OpenFont(const FontSpec& wanted) {
  auto key = std::make_tuple(wanted.face, wanted.pixelSize, wanted.bold, wanted.italic);
  if (auto it = fontIds_.find(key); it != fontIds_.end()) return it->second;

  FcPattern* pattern = FcPatternCreate();
  if (!wanted.face.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.face.c_str()));
  // Faces that forms name but this desktop lacks get a stand-in of similar widths; the generic
  // fallback (DejaVu Sans) is wider and would cut off text laid out for the named face.
  for (const auto& [face, standIn] : kStandInFaces) {
    if (wanted.face == face)
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(standIn));
  }
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, wanted.pixelSize);
  FcPatternAddInteger(pattern, FC_WEIGHT, wanted.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, wanted.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcResult result;
  FcPattern* match = XftFontMatch(dpy_, screen_, pattern, &result);
  FcPatternDestroy(pattern);
  XftFont* font = match ? XftFontOpenPattern(dpy_, match) : nullptr;  // owns match on success
  if (!font) {
    if (match) FcPatternDestroy(match);
    font = XftFontOpenName(dpy_, screen_, "sans-serif");
  }
  if (!font) throw EOutOfResources("No font is installed");

  fonts_.push_back(font);
  FontId id = static_cast<FontId>(fonts_.size() - 1);
  fontIds_.emplace(key, id);
  return id;
}

FontMetrics X11Backend::GetFontMetrics(FontId font) {
  // Xft's ascent and descent are each rounded up, so their sum can exceed the font's rounded
  // line height by one (DejaVu Sans at 11 px: 11 + 3, height 13). Forms measure text by that
  // height, so the descent is what is left of it below the baseline.
  XftFont* f = Font(font);
  return FontMetrics{f->ascent, std::max(0, f->height - f->ascent)};
}

int X11Backend::TextWidth(FontId font, std::string_view utf8) {
  XGlyphInfo extents{};
  XftTextExtentsUtf8(dpy_, Font(font), reinterpret_cast<const FcChar8*>(utf8.data()),
                     static_cast<int>(utf8.size()), &extents);
  return extents.xOff;
}

std::string X11Backend::FontFamily(FontId font) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(Font(font)->pattern, FC_FAMILY, 0, &family) == FcResultMatch)
    return reinterpret_cast<const char*>(family);
  return {};
}

TimerId X11Backend::StartTimer(int milliseconds, std::function<void()> callback) {
  TimerId id = nextTimerId_++;
  timers_.push_back(
      Timer{id, Clock::now() + std::chrono::milliseconds(milliseconds), std::move(callback)});
  return id;
}

void X11Backend::StopTimer(TimerId id) {
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
      timers_.end());
}

void X11Backend::RunDueTimers() {
  // Only timers that exist now and are due now run in this pass, so a callback that starts a
  // zero-length timer cannot keep this loop going forever.
  const Clock::time_point now = Clock::now();
  const TimerId newest = nextTimerId_ - 1;
  for (;;) {
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->id <= newest && it->due <= now && (due == timers_.end() || it->due < due->due))
        due = it;
    }
    if (due == timers_.end()) return;
    std::function<void()> callback = std::move(due->callback);
    timers_.erase(due);  // before the call, which may start or stop timers
    callback();
  }
}

void X11Backend::SetEndSessionHandler(std::function<void()> handler) {
  endSessionHandler_ = std::move(handler);
  g_wakeFd = wakePipe_[1];
  struct sigaction action {};
  action.sa_handler = OnEndSessionSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void X11Backend::RunEndSessionRequests() {
  char buffer[64];
  bool requested = false;
  while (read(wakePipe_[0], buffer, sizeof buffer) > 0) requested = true;
  if (requested && endSessionHandler_) endSessionHandler_();
}

void X11Backend::OpenDocument(Window*, const std::string& address) {
  // Everything the child needs is prepared before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  std::string program = "xdg-open", copy = address;
  char* argv[] = {program.data(), copy.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    // The opener runs in a grandchild that init adopts: it may wait for the browser as long as
    // it likes, and nobody has to reap it.
    if (fork() == 0) {
      setsid();
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool X11Backend::HasDamage() const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [](const auto& entry) { return entry.second->Damaged(); });
}

void X11Backend::WaitForInput() {
  int timeout = -1;  // no timer: sleep until the server or a signal wakes us
  if (!timers_.empty()) {
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(next->due - Clock::now()).count();
    // Rounded up: waking a fraction early would find the timer not yet due and spin.
    timeout =
        micros <= 0 ? 0 : static_cast<int>(std::min<long long>((micros + 999) / 1000, INT_MAX));
  }
  // Flushing may itself read events off the socket into Xlib's queue, where poll cannot see
  // them: it would then sleep on an event that has already arrived, until the next one comes.
  XFlush(dpy_);
  if (XEventsQueued(dpy_, QueuedAlready) > 0) return;
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  poll(fds, 2, timeout);
}

void X11Backend::ProcessMessages(bool wait) {
  // XPending also counts events Xlib has already read from the socket, which poll cannot see.
  if (wait && XPending(dpy_) == 0 && !HasDamage()) WaitForInput();
  while (XPending(dpy_) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    HandleEvent(event);
  }
  RunDueTimers();
  RunEndSessionRequests();
  PaintDamaged();
  XFlush(dpy_);
}

void X11Backend::HandleEvent(XEvent& event) {
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      lastEventTime_ = event.xbutton.time;
      break;
    case KeyPress:
    case KeyRelease:
      lastEventTime_ = event.xkey.time;
      break;
    case PropertyNotify:
      lastEventTime_ = event.xproperty.time;
      break;
  }
  auto it = windows_.find(event.xany.window);
  if (it != windows_.end()) it->second->HandleEvent(event);
}

void X11Backend::PaintDamaged() {
  // Ids, not pointers: a listener may destroy another window while painting.
  std::vector<::Window> damaged;
  for (const auto& [id, window] : windows_)
    if (window->Damaged()) damaged.push_back(id);
  for (::Window id : damaged) {
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second->Paint();
  }
}

// ---------------------------------------------------------------------------------------------
// Windows.

X11Window::X11Window(X11Backend& backend, WindowKind kind, X11Window* parent,
                     const FrameStyle& style, WindowListener* listener)
    : b_(backend), kind_(kind), style_(style), listener_(listener), damage_(XCreateRegion()) {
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
  b_.windows_.erase(win_);
  if (draw_) XftDrawDestroy(draw_);
  if (pixmap_) XFreePixmap(dpy(), pixmap_);
  XDestroyRegion(damage_);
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
  long motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
  XChangeProperty(dpy(), win_, b_.atoms_[kMotifWmHints], b_.atoms_[kMotifWmHints], 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);

  // The state is read by the window manager when the window is first mapped; a window's frame
  // style does not change later, so no _NET_WM_STATE client message is ever needed.
  if (style_.stayOnTop) {
    ::Atom above = b_.atoms_[kNetWmStateAbove];
    XChangeProperty(dpy(), win_, b_.atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&above), 1);
  }
  // A dialog belongs to the hidden application window, not to another visible window: that keeps
  // it in the normal layer, below a stay-on-top window, instead of being lifted above it.
  ::Atom type = b_.atoms_[style_.dialog ? kNetWmWindowTypeDialog : kNetWmWindowTypeNormal];
  XChangeProperty(dpy(), win_, b_.atoms_[kNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  if (style_.dialog) XSetTransientForHint(dpy(), win_, b_.leader_);
  UpdateSizeHints();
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
  if (!style_.sizeable && width_ > 0 && height_ > 0) {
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
  if (kind_ == WindowKind::kChild) {
    if (empty)
      XUnmapWindow(dpy(), win_);
    else if (shown_)
      XMapWindow(dpy(), win_);
  }
}

FrameExtents X11Window::GetFrameExtents() {
  if (kind_ != WindowKind::kTopLevel) return {};
  if (auto extents = b_.ReadFrameExtents(win_)) return *extents;
  if (mapped_ || extentsRequested_ || !b_.WindowManagerPresent()) return {};

  // Not yet mapped: ask the window manager what frame it would give this window (EWMH
  // _NET_REQUEST_FRAME_EXTENTS), and wait briefly for the answer to arrive as a property.
  extentsRequested_ = true;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = win_;
  request.xclient.message_type = b_.atoms_[kNetRequestFrameExtents];
  request.xclient.format = 32;
  XSendEvent(dpy(), b_.root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(dpy());

  struct Match {
    ::Window window;
    ::Atom property;
  } match{win_, b_.atoms_[kNetFrameExtents]};
  auto isAnswer = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* m = reinterpret_cast<Match*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == m->window &&
           e->xproperty.atom == m->property;
  };
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  XEvent answer;
  while (!XCheckIfEvent(dpy(), &answer, isAnswer, reinterpret_cast<XPointer>(&match))) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd fd{ConnectionNumber(dpy()), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  return b_.ReadFrameExtents(win_).value_or(FrameExtents{});
}

void X11Window::ClientOrigin(int* x, int* y) {
  ::Window child;
  if (!XTranslateCoordinates(dpy(), win_, b_.root_, 0, 0, x, y, &child)) *x = *y = 0;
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
  if (kind_ == WindowKind::kChild && (width_ == 0 || height_ == 0)) return;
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

void X11Window::Activate() {
  if (kind_ != WindowKind::kTopLevel) return;
  if (b_.WindowManagerPresent()) {
    // EWMH: a manager decides about focus itself; source 1 says an application asks.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win_;
    e.xclient.message_type = b_.atoms_[kNetActiveWindow];
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = static_cast<long>(b_.lastEventTime_);
    XSendEvent(dpy(), b_.root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(dpy(), win_);
  } else {
    XRaiseWindow(dpy(), win_);
    XSetInputFocus(dpy(), win_, RevertToParent, CurrentTime);
  }
  XFlush(dpy());
}

void X11Window::Invalidate(const Rect& r) {
  // A window asked to be shown is painted even before its MapNotify arrives: the copy goes to
  // the server after the map request, so it lands. Relying on the Expose alone lost the first
  // paint of a child that had just grown from zero size now and then.
  if (mapped_ || shown_) AddDamage(r);
}

void X11Window::AddDamage(const Rect& r) {
  Rect area = Intersect(r, Rect{0, 0, width_, height_});
  if (area.Empty()) return;
  XRectangle rect{static_cast<short>(area.x), static_cast<short>(area.y),
                  static_cast<unsigned short>(area.w), static_cast<unsigned short>(area.h)};
  XUnionRectWithRegion(&rect, damage_, damage_);
}

void X11Window::SetCursor(CursorShape shape) {
  if (shape == CursorShape::kDrag) {
    XDefineCursor(dpy(), win_, b_.DragCursor());
  } else {
    XUndefineCursor(dpy(), win_);
  }
}

void X11Window::Paint() {
  XRectangle box;
  XClipBox(damage_, &box);
  XDestroyRegion(damage_);
  damage_ = XCreateRegion();
  Rect dirty = Intersect(Rect{box.x, box.y, box.width, box.height}, Rect{0, 0, width_, height_});
  if (dirty.Empty() || !listener_) return;

  if (!pixmap_ || pixmapWidth_ != width_ || pixmapHeight_ != height_) {
    if (pixmap_) XFreePixmap(dpy(), pixmap_);
    pixmap_ = XCreatePixmap(dpy(), win_, width_, height_, b_.depth_);
    pixmapWidth_ = width_;
    pixmapHeight_ = height_;
    if (draw_)
      XftDrawChange(draw_, pixmap_);
    else
      draw_ = XftDrawCreate(dpy(), pixmap_, b_.visual_, b_.colormap_);
  }
  X11Painter painter(b_, draw_, dirty);
  listener_->OnPaint(painter, dirty);
  XCopyArea(dpy(), pixmap_, win_, b_.copyGc_, dirty.x, dirty.y, dirty.w, dirty.h, dirty.x, dirty.y);
}

void X11Window::CheckMoved() {
  // The outer frame's position follows from the client's and the frame extents; the coordinates
  // in a real ConfigureNotify are relative to the manager's frame window, so they do not tell.
  // A window straight on the root has no frame, whatever an old _NET_FRAME_EXTENTS says. In a
  // frame whose size the manager has not published yet, the position would come out wrong; the
  // PropertyNotify that publishes it brings us back here.
  FrameExtents frame;
  if (reframed_) {
    std::optional<FrameExtents> published = b_.ReadFrameExtents(win_);
    if (!published) return;
    frame = *published;
  }
  int x, y;
  ClientOrigin(&x, &y);
  int left = x - frame.left, top = y - frame.top;
  if (left == reportedLeft_ && top == reportedTop_) return;
  reportedLeft_ = left;
  reportedTop_ = top;
  if (listener_) listener_->OnMove(left, top);
}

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

void X11Window::HandleEvent(XEvent& event) {
  // An event the server sent before it saw our latest move or resize tells an outdated
  // geometry; acting on it would report a position or size that is already being replaced.
  const bool outdated = event.xany.serial < ownRequest_;
  // Structure events keep our own state right even for a window without a listener.
  switch (event.type) {
    case MapNotify:
      mapped_ = true;
      if (kind_ == WindowKind::kTopLevel && !outdated) CheckMoved();
      return;
    case UnmapNotify:
      mapped_ = false;
      return;
    case ReparentNotify:
      reframed_ = event.xreparent.parent != b_.root_;
      return;
    case PropertyNotify:
      if (event.xproperty.atom == b_.atoms_[kNetFrameExtents] && mapped_ && !outdated) CheckMoved();
      return;
    case ConfigureNotify:
      if (outdated) return;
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
      AddDamage({event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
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

}  // namespace

std::unique_ptr<Backend> Backend::Create() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw EOutOfResources("Cannot open display: DISPLAY is not set");
  Display* display = XOpenDisplay(name);
  if (!display) throw EOutOfResources(std::string("Cannot open display \"") + name + "\"");
  g_displayName = name;
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  return std::make_unique<X11Backend>(display);
}

std::string ProgramFilePath() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vcl::backend
