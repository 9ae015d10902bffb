// The run-time: the back-end's start and end, the event loop, the window procedures that hand
// each message to its window, timers, the session's end and the document opener.
//
// Where to start reading: Win32Backend::ProcessMessages is the event loop (PeekMessage, then
// WaitMessage when idle). Every native window shares one window class whose procedure,
// WindowProc, hands each message to the Win32Window it belongs to (Win32Window::Handle, in
// wm.cpp with the rest of the window).
// Painting happens in WM_PAINT, which Windows sends when the queue is otherwise empty.
#include "vcl/win32/win32.h"

namespace vcl::backend::win32 {

// ---------------------------------------------------------------------------------------------
// The back-end.

Win32Backend::Win32Backend() : instance_(GetModuleHandleW(nullptr)) {
  // The shell (ShellExecuteW) may use COM: it asks for an apartment-threaded thread, without
  // the old OLE1 DDE.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  comInitialized_ = SUCCEEDED(com);
  dpi_ = LoadDpiFunctions();

  // Every window of the program shows its icon, in the sizes the system asks for (shared
  // resources: never destroyed).
  auto icon = [this](int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON,
                                         GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_SHARED));
  };
  // No CS_DBLCLKS: a double click must arrive as two presses, the way the forms count clicks.
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = Win32Window::WindowProc;
  cls.hInstance = instance_;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hIcon = icon(SM_CXICON, SM_CYICON);
  cls.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
  cls.lpszClassName = kWindowClass;
  WNDCLASSEXW appCls = cls;
  appCls.lpfnWndProc = AppWindowProc;
  appCls.lpszClassName = kAppWindowClass;
  appIcon_ = cls.hIcon;
  appSmallIcon_ = cls.hIconSm;
  if (!RegisterClassExW(&cls) || !RegisterClassExW(&appCls)) {
    if (comInitialized_) CoUninitialize();
    throw EOutOfResources("Cannot register the window classes");
  }

  measureDc_ = CreateCompatibleDC(nullptr);
  if (!measureDc_) {
    UnregisterClasses();
    throw EOutOfResources("Cannot create a device context");
  }

  // The application window: zero size, so it is never seen, but visible with a caption, so it
  // stands in the task bar for the whole program. It exists from the start because it also
  // receives the timers.
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  app_ = CreateWindowExW(0, kAppWindowClass, L"",
                         WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                         cx / 2, cy / 2, 0, 0, nullptr, nullptr, instance_, this);
  if (!app_) {
    DeleteDC(measureDc_);
    UnregisterClasses();
    throw EOutOfResources("Cannot create the application window");
  }
}

void Win32Backend::UnregisterClasses() {
  UnregisterClassW(kWindowClass, instance_);
  UnregisterClassW(kAppWindowClass, instance_);
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}

Win32Backend::~Win32Backend() {
  for (const auto& [id, callback] : timers_) KillTimer(app_, id);
  SetWindowLongPtrW(app_, GWLP_USERDATA, 0);
  DestroyWindow(app_);
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  for (HFONT font : fonts_.All()) {
    if (font != stock) DeleteObject(font);  // the fallback is the system's, never ours to free
  }
  DeleteDC(measureDc_);
  if (dragCursor_) DestroyCursor(dragCursor_);
  if (madeAppIcon_) DestroyIcon(madeAppIcon_);
  if (dpi_.shcore) FreeLibrary(dpi_.shcore);
  UnregisterClasses();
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
      // The session ends: the run loop (and a modal display in it) ends after this message, and
      // the program cleans up on its way out as after any other end. Ending the process here
      // instead would skip that clean-up and leave the sender without an answer.
      if (wParam && endSessionHandler_) {
        endSessionHandler_();
        // Sent, not posted: it may have been handled inside WaitMessage, which goes on waiting
        // for a posted message. This one wakes the loop so that it sees the end.
        PostMessageW(app_, WM_NULL, 0, 0);
      }
      return 0;
  }
  return DefWindowProcW(app_, message, wParam, lParam);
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
      // Nobody here posts WM_QUIT: someone outside asks the program to end (PostThreadMessage,
      // a task manager). It ends the usual way, with exit code 0: the code the message carries
      // is the sender's wish, not the program's outcome.
      if (endSessionHandler_) endSessionHandler_();
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // A waiting caller gets one message at a time, so that its loop can stop between two: the
    // click that follows the message ending a modal display belongs to the windows enabled again.
    if (wait) return;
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

bool Win32Backend::DisableApplicationWindow() {
  if (!IsWindowVisible(app_) || !IsWindowEnabled(app_)) return false;
  EnableWindow(app_, FALSE);
  return true;
}

void Win32Backend::EnableApplicationWindow() {
  EnableWindow(app_, TRUE);
}

void Win32Backend::OpenDocument(Window* owner, const std::string& address) {
  HWND hwnd = owner ? reinterpret_cast<HWND>(owner->NativeHandle()) : nullptr;
  // The outcome is not reported (backend.h): a missing browser is the shell's to tell.
  ShellExecuteW(hwnd, L"open", Widen(address).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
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

}  // namespace vcl::backend::win32

namespace vcl::backend {

std::unique_ptr<Backend> Backend::Create() {
  return std::make_unique<win32::Win32Backend>();
}

std::string ProgramFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return win32::Narrow(buffer.data(), static_cast<int>(length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vcl::backend
