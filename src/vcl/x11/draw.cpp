// Drawing: the painter over a window's off-screen pixmap, colours, fonts and the drag cursor.
#include "vcl/x11/x11.h"

namespace vcl::backend::x11 {
namespace {

// Stand-ins for faces the form descriptions name, tried after the face itself.
constexpr std::pair<const char*, const char*> kStandInFaces[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
};

}  // namespace

// The drag cursor is made the first time a control asks for it: most runs never need it, and
// making cursors at start-up costs a theme search. The arrow is the root's, inherited by
// undefining the window's own cursor.
Cursor X11Backend::DragCursor() {
  if (dragCursor_ != 0) return dragCursor_;
  unsigned char source[16 * 2] = {}, mask[16 * 2] = {};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      char c = kDragCursorPicture[y][x];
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

// Each colour is allocated once and kept until the end: on a display with a colour map
// (PseudoColor) every allocation is a round trip and a reference the server keeps.
XftColor X11Backend::Color(Rgb rgb) {
  if (auto it = colors_.find(rgb); it != colors_.end()) return it->second;
  XRenderColor value{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                     static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                     static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
  XftColor color{};
  // In a full colour map nothing is allocated: pixel 0 this time, another try next time.
  if (XftColorAllocValue(dpy_, visual_, colormap_, &value, &color)) colors_.emplace(rgb, color);
  return color;
}

FontId X11Backend::OpenFont(const FontSpec& wanted) {
  if (std::optional<FontId> id = fonts_.Find(wanted)) return *id;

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

  return fonts_.Add(wanted, font);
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

bool X11Backend::HasDamage() const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [](const auto& entry) { return entry.second->Damaged(); });
}

void X11Backend::PaintDamaged() {
  ForEachWindow(&X11Window::Damaged, &X11Window::Paint);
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
  // The off-screen buffer covers no more of the window than the screen's size. Another program
  // may make the window as large as X allows (65535 pixels square), far beyond the memory the
  // server has for a pixmap; a part further from the window's corner than the screen is wide or
  // high can be on the screen only while that corner is off it, and stays unpainted.
  const int width = std::min(width_, b_.screenWidth_), height = std::min(height_, b_.screenHeight_);
  Rect dirty = Intersect(Rect{box.x, box.y, box.width, box.height}, Rect{0, 0, width, height});
  if (dirty.Empty() || !listener_) return;

  if (!pixmap_ || pixmapWidth_ != width || pixmapHeight_ != height) {
    if (pixmap_) XFreePixmap(dpy(), pixmap_);
    pixmap_ = XCreatePixmap(dpy(), win_, width, height, b_.depth_);
    pixmapWidth_ = width;
    pixmapHeight_ = height;
    if (draw_)
      XftDrawChange(draw_, pixmap_);
    else
      draw_ = XftDrawCreate(dpy(), pixmap_, b_.visual_, b_.colormap_);
  }
  X11Painter painter(b_, draw_, dirty);
  listener_->OnPaint(painter, dirty);
  XCopyArea(dpy(), pixmap_, win_, b_.copyGc_, dirty.x, dirty.y, dirty.w, dirty.h, dirty.x, dirty.y);
}

}  // namespace vcl::backend::x11
