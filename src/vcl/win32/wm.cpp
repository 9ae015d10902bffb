// Windows and the screen: creating windows, their frames, placement, stacking, activation and
// enabling, how a window handles its messages (Win32Window::Handle), the application window's
// identity, and the screen's size and pixels per inch.
#include "vcl/win32/win32.h"

namespace vcl::backend::win32 {
namespace {

// A function of a system DLL by name, or null where this Windows has none.
template <typename Function>
void Lookup(HMODULE module, const char* name, Function* out) {
  FARPROC found = module ? GetProcAddress(module, name) : nullptr;
  static_assert(sizeof found == sizeof *out);
  std::memcpy(out, &found, sizeof *out);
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

}  // namespace

DpiFunctions LoadDpiFunctions() {
  DpiFunctions f;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  Lookup(user32, "GetDpiForWindow", &f.forWindow);
  Lookup(user32, "GetDpiForSystem", &f.forSystem);
  Lookup(user32, "AdjustWindowRectExForDpi", &f.adjustWindowRect);
  f.shcore = LoadLibraryW(L"shcore.dll");
  Lookup(f.shcore, "GetDpiForMonitor", &f.forMonitor);
  return f;
}

void Win32Backend::SetApplication(const std::string& title, const std::string&, const Image* icon) {
  SetWindowTextW(app_, Widen(title).c_str());
  // The icon resource offers every size the task bar may want; the picture is the fallback.
  if (!appIcon_ && icon) appIcon_ = appSmallIcon_ = madeAppIcon_ = IconFromImage(*icon);
  if (appIcon_) {
    SendMessageW(app_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
    SendMessageW(app_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(appSmallIcon_ ? appSmallIcon_ : appIcon_));
  }
  ShowWindow(app_, SW_SHOWNOACTIVATE);
}

std::unique_ptr<Window> Win32Backend::MakeWindow(WindowKind kind, Window* parent, int width,
                                                 int height, const FrameStyle& style,
                                                 WindowListener* listener) {
  auto window = std::make_unique<Win32Window>(*this, kind, static_cast<Win32Window*>(parent), style,
                                              listener);
  // Windows sizes a window before showing it, nobody in between.
  window->SetClientSize(width, height);
  return window;
}

Rect Win32Backend::PrimaryScreen() {
  return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The forms are laid out before their windows exist, for the monitor they open on: the primary
// one (the ruler is centred on it; the About box's corner lies on it).
int Win32Backend::PixelsPerInch() {
  return WindowDpi(nullptr);
}

int Win32Backend::WindowDpi(HWND hwnd) {
  if (hwnd && dpi_.forWindow) {
    if (const UINT dpi = dpi_.forWindow(hwnd)) return static_cast<int>(dpi);
  }
  UINT x = 0, y = 0;
  if (dpi_.forMonitor) {
    HMONITOR monitor = hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (SUCCEEDED(dpi_.forMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && y > 0)
      return static_cast<int>(y);
  }
  if (dpi_.forSystem) {
    if (const UINT dpi = dpi_.forSystem()) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return ppi > 0 ? ppi : 96;
}

RECT Win32Backend::AdjustedRect(RECT r, DWORD style, DWORD exStyle, int dpi) {
  if (!dpi_.adjustWindowRect ||
      !dpi_.adjustWindowRect(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return r;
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
      // A fixed dialog frame for dialogs that cannot be sized; a sizeable one keeps its frame.
      if (style.dialog && !style.sizeable) exStyle_ |= WS_EX_DLGMODALFRAME;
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
  // The layout above was made for the primary monitor, where a new window starts.
  layoutDpi_ = b_.PixelsPerInch();
  if (kind == WindowKind::kTopLevel) b_.topLevels_.push_back(this);
}

Win32Window::~Win32Window() {
  auto& list = b_.topLevels_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (b_.hovered_ == this) b_.hovered_ = nullptr;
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
  reportedWidth_ = requestedWidth_ = width_;
  reportedHeight_ = requestedHeight_ = height_;
  RECT r{0, 0, width_, height_};
  if (kind_ == WindowKind::kTopLevel) r = b_.AdjustedRect(r, style_, exStyle_, b_.WindowDpi(hwnd_));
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
  // The frame for the pixels per inch of the window's monitor.
  const RECT r = b_.AdjustedRect(RECT{0, 0, 0, 0}, style_, exStyle_, b_.WindowDpi(hwnd_));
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
    case WindowKind::kTopLevel: {
      // Placed on a monitor of another scaling than the layout's: laid out again first.
      const int dpi = b_.WindowDpi(hwnd_);
      if (dpi != layoutDpi_) DpiChanged(dpi, nullptr);
      ShowWindow(hwnd_, SW_SHOW);
      break;
    }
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
  // ShowWindow(SW_HIDE) would activate some other window, maybe another program's; whoever
  // hides a window gives the activation where it belongs.
  SetWindowPos(
      hwnd_, nullptr, 0, 0, 0, 0,
      SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void Win32Window::Activate() {
  if (kind_ != WindowKind::kTopLevel) return;
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
}

// Windows itself refuses a disabled window every input: clicks, keys, activation, moving,
// sizing and closing from the frame or the task bar.
void Win32Window::SetEnabled(bool enabled) {
  if (kind_ != WindowKind::kTopLevel) return;
  if (!enabled && GetCapture() == hwnd_) ReleaseCapture();
  EnableWindow(hwnd_, enabled ? TRUE : FALSE);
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

void Win32Window::DpiChanged(int dpi, const RECT* suggested) {
  layoutDpi_ = dpi;
  if (!listener_ || kind_ != WindowKind::kTopLevel) return;
  Rect place;
  if (suggested)
    place = Rect{suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top};
  listener_->OnDpiChanged(dpi, place);
}

void Win32Window::PointerLeft() {
  if (trackingLeave_ && hwnd_) {
    TRACKMOUSEEVENT cancel{sizeof cancel, TME_LEAVE | TME_CANCEL, hwnd_, 0};
    TrackMouseEvent(&cancel);
  }
  trackingLeave_ = false;
  if (b_.hovered_ == this) b_.hovered_ = nullptr;
  if (listener_) listener_->OnMouseLeave();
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
    case WM_GETMINMAXINFO:
      // The smallest frame a user may drag is no limit on the size the form asks for: a narrow
      // ruler keeps its width where the caption's buttons have grown (many pixels per inch).
      if (kind_ == WindowKind::kTopLevel && requestedWidth_ >= 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const RECT r = b_.AdjustedRect(RECT{0, 0, requestedWidth_, requestedHeight_}, style_,
                                       exStyle_, b_.WindowDpi(hwnd_));
        info->ptMinTrackSize.x = std::min<LONG>(info->ptMinTrackSize.x, r.right - r.left);
        info->ptMinTrackSize.y = std::min<LONG>(info->ptMinTrackSize.y, r.bottom - r.top);
      }
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scaling (per-monitor awareness, see the manifest).
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (listener_) {
        DpiChanged(HIWORD(wParam), suggested);
      } else {
        layoutDpi_ = HIWORD(wParam);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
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
      // Only the left button presses controls: its capture sends the release to this window
      // even when it happens outside. The other buttons take nothing they could strand.
      if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) SetCapture(hwnd_);
      listener_->OnMouseDown(*ToMouseButton(message), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      listener_->OnMouseUp(*ToMouseButton(message), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // Released after the listener saw the release: giving it up is not a lost press.
      if (message == WM_LBUTTONUP && hwnd_ && GetCapture() == hwnd_) {
        releasingCapture_ = true;
        ReleaseCapture();
        releasingCapture_ = false;
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Someone else took the capture (a window of the system, a menu, a drag): any press in
      // progress is off.
      if (!releasingCapture_ && reinterpret_cast<HWND>(lParam) != hwnd_) listener_->OnCancelMode();
      return 0;
    case WM_CANCELMODE:
      // Sent when a system dialog or a menu comes up: give up the capture and the press.
      if (GetCapture() == hwnd_) ReleaseCapture();
      listener_->OnCancelMode();
      break;
    case WM_MOUSEMOVE:
      // The pointer came from another of our windows: that one hears of the leave first, as
      // X11 orders them. Windows posts WM_MOUSELEAVE when it next checks, maybe after moves
      // here, and a late leave would cancel what these moves started (a tool-tip's wait).
      if (Win32Window* previous = b_.hovered_; previous && previous != this)
        previous->PointerLeft();
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
      }
      b_.hovered_ = this;
      listener_->OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSELEAVE:
      // Ignored when the leave was told already (see WM_MOUSEMOVE).
      if (trackingLeave_) PointerLeft();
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

}  // namespace vcl::backend::win32
