// Drawing: the painter, colours, text conversion, fonts, icons and cursors. Every window paints
// into its off-screen bitmap in WM_PAINT (Win32Window::Paint), which is then copied to the screen.
#include "vcl/win32/win32.h"

namespace vcl::backend::win32 {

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

FontId Win32Backend::OpenFont(const FontSpec& wanted) {
  if (std::optional<FontId> id = fonts_.Find(wanted)) return *id;
  // A negative height asks for the em size (character height), not the cell height.
  const int height = -static_cast<int>(std::lround(wanted.pixelSize));
  HFONT font =
      CreateFontW(height, 0, 0, 0, wanted.bold ? FW_BOLD : FW_NORMAL, wanted.italic ? TRUE : FALSE,
                  FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Widen(wanted.face).c_str());
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!font) throw EOutOfResources("No font is installed");
  return fonts_.Add(wanted, font);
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
      const char c = kDragCursorPicture[y][x];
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
    const BufferSize have{buffer_ ? bufferWidth_ : 0, buffer_ ? bufferHeight_ : 0};
    const BufferSize size =
        GrowBuffer(have, {width_, height_},
                   {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)});
    if (size.w != have.w || size.h != have.h) {
      if (!bufferDc_) bufferDc_ = CreateCompatibleDC(dc);
      HBITMAP fresh = bufferDc_ ? CreateCompatibleBitmap(dc, size.w, size.h) : nullptr;
      if (fresh) {
        HGDIOBJ previous = SelectObject(bufferDc_, fresh);
        if (!oldBuffer_) oldBuffer_ = previous;
        if (buffer_) DeleteObject(buffer_);
        buffer_ = fresh;
        bufferWidth_ = size.w;
        bufferHeight_ = size.h;
      }
    }
    if (buffer_ && bufferWidth_ >= width_ && bufferHeight_ >= height_) {
      {
        Win32Painter painter(b_, bufferDc_, dirty);
        listener_->OnPaint(painter, dirty);
      }
      SelectClipRgn(bufferDc_, nullptr);
      BitBlt(dc, dirty.x, dirty.y, dirty.w, dirty.h, bufferDc_, dirty.x, dirty.y, SRCCOPY);
    } else {
      // No memory for the buffer: painted straight onto the screen, flickering but complete.
      Win32Painter painter(b_, dc, dirty);
      listener_->OnPaint(painter, dirty);
    }
  }
  EndPaint(hwnd_, &ps);
}

}  // namespace vcl::backend::win32
