// The smallest Windows program that is clicked and closed the way wine_test drives the rulers,
// written with nothing but the Windows API: a top-level window "Reference" with one button "?"
// that opens a modal dialog "Reference dialog" (an OK button, Enter and Escape close it), and
// WM_CLOSE (the manager's close, Alt+F4) ending the program with exit code 0. When a click or
// a key goes missing under wine, this program shows whether it goes missing without our
// library too.
//
// With the argument "trace" it writes every input message it takes from its queue (the
// dialog's loop included, through a message hook) to standard error, with the tick count, so
// that a lost input can be told from one taken and ignored.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kButtonId = 100;
bool tracing = false;

const char* Name(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
      return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK:
      return "WM_LBUTTONDBLCLK";
    case WM_NCLBUTTONDOWN:
      return "WM_NCLBUTTONDOWN";
    case WM_NCLBUTTONUP:
      return "WM_NCLBUTTONUP";
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_SYSKEYDOWN:
      return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
      return "WM_SYSKEYUP";
    default:
      return nullptr;
  }
}

void Trace(const char* what, HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (!tracing) return;
  wchar_t title[64] = L"";
  GetWindowTextW(hwnd, title, 64);
  std::fprintf(stderr, "%lu %s hwnd=%p \"%ls\" w=%llx l=%llx active=%p\n", GetTickCount(), what,
               static_cast<void*>(hwnd), title, static_cast<unsigned long long>(wParam),
               static_cast<unsigned long long>(lParam), static_cast<void*>(GetActiveWindow()));
  std::fflush(stderr);
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (const char* name = Name(msg->message)) Trace(name, msg->hwnd, msg->wParam, msg->lParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

// A dialog template in memory: a caption, a font, and one default push button.
INT_PTR ShowDialog(HWND owner) {
  alignas(4) WORD buffer[256] = {};
  auto* dlg = reinterpret_cast<DLGTEMPLATE*>(buffer);
  dlg->style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dlg->cdit = 1;
  dlg->cx = 160;
  dlg->cy = 60;
  WORD* p = reinterpret_cast<WORD*>(dlg + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // the dialog class
  for (const wchar_t* c = L"Reference dialog"; (*p++ = static_cast<WORD>(*c)) != 0; ++c) {
  }
  *p++ = 8;  // the font's point size, then its face
  for (const wchar_t* c = L"MS Sans Serif"; (*p++ = static_cast<WORD>(*c)) != 0; ++c) {
  }
  p = reinterpret_cast<WORD*>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~ULONG_PTR{3});
  auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(p);
  item->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
  item->x = 55;
  item->y = 35;
  item->cx = 50;
  item->cy = 14;
  item->id = IDOK;
  p = reinterpret_cast<WORD*>(item + 1);
  *p++ = 0xFFFF;
  *p++ = 0x0080;  // the button class
  for (const wchar_t* c = L"OK"; (*p++ = static_cast<WORD>(*c)) != 0; ++c) {
  }
  *p++ = 0;  // no creation data
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dlg, owner, DialogProc, 0);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        Trace("dialog opens", hwnd, 0, 0);
        ShowDialog(hwnd);
        Trace("dialog closed", hwnd, 0, 0);
      }
      return 0;
    case WM_ACTIVATE:
      Trace(LOWORD(wParam) == WA_INACTIVE ? "deactivated" : "activated", hwnd, wParam, lParam);
      break;
    case WM_CLOSE:
      Trace("WM_CLOSE", hwnd, wParam, lParam);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command, int show) {
  tracing = std::wcscmp(command, L"trace") == 0;
  if (tracing) SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
  WNDCLASSW cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = L"Reference";
  if (!RegisterClassW(&cls)) return 1;
  // A stay-on-top window with a fixed frame, centred, like the rulers.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT r{0, 0, 240, 80};
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_TOPMOST);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"Reference", L"Reference", style,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  CreateWindowExW(0, L"BUTTON", L"?", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 30, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  ShowWindow(window, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
