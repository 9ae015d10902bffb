// Colours, fonts, icons and the canvas that controls paint on.
//
// TColor keeps the classic encoding (0x00BBGGRR for plain colours, 0xFF0000nn for system colours)
// so that form descriptions can use both names and numbers; ColorToRgb resolves it for drawing.
// A TCanvas wraps the back-end's Painter for one control: it translates the control's own
// coordinates to its window's and clips to the control's bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/backend.h"

namespace vcl {

using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xFF00000F, clBtnShadow = 0xFF000010, clBtnText = 0xFF000012,
                 clBtnHighlight = 0xFF000014, cl3DDkShadow = 0xFF000015, clWindowText = 0xFF000008,
                 clWindow = 0xFF000005, clInfoText = 0xFF000017, clInfoBk = 0xFF000018;

backend::Rgb ColorToRgb(TColor color);
// A colour from its identifier ("clBlack", "clBtnFace", ...); false if unknown.
bool IdentToColor(std::string_view ident, TColor* color);

enum class TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as forms describe it. Height is negative for a character height in pixels (the em
// size), as in form descriptions; it is a double because scaling may make it fractional.
struct TFont {
  std::string Name = "MS Sans Serif";
  double Height = -11;
  TColor Color = clWindowText;
  unsigned Style = 0;  // TFontStyle bits

  backend::FontId Handle() const;
  bool operator==(const TFont& o) const {
    return Name == o.Name && Height == o.Height && Color == o.Color && Style == o.Style;
  }
};

// An icon picture decoded from .ico bytes (the first image; 1, 4, 8 or 32 bits per pixel, with
// its transparency mask). Throws EInvalidGraphic on malformed data.
struct TIcon {
  backend::Image Image;
  bool Empty() const { return Image.width == 0; }
  static TIcon FromBytes(std::string_view data);
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

class TCanvas {
 public:
  // Draws through `painter` for an area whose top-left is (originX, originY) in the window and
  // which is `clip` (in the area's own coordinates) large.
  TCanvas(backend::Painter& painter, int originX, int originY, const TRect& clip);

  TFont Font;

  void FillRect(const TRect& r, TColor color);
  // A one-pixel frame just inside r: top and left edges in one colour, bottom and right in the
  // other (the same colour twice for a plain frame).
  void FrameRect(const TRect& r, TColor topLeft, TColor bottomRight);
  // Text with the top-left of its cell at (x, y), in Font.
  void TextOut(int x, int y, std::string_view text);
  void Draw(int x, int y, const TIcon& icon);
  int TextWidth(std::string_view text) const;
  int TextHeight() const;

 private:
  backend::Painter& painter_;
  int ox_, oy_;
};

// The back-end that fonts, windows and timers come from; set up by the application object.
backend::Backend& Platform();
void SetPlatform(backend::Backend* backend);

}  // namespace vcl
