// A small Windows program that wine_test runs under wine to do what only a Windows program can:
//   wine_helper text-height          prints the screen's pixels per inch and the text height of
//                                    the form font ("MS Sans Serif", 11 pixels at 96) at them
//   wine_helper quit <title> <code>  posts a quit message with <code> to the thread of the
//                                    top-level window titled <title>, as another program would
//   wine_helper windows <title>      prints "width height enabled" (enabled 1 or 0) for each
//                                    visible top-level window of that window's thread
//   wine_helper foreground           prints "width title" of the foreground window, the one
//                                    Windows sends the keys to ("0 " when there is none)
//   wine_helper endsession <title>   sends that thread's top-level windows the session's end as
//                                    Windows does (the query, then the end), and fails with 3
//                                    when a window does not answer within 10 s
// Exit code 0 on success, 1 when the window or the font is missing, 2 on a wrong command line.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK AddWindow(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

// The top-level windows of the thread that made the top-level window titled `title`.
std::vector<HWND> ThreadWindows(const wchar_t* title) {
  std::vector<HWND> windows;
  HWND window = FindWindowW(nullptr, title);
  if (!window) return windows;
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), AddWindow,
                    reinterpret_cast<LPARAM>(&windows));
  return windows;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"text-height" && argc == 2) {
    // Aware of the pixels per inch, as the programs are by their manifest.
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    HFONT font =
        CreateFontW(-static_cast<int>(std::lround(11.0 * ppi / 96)), 0, 0, 0, FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    if (!font) return 1;
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    std::printf("%d %ld\n", ppi, metrics.tmAscent + metrics.tmDescent);
    return 0;
  }
  if (command == L"quit" && argc == 4) {
    HWND window = FindWindowW(nullptr, argv[2]);
    if (!window) return 1;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return PostThreadMessageW(thread, WM_QUIT,
                              static_cast<WPARAM>(std::wcstol(argv[3], nullptr, 10)), 0)
               ? 0
               : 1;
  }
  if (command == L"windows" && argc == 3) {
    const std::vector<HWND> windows = ThreadWindows(argv[2]);
    if (windows.empty()) return 1;
    for (HWND w : windows) {
      if (!IsWindowVisible(w)) continue;
      RECT r{};
      GetWindowRect(w, &r);
      std::printf("%ld %ld %d\n", r.right - r.left, r.bottom - r.top, IsWindowEnabled(w) ? 1 : 0);
    }
    return 0;
  }
  if (command == L"foreground" && argc == 2) {
    HWND window = GetForegroundWindow();
    RECT r{};
    wchar_t title[256] = L"";
    if (window) {
      GetWindowRect(window, &r);
      GetWindowTextW(window, title, 256);
    }
    std::printf("%ld %ls\n", r.right - r.left, title);
    return 0;
  }
  if (command == L"endsession" && argc == 3) {
    std::vector<HWND> windows = ThreadWindows(argv[2]);
    if (windows.empty()) return 1;
    // The application window (zero size) last: once it has answered the end, the program may
    // be gone before another window of it is asked.
    std::stable_partition(windows.begin(), windows.end(), [](HWND w) {
      RECT r{};
      GetWindowRect(w, &r);
      return r.right > r.left;
    });
    int status = 0;
    for (UINT message : {WM_QUERYENDSESSION, WM_ENDSESSION}) {
      for (HWND w : windows) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(w, message, message == WM_ENDSESSION ? TRUE : 0, 0, SMTO_NORMAL,
                                 10000, &answer)) {
          std::printf("no answer to %s\n",
                      message == WM_ENDSESSION ? "WM_ENDSESSION" : "WM_QUERYENDSESSION");
          status = 3;
        }
      }
    }
    return status;
  }
  std::fprintf(
      stderr,
      "usage: wine_helper text-height | quit <title> <code> | windows <title> | foreground | "
      "endsession <title>\n");
  return 2;
}
