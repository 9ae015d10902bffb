/*
 * Turns colours, fonts and icons as forms describe them into what the window system backend takes,
 * and draws with them. The one shared state is the platform pointer: SetPlatform has to store a
 * backend before a font is opened or text is measured, since both go through Platform(). Colours
 * pass through ColorToRgb on their way to the painter. TCanvas works in its own coordinates and
 * adds its origin just before a painter call. Icon decoding needs no platform and reports bad data
 * as EInvalidGraphic.
 */
#include "vcl/graphics.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "vcl/sysutils.h"

namespace vcl {

namespace {

// Not owned: SetPlatform only stores the pointer, so the backend has to outlive its use here.
backend::Backend* g_platform = nullptr;

struct NamedColor {
  const char* name;
  TColor color;
};

constexpr NamedColor kColorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"clWindowText", clWindowText},
    {"clWindow", clWindow},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
};

// The classic desktop scheme: what the system colours stand for on every screen.
backend::Rgb SystemColor(unsigned index) {
  switch (index) {
    case 0x05:
      return 0xFFFFFF;  // window background
    case 0x08:
      return 0x000000;  // window text
    case 0x0F:
      return 0xD4D0C8;  // button face
    case 0x10:
      return 0x808080;  // button shadow
    case 0x12:
      return 0x000000;  // button text
    case 0x14:
      return 0xFFFFFF;  // button highlight
    case 0x15:
      return 0x404040;  // 3D dark shadow
    case 0x17:
      return 0x000000;  // tool-tip text
    case 0x18:
      return 0xFFFFE1;  // tool-tip background
    default:
      return 0xD4D0C8;
  }
}

std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Little-endian. Each byte is widened before its shift, because a top byte of 0x80 or more shifted
// by 24 as an int would reach the sign bit.
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

backend::Backend& Platform() {
  if (g_platform == nullptr) throw EInvalidOperation("The window system is not initialised");
  return *g_platform;
}

void SetPlatform(backend::Backend* backend) {
  g_platform = backend;
}

