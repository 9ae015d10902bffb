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

bool X11Backend::PaintDamaged() {
  // The window with the least to paint goes first, and what it painted goes to the server at
  // once: a small change (a bar grown by a pixel) is on the screen while a larger repaint
  // elsewhere is still being worked out. Ids, not pointers: painting one window may destroy
  // another.
  std::vector<std::pair<long long, ::Window>> damaged;
  for (const auto& [id, window] : windows_)
    if (window->Damaged()) damaged.emplace_back(window->DamagedArea(), id);
  std::sort(damaged.begin(), damaged.end());
  for (size_t i = 0; i < damaged.size(); ++i) {
    auto it = windows_.find(damaged[i].second);
    if (it == windows_.end()) continue;
    it->second->Paint();
    if (i + 1 < damaged.size()) XFlush(dpy_);
  }
  return !damaged.empty();
}

void X11Window::Invalidate(const Rect& r) {
  // A window asked to be shown is painted even before its MapNotify arrives: the copy goes to
  // the server after the map request, so it lands. Relying on the Expose alone lost the first
  // paint of a child that had just grown from zero size now and then.
  if (map_.Shown() || map_.Mapped()) AddDamage(r);
}

void X11Window::AddDamage(const Rect& r) {
  damage_.Add(Intersect(r, Rect{0, 0, width_, height_}));
}

void X11Window::Exposed(const XExposeEvent& e) {
  const Rect area{e.x, e.y, e.width, e.height};
  // An exposure the server made before it took one of our latest copies (the serial tells)
  // is already painted over where that copy covered it: our own resize of a growing bar
  // exposes the whole bar, which the copy that follows has just painted.
  for (const auto& [serial, copied] : copies_) {
    const Rect common = Intersect(area, copied);
    if (e.serial < serial && common.x == area.x && common.y == area.y && common.w == area.w &&
        common.h == area.h)
      return;
  }
  AddDamage(area);
}

void X11Window::SetCursor(CursorShape shape) {
  if (shape == CursorShape::kDrag) {
    XDefineCursor(dpy(), win_, b_.DragCursor());
  } else {
    XUndefineCursor(dpy(), win_);
  }
}

void X11Window::Paint() {
  std::vector<Rect> areas = damage_.Take();
  // The off-screen buffer covers no more of the window than the screen's size. Another program
  // may make the window as large as X allows (65535 pixels square), far beyond the memory the
  // server has for a pixmap; a part further from the window's corner than the screen is wide or
  // high can be on the screen only while that corner is off it, and stays unpainted.
  const int width = std::min(width_, b_.screenWidth_), height = std::min(height_, b_.screenHeight_);
  for (Rect& area : areas) area = Intersect(area, Rect{0, 0, width, height});
  areas.erase(std::remove_if(areas.begin(), areas.end(), [](const Rect& r) { return r.Empty(); }),
              areas.end());
  if (areas.empty() || !listener_) return;

  const BufferSize have{pixmapWidth_, pixmapHeight_};
  const BufferSize size = GrowBuffer(have, {width, height}, {b_.screenWidth_, b_.screenHeight_});
  if (!pixmap_ || size.w != have.w || size.h != have.h) {
    const int w = size.w, h = size.h;
    if (pixmap_) XFreePixmap(dpy(), pixmap_);
    pixmap_ = XCreatePixmap(dpy(), win_, w, h, b_.depth_);
    pixmapWidth_ = w;
    pixmapHeight_ = h;
    if (draw_)
      XftDrawChange(draw_, pixmap_);
    else
      draw_ = XftDrawCreate(dpy(), pixmap_, b_.visual_, b_.colormap_);
  }
  // Each area is painted and copied on its own: what lies between them is as it was.
  copies_.clear();
  for (const Rect& dirty : areas) {
    X11Painter painter(b_, draw_, dirty);
    listener_->OnPaint(painter, dirty);
    copies_.emplace_back(NextRequest(dpy()), dirty);
    XCopyArea(dpy(), pixmap_, win_, b_.copyGc_, dirty.x, dirty.y, dirty.w, dirty.h, dirty.x,
              dirty.y);
  }
}

}  // namespace vcl::backend::x11
