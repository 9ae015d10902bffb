// The Win32 back-end's own declarations, shared by its three parts and seen by nothing else:
//   draw.cpp  the painter, colours, fonts, icons and cursors; every window paints into an
//             off-screen bitmap in WM_PAINT, which is then copied to the screen
//             (Win32Window::Paint).
//   wm.cpp    what Windows must know of a window: creation, frame, placement, stacking,
//             activation and enabling, and how the window handles its messages
//             (Win32Window::Handle); and the screen with its pixels per inch.
//   loop.cpp  the event loop (ProcessMessages), the window procedures (WindowProc hands each
//             message to its Win32Window; AppWindowProc serves the hidden application window,
//             which stands in the task bar, owns every top-level window and receives the
//             timers and the session's end), timers and the opener.
//
// Text is UTF-8 everywhere above this back-end; the wide ("W") functions get it as UTF-16.
#pragma once

// Our own headers come first: windows.h defines macros (CreateWindow, DrawText) that would
// rename the methods declared there.
#include "vcl/backend.h"
#include "vcl/backend_support.h"
#include "vcl/sysutils.h"
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
// clang-format on

// windows.h maps these to their A or W variants; here they are the names of our own methods.
#undef CreateWindow
#undef DrawText

namespace vcl::backend::win32 {

const wchar_t kWindowClass[] = L"VclWindow";
const wchar_t kAppWindowClass[] = L"VclApplication";

std::wstring Widen(std::string_view utf8);
std::string Narrow(const wchar_t* wide, int length);

inline COLORREF ToColorRef(Rgb rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// An icon handle from a straight-alpha picture; null when it cannot be made.
HICON IconFromImage(const Image& image);

// The per-monitor DPI functions of Windows 10 (1607 and later) and GetDpiForMonitor of
// Windows 8.1, looked up at run time so that the programs still start on older systems, where
// every one of them is null and the system-wide pixels per inch (GetDeviceCaps) stand in.
struct DpiFunctions {
  UINT(WINAPI* forWindow)(HWND) = nullptr;
  UINT(WINAPI* forSystem)() = nullptr;
  BOOL(WINAPI* adjustWindowRect)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
  HRESULT(WINAPI* forMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;  // shcore.dll
  HMODULE shcore = nullptr;
};
DpiFunctions LoadDpiFunctions();

class Win32Window;

class Win32Backend : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  void SetApplication(const std::string& title, const std::string& instance,
                      const Image* icon) override;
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
  bool DisableApplicationWindow() override;
  void EnableApplicationWindow() override;

 private:
  std::unique_ptr<Window> MakeWindow(WindowKind kind, Window* parent, int width, int height,
                                     const FrameStyle& style, WindowListener* listener) override;
  friend class Win32Window;
  friend class Win32Painter;

  static LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleAppMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HFONT Font(FontId id) { return fonts_.At(id); }
  HCURSOR DragCursor();
  void UnregisterClasses();
  // The pixels per inch of a window's monitor (of the primary one for null), and the outer
  // rectangle Windows makes around a client rectangle at that many.
  int WindowDpi(HWND hwnd);
  RECT AdjustedRect(RECT client, DWORD style, DWORD exStyle, int dpi);

  HINSTANCE instance_;
  bool comInitialized_ = false;
  DpiFunctions dpi_;
  HWND app_ = nullptr;       // the hidden application window
  HDC measureDc_ = nullptr;  // a memory DC on the screen, for measuring text
  HICON appIcon_ = nullptr, appSmallIcon_ = nullptr;  // MAINICON, shared: never destroyed
  HICON madeAppIcon_ = nullptr;  // made from the picture when there is no MAINICON
  HCURSOR dragCursor_ = nullptr;
  Win32Window* hovered_ = nullptr;  // the window the pointer was last seen moving over
  // Top-level windows in the order they were made: the first one is the main window, which
  // the task bar entry's Close closes.
  std::vector<Win32Window*> topLevels_;

  FontCache<HFONT> fonts_;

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
  // The pointer has left: tracking ends and the listener is told.
  void PointerLeft();
  // The window's monitor has other pixels per inch than its layout: the listener rescales.
  void DpiChanged(int dpi, const RECT* suggested);

  Win32Backend& b_;
  const WindowKind kind_;
  WindowListener* const listener_;
  HWND hwnd_ = nullptr;
  DWORD style_ = 0, exStyle_ = 0;

  int width_ = 0, height_ = 0;     // client size
  int layoutDpi_ = 96;             // the pixels per inch the listener's layout is made for
  bool releasingCapture_ = false;  // our own ReleaseCapture: no press is lost
  bool shown_ = false;             // Show was called, Hide was not
  bool trackingLeave_ = false;     // TrackMouseEvent is watching for the pointer to leave
  HCURSOR cursor_;
  HICON icon_ = nullptr;

  // What the listener was last told (or asked for itself), so only real changes are reported.
  int reportedWidth_ = -1, reportedHeight_ = -1;
  int reportedLeft_ = INT_MIN, reportedTop_ = INT_MIN;
  int requestedWidth_ = -1, requestedHeight_ = -1;  // the client size last asked for

  // The off-screen buffer: a bitmap at least the size of the client area in a memory DC (see
  // GrowBuffer).
  HDC bufferDc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ oldBuffer_ = nullptr;
  int bufferWidth_ = 0, bufferHeight_ = 0;
};

}  // namespace vcl::backend::win32
