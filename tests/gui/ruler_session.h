// What the ruler tests share: the two programs' layouts, a running ruler as a user sees it, and
// text rendered the way the ruler renders it, for comparing readouts pixel for pixel.
#pragma once

#include <map>
#include <string>

#include "harness.h"

namespace ruler {

using gui::Point;
using gui::Rect;

constexpr gui::Rgb kBtnFace = 0xD4D0C8;
constexpr gui::Rgb kInfoBk = 0xFFFFE1;
// A push button's top-left pixel: its highlight when raised, its dark shadow when pressed.
constexpr gui::Rgb kRaisedEdge = 0xFFFFFF;
constexpr gui::Rgb kPressedEdge = 0x404040;

struct Profile {
  const char* name;
  const char* path;
  bool horizontal;
  int limit;
  int clientWidth, clientHeight;
  Point barOrigin;                       // in the client area
  Rect readout;                          // in the client area
  std::map<std::string, Point> buttons;  // top-left corners; every button is 25 x 25
  const char* aboutCaption;
  Point aboutOrigin;       // the About box's outer top-left at its first opening
  double fontPixels = 11;  // the form font's size on this screen
};

extern const Profile kCrossmet;
extern const Profile kFallmet;

// A ruler laid out for 144 pixels per inch (a screen of that resolution, or Xft.dpi 144), worked
// out by hand. The form font (11 px at 96 ppi) is 16.5 px there, and Liberation Sans at 16.5 px
// is 19 px high where the forms were designed for 13: every designed edge v goes to v * 19 / 13,
// rounded to the nearest pixel, and a size is the difference of its edges.
Profile LaidOutFor144(const Profile& designed);
// The bar's thickness there (designed 20); its length never scales.
constexpr int kBarThicknessAt144 = 29;

// Text as the programs draw it in their form font ("MS Sans Serif" at `pixelSize`), from the
// top-left of a `width` x `height` box on `background`, clipped to the box.
gui::Image RenderText(gui::Display& d, const std::string& text, int width, int height,
                      gui::Rgb background, double pixelSize = 11);

// Whether the screen shows a tool-tip (a patch of its background colour).
bool TooltipShown(const gui::Image& screen);
// Whether the tool-tip on the screen reads `text`: drawn as the form font draws it, inside a
// one-pixel border with a two-pixel margin.
bool TooltipReads(gui::Display& d, const gui::Image& screen, const std::string& text);

// A tool-tip as the X server's record shows it (see gui::ServerLog): the motion onto the
// control, the tip's map and unmap, with the server's times, and the tip as it was drawn.
struct TooltipSeen {
  gui::ServerLog::Entry arrived, shown, hidden;
  gui::Image drawn;    // the tip's own area while it was shown
  std::string record;  // everything the server recorded, for messages
};
// Moves the pointer to `target` (from wherever it is) and follows the tip that shows there
// until it has gone again, from the screen too. The screen is read only where the tip is, so a
// short-lived tip is not missed on a busy machine. Fails if no window maps, if the tip is not
// drawn while it is mapped, or if it does not go.
gui::Result<TooltipSeen> FollowTooltip(gui::Display& d, gui::Point target);

// One running ruler program and what a user sees of it.
class Ruler {
 public:
  Ruler(gui::Display& d, const Profile& p, gui::ProcessOptions options = {});
  // Ends the program if it still runs and waits until the window manager has let go of its
  // window, so that the next program's windows are not mistaken for it.
  ~Ruler();

  // Waits for the ruler window, shown with an empty bar.
  gui::Outcome Start();

  gui::WindowId window() const { return window_; }
  gui::Process& process() { return *process_; }
  Rect Client();
  Point ButtonCentre(const std::string& caption);
  // Clicks a step button like a person: each press and release seen handled before the next.
  gui::Outcome Click(const std::string& caption, int times = 1);

  // Waits until the bar is `length` long (as far as the client area shows it) and the
  // readout reads "<length>  Pixels".
  gui::Outcome WaitForLength(int length);
  // Makes the client area large enough to show a bar of `length`.
  gui::Outcome Enlarge(int length);
  // Clicks "?" and waits for the About box to be shown and active.
  gui::Result<gui::WindowId> OpenAbout();

 private:
  gui::Outcome WaitForScreenPixel(Point p, gui::Rgb color);
  int BarLength(const gui::Image& client);
  gui::Image ReadoutOf(const gui::Image& client);

  gui::Display& d_;
  const Profile& p_;
  gui::Result<gui::Process> process_;
  gui::WindowId window_ = 0;
};

}  // namespace ruler