// A top byte of 0xFF marks a system colour whose index is the low byte: 0xFF00000F gives the
// button face, 0xD4D0C8. Otherwise red and blue swap places: 0x00FF8000 becomes 0x0080FF.
backend::Rgb ColorToRgb(TColor color) {
  if ((color & 0xFF000000u) == 0xFF000000u) return SystemColor(color & 0xFFu);
  // 0x00BBGGRR to 0xRRGGBB.
  return (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

// The match is case-sensitive. For an unknown name *color is left untouched, so callers must check
// the result.
bool IdentToColor(std::string_view ident, TColor* color) {
  for (const NamedColor& c : kColorNames) {
    if (ident == c.name) {
      *color = c.color;
      return true;
    }
  }
  return false;
}

backend::FontId TFont::Handle() const {
  backend::FontSpec wanted;
  wanted.face = Name;
  // The sign is dropped: a Height of -11 and one of 11 both ask for 11 pixels.
  wanted.pixelSize = std::fabs(Height);
  wanted.bold = (Style & static_cast<unsigned>(TFontStyle::fsBold)) != 0;
  wanted.italic = (Style & static_cast<unsigned>(TFontStyle::fsItalic)) != 0;
  return Platform().OpenFont(wanted);
}

// An .ico file: a directory of images, each a BMP without its file header whose height counts
// the colour bitmap and the 1-bit transparency mask together. We take the first image.
TIcon TIcon::FromBytes(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  auto bad = [](const std::string& why) { return EInvalidGraphic("Invalid icon: " + why); };
  // The length is tested first, so the 6-byte header and first 16-byte directory entry can be
  // read.
  if (n < 6 + 16 || U16(p) != 0 || U16(p + 2) != 1 || U16(p + 4) == 0) throw bad("no icon header");
  const std::uint32_t size = U32(p + 6 + 8), offset = U32(p + 6 + 12);
  // Testing offset first keeps n - offset from wrapping, and a sum of the two 32-bit fields, which
  // could overflow, is avoided. At least 40 bytes make the header fields below readable.
  if (offset > n || size > n - offset || size < 40) throw bad("image outside the file");
  const unsigned char* bmp = p + offset;
  const std::uint32_t headerSize = U32(bmp);
  const auto width = static_cast<std::int32_t>(U32(bmp + 4));
  const auto height2 = static_cast<std::int32_t>(U32(bmp + 8));
  const unsigned bpp = U16(bmp + 14);
  if (headerSize < 40 || headerSize > size) throw bad("bad bitmap header");
  if (width <= 0 || width > 256 || height2 <= 0 || height2 % 2 != 0 || height2 / 2 > 256)
    throw bad("bad size");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 32) throw bad("unsupported colour depth");
  if (U32(bmp + 16) != 0) throw bad("compressed bitmap");
  const int height = height2 / 2;
  std::uint32_t colors = bpp <= 8 ? U32(bmp + 32) : 0;
  // A count of zero means a full palette: 16 entries at 4 bits.
  if (bpp <= 8 && colors == 0) colors = 1u << bpp;
  if (colors > 256) throw bad("bad palette");
  const std::size_t paletteAt = headerSize;
  const std::size_t pixelsAt = paletteAt + colors * 4;
  // Rows are padded to whole 4-byte units: 17 pixels at 4 bits are 68 bits, hence 12 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t maskAt = pixelsAt + stride * height;
  // The mask is optional: without a complete one, palette images come out fully opaque.
  const bool hasMask = maskAt + maskStride * height <= size;
  if (pixelsAt + stride * height > size) throw bad("truncated pixels");

  TIcon icon;
  icon.Image.width = width;
  icon.Image.height = height;
  icon.Image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = bmp + pixelsAt + stride * (height - 1 - y);  // bottom-up
    const unsigned char* mask = bmp + maskAt + maskStride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb;
      if (bpp == 32) {
        const unsigned char* px = row + x * 4;
        // Stored as blue, green, red, alpha, which read little-endian is already ARGB.
        argb = U32(px);
      } else {
        unsigned index;
        if (bpp == 8) {
          index = row[x];
        } else if (bpp == 4) {
          index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        } else {
          // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
          index = row[x / 8] >> (7 - x % 8) & 1;
        }
        // A palette may be shorter than the depth allows: with 10 colours at 4 bits, index 12
        // would read past it.
        if (index >= colors) throw bad("colour index outside the palette");
        const unsigned char* c = bmp + paletteAt + index * 4;
        argb = 0xFF000000u | static_cast<std::uint32_t>(c[2]) << 16 |
               static_cast<std::uint32_t>(c[1]) << 8 | c[0];
      }
      // A set mask bit means transparent. 32-bit images use their own alpha instead.
      if (bpp != 32 && hasMask && (mask[x / 8] >> (7 - x % 8) & 1)) argb = 0;
      icon.Image.pixels[static_cast<std::size_t>(y) * width + x] = argb;
    }
  }
  return icon;
}

TCanvas::TCanvas(backend::Painter& painter, int originX, int originY, const TRect& clip)
    : painter_(painter), ox_(originX), oy_(originY) {
  painter_.SetClip({ox_ + clip.Left, oy_ + clip.Top, clip.Width(), clip.Height()});
}

void TCanvas::FillRect(const TRect& r, TColor color) {
  painter_.FillRect({ox_ + r.Left, oy_ + r.Top, r.Width(), r.Height()}, ColorToRgb(color));
}

// Right and Bottom are exclusive. The top-right and bottom-left corner pixels belong to the
// bottomRight colour, as the first two strips stop one pixel short.
void TCanvas::FrameRect(const TRect& r, TColor topLeft, TColor bottomRight) {
  FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1}, topLeft);
  FillRect({r.Left, r.Top, r.Left + 1, r.Bottom - 1}, topLeft);
  FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, bottomRight);
  FillRect({r.Right - 1, r.Top, r.Right, r.Bottom}, bottomRight);
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  const backend::FontId font = Font.Handle();
  painter_.DrawText(font, ox_ + x, oy_ + y, text, ColorToRgb(Font.Color));
  if (Font.Style & static_cast<unsigned>(TFontStyle::fsUnderline)) {
    // Left in canvas coordinates because FillRect adds the origin. With y = 10 and an ascent of
    // 12, the underline fills row 23.
    const int baseline = y + Platform().GetFontMetrics(font).ascent;
    FillRect({x, baseline + 1, x + TextWidth(text), baseline + 2}, Font.Color);
  }
}

void TCanvas::Draw(int x, int y, const TIcon& icon) {
  painter_.DrawImage(icon.Image, ox_ + x, oy_ + y);
}

int TCanvas::TextWidth(std::string_view text) const {
  return Platform().TextWidth(Font.Handle(), text);
}

int TCanvas::TextHeight() const {
  return Platform().GetFontMetrics(Font.Handle()).Height();
}

}  // namespace vcl
