// A small Windows program that wine_test runs under wine to do what only a Windows program can:
//   wine_helper text-height          prints the screen's pixels per inch and the text height of
//                                    the form font ("MS Sans Serif", 11 pixels at 96) at them
//   wine_helper quit <title> <code>  posts a quit message with <code> to the thread of the
//                                    top-level window titled <title>, as another program would
// Exit code 0 on success, 1 when the window or the font is missing, 2 on a wrong command line.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  std::fprintf(stderr, "usage: wine_helper text-height | quit <title> <code>\n");
  return 2;
}
