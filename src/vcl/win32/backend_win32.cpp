// The Win32 back-end of the class library: backend.h implemented with USER32, GDI32 and SHELL32.
//
// Where to start reading: Win32Backend::ProcessMessages is the event loop (PeekMessage, then
// WaitMessage when idle). Every native window shares one window class whose procedure,
// WindowProc, hands each message to the Win32Window it belongs to (Win32Window::Handle); the
// hidden application window (AppWindowProc) stands in the task bar, owns every top-level window
// and receives the timers and the session's end. Painting happens in WM_PAINT, which Windows
// sends when the queue is otherwise empty: a Win32Painter draws into the window's off-screen
// bitmap, which is then copied to the screen.
//
// Text is UTF-8 everywhere above this file; the wide ("W") functions get it as UTF-16.

// Our own headers come first: windows.h defines macros (CreateWindow, DrawText) that would
// rename the methods declared there.
#include "vcl/backend.h"
#include "vcl/sysutils.h"
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
// clang-format on

// windows.h maps these to their A or W variants; here they are the names of our own methods.
#undef CreateWindow
#undef DrawText

namespace vcl::backend {
namespace {

const wchar_t kWindowClass[] = L"VclWindow";
const wchar_t kAppWindowClass[] = L"VclApplication";

// The drag cursor: an arrow with a small box below it. 'X' is black, 'o' white, '.' transparent;
// the hot spot is the arrow's tip at (0, 0). The same picture as the X11 back-end's.
const char* const kDragCursor[16] = {
    "X...............", "XX..............", "XoX.............", "XooX............",
    "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
    "XoooXXXX........", "XooX............", "XoX.............", "XX..XXXXXXXXX...",
    "X...XoooooooX...", "....XoooooooX...", "....XoooooooX...", "....XXXXXXXXX...",
};

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(0, n)), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* wide, int length) {
  if (length <= 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(std::max(0, n)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

COLORREF ToColorRef(Rgb rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

Rect Intersect(const Rect& a, const Rect& b) {
  int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return Rect{};
  return Rect{x, y, right - x, bottom - y};
}

// An icon handle from a straight-alpha picture: a 32-bit colour bitmap with its alpha, and a
// mask that says the same for systems that ignore the alpha.
HICON IconFromImage(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down rows, as Image holds them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  std::copy(image.pixels.begin(), image.pixels.end(), static_cast<std::uint32_t*>(bits));
  // The mask: one bit a pixel, rows padded to 16 bits; a set bit is transparent.
  const int stride = ((image.width + 15) / 16) * 2;
  std::vector<unsigned char> maskBits(static_cast<size_t>(stride) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if ((image.pixels[static_cast<size_t>(y) * image.width + x] >> 24) < 128)
        maskBits[static_cast<size_t>(y) * stride + x / 8] |=
            static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, maskBits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

class Win32Window;

class Win32Backend : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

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
  friend class Win32Window;
  friend class Win32Painter;

  static LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleAppMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HFONT Font(FontId id) { return fonts_.at(static_cast<size_t>(id)); }
  HCURSOR DragCursor();

  HINSTANCE instance_;
  HWND app_ = nullptr;       // the hidden application window
  HDC measureDc_ = nullptr;  // a memory DC on the screen, for measuring text
  HICON appIcon_ = nullptr;
  HCURSOR dragCursor_ = nullptr;
  // Top-level windows in the order they were made: the first one is the main window, which
  // the task bar entry's Close closes.
  std::vector<Win32Window*> topLevels_;

  std::map<std::tuple<std::string, double, bool, bool>, FontId> fontIds_;
  std::vector<HFONT> fonts_;

  std::unordered_map<UINT_PTR, std::function<void()>> timers_;
  TimerId nextTimerId_ = 1;
  std::function<void()> endSessionHandler_;
};

// Paints into a window's off-screen bitmap, never outside the area being repainted.
class Win32Painter : public Painter {
 public:
  Win32Painter(Win32Backend& backend, HDC dc, const Rect& area)
      : b_(backend), dc_(dc), area_(area) {
    SetClip(area);
  }

  void SetClip(const Rect& r) override {
    clip_ = Intersect(area_, r);
    if (clip_.Empty()) return;  // Every drawing call checks clip_ first.
    HRGN region = CreateRectRgn(clip_.x, clip_.y, clip_.x + clip_.w, clip_.y + clip_.h);
    SelectClipRgn(dc_, region);
    DeleteObject(region);
  }

  void FillRect(const Rect& r, Rgb color) override {
    if (clip_.Empty() || r.Empty()) return;
    RECT rect{r.x, r.y, r.x + r.w, r.y + r.h};
    SetDCBrushColor(dc_, ToColorRef(color));
    ::FillRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  }

  void DrawText(FontId font, int x, int y, std::string_view utf8, Rgb color) override {
    if (clip_.Empty() || utf8.empty()) return;
    const std::wstring text = Widen(utf8);
    HGDIOBJ old = SelectObject(dc_, b_.Font(font));
    // TA_TOP puts the top of the text cell at y, so the baseline is at y + ascent.
    SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, ToColorRef(color));
    ExtTextOutW(dc_, x, y, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
    SelectObject(dc_, old);
  }

  void DrawImage(const Image& image, int x, int y) override {
    if (clip_.Empty()) return;
    // Icons are tiny: runs of equal opaque pixels drawn as rectangles are quick enough and
    // apply the alpha test exactly, with no mask bitmap.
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
  Win32Backend& b_;
  HDC dc_;
  Rect area_, clip_;
};

class Win32Window : public Window {
 public:
  Win32Window(Win32Backend& backend, WindowKind kind, Win32Window* parent, const FrameStyle& style,
              WindowListener* listener);
  ~Win32Window() override;

  void SetPosition(int x, int y) override;
  void SetClientSize(int width, int height) override;
  FrameExtents GetFrameExtents() override;
  void ClientOrigin(int* x, int* y) override;
  void SetCaption(const std::string& utf8) override;
  void SetIcon(const Image& icon) override;
  void Show() override;
  void Hide() override;
  void Activate() override;
  void SetEnabled(bool enabled) override;
  void Invalidate(const Rect& r) override;
  void SetCursor(CursorShape shape) override;
  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(hwnd_); }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  WindowListener* listener() const { return listener_; }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  void ReportMove();

  Win32Backend& b_;
  const WindowKind kind_;
  WindowListener* const listener_;
  HWND hwnd_ = nullptr;
  DWORD style_ = 0, exStyle_ = 0;

  int width_ = 0, height_ = 0;  // client size
  bool shown_ = false;          // Show was called, Hide was not
  bool trackingLeave_ = false;  // TrackMouseEvent is watching for the pointer to leave
  HCURSOR cursor_;
  HICON icon_ = nullptr;

  // What the listener was last told (or asked for itself), so only real changes are reported.
  int reportedWidth_ = -1, reportedHeight_ = -1;
  int reportedLeft_ = INT_MIN, reportedTop_ = INT_MIN;

  // The off-screen buffer: a bitmap the size of the client area in a memory DC.
  HDC bufferDc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ oldBuffer_ = nullptr;
  int bufferWidth_ = 0, bufferHeight_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The back-end.

Win32Backend::Win32Backend() : instance_(GetModuleHandleW(nullptr)) {
  // No CS_DBLCLKS: a double click must arrive as two presses, the way the forms count clicks.
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = Win32Window::WindowProc;
  cls.hInstance = instance_;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.lpszClassName = kWindowClass;
  WNDCLASSEXW appCls = cls;
  appCls.lpfnWndProc = AppWindowProc;
  appCls.lpszClassName = kAppWindowClass;
  appIcon_ = LoadIconW(instance_, L"MAINICON");
  appCls.hIcon = appIcon_;
  if (!RegisterClassExW(&cls) || !RegisterClassExW(&appCls))
    throw EOutOfResources("Cannot register the window classes");

  measureDc_ = CreateCompatibleDC(nullptr);
  if (!measureDc_) throw EOutOfResources("Cannot create a device context");

  // The application window: zero size, so it is never seen, but visible with a caption, so it
  // stands in the task bar for the whole program. It exists from the start because it also
  // receives the timers.
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  app_ = CreateWindowExW(0, kAppWindowClass, L"",
                         WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                         cx / 2, cy / 2, 0, 0, nullptr, nullptr, instance_, this);
  if (!app_) {
    DeleteDC(measureDc_);
    throw EOutOfResources("Cannot create the application window");
  }
}

Win32Backend::~Win32Backend() {
  for (const auto& [id, callback] : timers_) KillTimer(app_, id);
  SetWindowLongPtrW(app_, GWLP_USERDATA, 0);
  DestroyWindow(app_);
  for (HFONT font : fonts_) DeleteObject(font);
  DeleteDC(measureDc_);
  if (dragCursor_) DestroyCursor(dragCursor_);
  UnregisterClassW(kWindowClass, instance_);
  UnregisterClassW(kAppWindowClass, instance_);
}

void Win32Backend::SetApplication(const std::string& title, const std::string&, const Image* icon) {
  SetWindowTextW(app_, Widen(title).c_str());
  // The icon resource offers every size the task bar may want; the picture is the fallback.
  HICON big = appIcon_ ? appIcon_ : (icon ? IconFromImage(*icon) : nullptr);
  if (big) {
    SendMessageW(app_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(app_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(big));
    appIcon_ = big;
  }
  ShowWindow(app_, SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK Win32Backend::AppWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages arrive before CreateWindowExW returns the handle.
    static_cast<Win32Backend*>(create->lpCreateParams)->app_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleAppMessage(message, wParam, lParam);
}

LRESULT Win32Backend::HandleAppMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: {
      // One-shot: the timer is killed before its callback, which may start or stop timers.
      KillTimer(app_, wParam);
      auto it = timers_.find(wParam);
      if (it == timers_.end()) return 0;
      std::function<void()> callback = std::move(it->second);
      timers_.erase(it);
      callback();
      return 0;
    }
    case WM_CLOSE:
      // The task bar entry's Close (or Alt+F4 on it) closes the main window, which decides.
      if (!topLevels_.empty() && topLevels_.front()->listener())
        topLevels_.front()->listener()->OnCloseRequest();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam && endSessionHandler_) endSessionHandler_();
      return 0;
  }
  return DefWindowProcW(app_, message, wParam, lParam);
}

std::unique_ptr<Window> Win32Backend::CreateWindow(WindowKind kind, Window* parent,
                                                   const FrameStyle& style,
                                                   WindowListener* listener) {
  if (kind == WindowKind::kChild && !parent)
    throw EInvalidOperation("A child window needs a parent window");
  return std::make_unique<Win32Window>(*this, kind, static_cast<Win32Window*>(parent), style,
                                       listener);
}

Rect Win32Backend::PrimaryScreen() {
  return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int Win32Backend::PixelsPerInch() {
  HDC screen = GetDC(nullptr);
  const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return ppi > 0 ? ppi : 96;
}

FontId Win32Backend::OpenFont(const FontSpec& wanted) {
  auto key = std::make_tuple(wanted.face, wanted.pixelSize, wanted.bold, wanted.italic);
  if (auto it = fontIds_.find(key); it != fontIds_.end()) return it->second;
  // A negative height asks for the em size (character height), not the cell height.
  const int height = -static_cast<int>(std::lround(wanted.pixelSize));
  HFONT font =
      CreateFontW(height, 0, 0, 0, wanted.bold ? FW_BOLD : FW_NORMAL, wanted.italic ? TRUE : FALSE,
                  FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Widen(wanted.face).c_str());
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!font) throw EOutOfResources("No font is installed");
  fonts_.push_back(font);
  FontId id = static_cast<FontId>(fonts_.size() - 1);
  fontIds_.emplace(key, id);
  return id;
}

FontMetrics Win32Backend::GetFontMetrics(FontId font) {
  HGDIOBJ old = SelectObject(measureDc_, Font(font));
  TEXTMETRICW metrics{};
  GetTextMetricsW(measureDc_, &metrics);
  SelectObject(measureDc_, old);
  return FontMetrics{static_cast<int>(metrics.tmAscent), static_cast<int>(metrics.tmDescent)};
}

int Win32Backend::TextWidth(FontId font, std::string_view utf8) {
  if (utf8.empty()) return 0;
  const std::wstring text = Widen(utf8);
  HGDIOBJ old = SelectObject(measureDc_, Font(font));
  SIZE size{};
  GetTextExtentPoint32W(measureDc_, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(measureDc_, old);
  return size.cx;
}

std::string Win32Backend::FontFamily(FontId font) {
  HGDIOBJ old = SelectObject(measureDc_, Font(font));
  wchar_t face[LF_FACESIZE] = {};
  const int length = GetTextFaceW(measureDc_, LF_FACESIZE, face);
  SelectObject(measureDc_, old);
  // GetTextFaceW counts the terminating null.
  return Narrow(face, std::max(0, length - 1));
}

void Win32Backend::ProcessMessages(bool wait) {
  MSG msg;
  // WaitMessage sleeps until a message arrives that no Peek has seen yet, so the check for
  // pending ones must come first.
  if (wait && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
  // Windows hands out WM_PAINT and WM_TIMER only when nothing else is queued: input first,
  // then timers and repaints, as the contract wants.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Nobody here posts WM_QUIT; put it back for whoever did.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TimerId Win32Backend::StartTimer(int milliseconds, std::function<void()> callback) {
  TimerId id = nextTimerId_++;
  if (!SetTimer(app_, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(0, milliseconds)),
                nullptr))
    throw EOutOfResources("Cannot start a timer");
  timers_[static_cast<UINT_PTR>(id)] = std::move(callback);
  return id;
}

void Win32Backend::StopTimer(TimerId id) {
  KillTimer(app_, static_cast<UINT_PTR>(id));
  timers_.erase(static_cast<UINT_PTR>(id));
}

void Win32Backend::SetEndSessionHandler(std::function<void()> handler) {
  endSessionHandler_ = std::move(handler);
}

void Win32Backend::OpenDocument(Window* owner, const std::string& address) {
  HWND hwnd = owner ? reinterpret_cast<HWND>(owner->NativeHandle()) : nullptr;
  // The outcome is not reported (backend.h): a missing browser is the shell's to tell.
  ShellExecuteW(hwnd, L"open", Widen(address).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

// The drag cursor is made the first time a control asks for it: most runs never need it.
HCURSOR Win32Backend::DragCursor() {
  if (dragCursor_) return dragCursor_;
  const int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
  const int stride = ((w + 15) / 16) * 2;  // rows of the planes are padded to 16 bits
  // AND plane: 1 keeps the screen (transparent); XOR plane: 1 inverts, which over the cleared
  // pixels of an opaque point gives white. Bits are most significant first.
  std::vector<unsigned char> andPlane(static_cast<size_t>(stride) * h, 0xFF);
  std::vector<unsigned char> xorPlane(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < 16 && y < h; ++y) {
    for (int x = 0; x < 16 && x < w; ++x) {
      const char c = kDragCursor[y][x];
      const auto bit = static_cast<unsigned char>(0x80 >> (x % 8));
      const size_t at = static_cast<size_t>(y) * stride + x / 8;
      if (c != '.') andPlane[at] &= static_cast<unsigned char>(~bit);
      if (c == 'o') xorPlane[at] |= bit;
    }
  }
  dragCursor_ = CreateCursor(instance_, 0, 0, w, h, andPlane.data(), xorPlane.data());
  if (!dragCursor_) dragCursor_ = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  return dragCursor_;
}

// ---------------------------------------------------------------------------------------------
// Windows.

Win32Window::Win32Window(Win32Backend& backend, WindowKind kind, Win32Window* parent,
                         const FrameStyle& style, WindowListener* listener)
    : b_(backend),
      kind_(kind),
      listener_(listener),
      cursor_(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW))) {
  HWND parentHwnd = nullptr;
  // Children are clipped out of their parent's painting: the parent's off-screen copy must not
  // overwrite a child that paints itself.
  switch (kind) {
    case WindowKind::kTopLevel:
      style_ = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
      if (style.sizeable) style_ |= WS_THICKFRAME;
      // Windows has no close button without the system menu; the menu carries both.
      if (style.systemMenu || style.closeButton) style_ |= WS_SYSMENU;
      if (style.minimizeButton) style_ |= WS_MINIMIZEBOX;
      if (style.maximizeButton) style_ |= WS_MAXIMIZEBOX;
      if (style.stayOnTop) exStyle_ |= WS_EX_TOPMOST;
      if (style.dialog) exStyle_ |= WS_EX_DLGMODALFRAME;
      // Owned by the application window: no task bar entry of its own, and kept above it.
      parentHwnd = b_.app_;
      break;
    case WindowKind::kChild:
      style_ = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      parentHwnd = parent->hwnd_;
      break;
    case WindowKind::kPopup:
      style_ = WS_POPUP;
      exStyle_ = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
      break;
  }
  hwnd_ = CreateWindowExW(exStyle_, kWindowClass, L"", style_, 0, 0, 0, 0, parentHwnd, nullptr,
                          b_.instance_, this);
  if (!hwnd_) throw EOutOfResources("Cannot create a window");
  if (kind == WindowKind::kTopLevel) b_.topLevels_.push_back(this);
}

Win32Window::~Win32Window() {
  auto& list = b_.topLevels_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (hwnd_) {
    // No more messages for this object while the native window goes.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (GetCapture() == hwnd_) ReleaseCapture();
    DestroyWindow(hwnd_);
  }
  if (bufferDc_) {
    SelectObject(bufferDc_, oldBuffer_);
    DeleteDC(bufferDc_);
  }
  if (buffer_) DeleteObject(buffer_);
  if (icon_) DestroyIcon(icon_);
}

void Win32Window::SetPosition(int x, int y) {
  if (kind_ == WindowKind::kTopLevel) {
    reportedLeft_ = x;
    reportedTop_ = y;
  }
  // Top-level and popup: the outer frame's top-left on the screen; child: in the parent's
  // client area. Windows means exactly that by a window's position in each case.
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::SetClientSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  reportedWidth_ = width_;
  reportedHeight_ = height_;
  RECT r{0, 0, width_, height_};
  if (kind_ == WindowKind::kTopLevel) AdjustWindowRectEx(&r, style_, FALSE, exStyle_);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A child of zero size is hidden, and comes back when it has a size again.
  if (kind_ == WindowKind::kChild) {
    const bool empty = width_ == 0 || height_ == 0;
    ShowWindow(hwnd_, empty || !shown_ ? SW_HIDE : SW_SHOWNA);
  }
}

FrameExtents Win32Window::GetFrameExtents() {
  if (kind_ != WindowKind::kTopLevel) return {};
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, style_, FALSE, exStyle_);
  return FrameExtents{-r.left, r.right, -r.top, r.bottom};
}

void Win32Window::ClientOrigin(int* x, int* y) {
  POINT p{0, 0};
  ClientToScreen(hwnd_, &p);
  *x = p.x;
  *y = p.y;
}

void Win32Window::SetCaption(const std::string& utf8) {
  if (kind_ == WindowKind::kTopLevel) SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

void Win32Window::SetIcon(const Image& icon) {
  if (kind_ != WindowKind::kTopLevel) return;
  HICON made = IconFromImage(icon);
  if (!made) return;
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
  if (icon_) DestroyIcon(icon_);
  icon_ = made;
}

void Win32Window::Show() {
  shown_ = true;
  switch (kind_) {
    case WindowKind::kTopLevel:
      ShowWindow(hwnd_, SW_SHOW);
      break;
    case WindowKind::kChild:
      if (width_ > 0 && height_ > 0) ShowWindow(hwnd_, SW_SHOWNA);
      break;
    case WindowKind::kPopup:
      // Above everything, without taking the activation from the window under the pointer.
      SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      break;
  }
}

void Win32Window::Hide() {
  shown_ = false;
  ShowWindow(hwnd_, SW_HIDE);
}

void Win32Window::Activate() {
  if (kind_ != WindowKind::kTopLevel) return;
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
}

void Win32Window::SetEnabled(bool enabled) {
  if (kind_ == WindowKind::kTopLevel) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

void Win32Window::Invalidate(const Rect& r) {
  if (r.Empty()) return;
  RECT rect{r.x, r.y, r.x + r.w, r.y + r.h};
  // No erase: every pixel of the area is painted from the off-screen buffer.
  InvalidateRect(hwnd_, &rect, FALSE);
}

void Win32Window::SetCursor(CursorShape shape) {
  cursor_ = shape == CursorShape::kDrag
                ? b_.DragCursor()
                : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The pointer may be over the window already: show the new shape without waiting for a move.
  POINT p;
  if (GetCursorPos(&p) && WindowFromPoint(p) == hwnd_) ::SetCursor(cursor_);
}

void Win32Window::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const Rect dirty =
      Intersect(Rect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                     ps.rcPaint.bottom - ps.rcPaint.top},
                Rect{0, 0, width_, height_});
  if (!dirty.Empty() && listener_) {
    if (!buffer_ || bufferWidth_ != width_ || bufferHeight_ != height_) {
      if (!bufferDc_) bufferDc_ = CreateCompatibleDC(dc);
      HBITMAP fresh = CreateCompatibleBitmap(dc, width_, height_);
      HGDIOBJ previous = SelectObject(bufferDc_, fresh);
      if (!oldBuffer_) oldBuffer_ = previous;
      if (buffer_) DeleteObject(buffer_);
      buffer_ = fresh;
      bufferWidth_ = width_;
      bufferHeight_ = height_;
    }
    {
      Win32Painter painter(b_, bufferDc_, dirty);
      listener_->OnPaint(painter, dirty);
    }
    SelectClipRgn(bufferDc_, nullptr);
    BitBlt(dc, dirty.x, dirty.y, dirty.w, dirty.h, bufferDc_, dirty.x, dirty.y, SRCCOPY);
  }
  EndPaint(hwnd_, &ps);
}

void Win32Window::ReportMove() {
  if (kind_ != WindowKind::kTopLevel || !listener_ || IsIconic(hwnd_)) return;
  RECT r;
  if (!GetWindowRect(hwnd_, &r)) return;
  if (r.left == reportedLeft_ && r.top == reportedTop_) return;
  reportedLeft_ = r.left;
  reportedTop_ = r.top;
  listener_->OnMove(r.left, r.top);
}

std::optional<MouseButton> ToMouseButton(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      return MouseButton::kLeft;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      return MouseButton::kMiddle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return MouseButton::kRight;
    default:
      return std::nullopt;
  }
}

Key ToKey(WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_RETURN:
      return Key::kEnter;
    case VK_SPACE:
      return Key::kSpace;
    case VK_ESCAPE:
      return Key::kEscape;
    case VK_TAB:
      return Key::kTab;
    default:
      return Key::kOther;
  }
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages arrive before CreateWindowExW returns the handle.
    static_cast<Win32Window*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // A parent destroyed first takes its children with it; their objects must not use the
    // handle afterwards, since Windows may give it to a new window.
    self->hwnd_ = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // Structure messages keep our own state right even for a window without a listener.
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel; erasing first would only flicker
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) return 0;
      width_ = LOWORD(lParam);
      height_ = HIWORD(lParam);
      if (kind_ == WindowKind::kTopLevel && listener_ &&
          (width_ != reportedWidth_ || height_ != reportedHeight_)) {
        reportedWidth_ = width_;
        reportedHeight_ = height_;
        listener_->OnResize(width_, height_);
      }
      return 0;
    case WM_MOVE:
      ReportMove();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(cursor_);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Never DefWindowProc's DestroyWindow: the form decides whether and how it closes.
      if (listener_) listener_->OnCloseRequest();
      return 0;
  }
  if (!listener_) return DefWindowProcW(hwnd_, message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      // The capture sends the release to this window even when it happens outside.
      SetCapture(hwnd_);
      listener_->OnMouseDown(*ToMouseButton(message), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      if (!(wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) && GetCapture() == hwnd_)
        ReleaseCapture();
      listener_->OnMouseUp(*ToMouseButton(message), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
      }
      listener_->OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      listener_->OnMouseLeave();
      return 0;
    case WM_KEYDOWN:
      listener_->OnKeyDown(ToKey(wParam));
      return 0;
    case WM_KEYUP:
      listener_->OnKeyUp(ToKey(wParam));
      return 0;
    case WM_ACTIVATE:
      listener_->OnActivate(LOWORD(wParam) != WA_INACTIVE);
      break;  // DefWindowProc gives the keyboard focus to the activated window
    case WM_MOUSEACTIVATE:
      // A click on a tool-tip must not take the activation from the form under it.
      if (kind_ == WindowKind::kPopup) return MA_NOACTIVATE;
      break;
  }
  // WM_SYSKEYDOWN among others: Alt+F4 becomes SC_CLOSE, then WM_CLOSE above.
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<Backend> Backend::Create() {
  return std::make_unique<Win32Backend>();
}

std::string ProgramFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Narrow(buffer.data(), static_cast<int>(length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vcl::backend
