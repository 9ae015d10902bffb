// Measures a ruler running through XWayland as a person would see it on a Wayland desktop.
//
// The program runs on the XWayland display ($DISPLAY), where the compositor is its window
// manager. What the screen shows is read elsewhere: from the X server a nested compositor draws
// into (--screen-display), or from a command that prints the compositor's output as a binary PPM
// (--screen-command, e.g. grim). A point of the XWayland display lands on the screen at
// origin + factor x point, where factor is the screen's width over the XWayland display's: 1
// where the compositor lets X11 programs draw at full resolution, the output's scale where it
// enlarges them.
//
// The probe starts the program, sets the bar with real clicks on "+10", then measures the bar on
// the screen (its length in screen pixels, and whether its far end is sharp: only black and the
// form's own colour, no blended greys), covers it with an activated ordinary window (does the
// bar stay in sight?), and checks where the window was placed. It prints one line of what it
// measured and exits 1 when that differs from what it was told to expect.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using gui::Point;
using gui::Rect;
using gui::Rgb;

constexpr Rgb kBtnFace = 0xD4D0C8;  // the form's colour
constexpr Rgb kCover = 0x3060C0;    // the covering window's colour

// The two programs' layouts as designed at 96 pixels per inch; a session with a larger text
// size grows them in proportion, which the probe reads from the client area's width.
struct Layout {
  const char* title;
  bool horizontal;
  int clientWidth;
  Point barOrigin;  // in the client area
  int thickness;
  Point plusTen;  // top-left of the "+10" button (25 x 25)
};
constexpr Layout kCrossmet{"Crossmet", true, 222, {0, 60}, 20, {135, 5}};
constexpr Layout kFallmet{"Fallmet", false, 104, {0, 0}, 20, {40, 90}};

struct Options {
  std::string program;
  const Layout* layout = &kCrossmet;
  int clicks = 5;  // on "+10"
  std::string screenDisplay;
  std::string screenCommand;
  // How clicks are made instead of XTest on the screen display: "xtest" for XTest on the
  // XWayland display itself (for a compositor without a pointer), else a command in which %x and
  // %y are replaced by the point on the XWayland display.
  std::string clickCommand;
  double factor = 0;  // 0: the screen's width over the XWayland display's
  std::optional<int> expectLength;
  bool expectSharp = true;
  bool checkAbove = true;
  std::string label;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "wayland_probe: " << why << "\n"
            << "usage: wayland_probe --program PATH [--vertical] [--clicks N]\n"
               "         (--screen-display :N | --screen-command CMD [--click-command CMD])\n"
               "         [--factor F] [--expect-length L] [--blurred] [--no-above]\n"
               "         [--label TEXT]\n";
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--program")
      o.program = value();
    else if (a == "--vertical")
      o.layout = &kFallmet;
    else if (a == "--clicks")
      o.clicks = std::atoi(value().c_str());
    else if (a == "--screen-display")
      o.screenDisplay = value();
    else if (a == "--screen-command")
      o.screenCommand = value();
    else if (a == "--click-command")
      o.clickCommand = value();
    else if (a == "--factor")
      o.factor = std::atof(value().c_str());
    else if (a == "--expect-length")
      o.expectLength = std::atoi(value().c_str());
    else if (a == "--blurred")
      o.expectSharp = false;
    else if (a == "--no-above")
      o.checkAbove = false;
    else if (a == "--label")
      o.label = value();
    else
      Usage("unknown argument " + a);
  }
  if (o.program.empty()) Usage("--program is required");
  if (o.screenDisplay.empty() == o.screenCommand.empty())
    Usage("give exactly one of --screen-display and --screen-command");
  if (o.factor < 0 || o.clicks < 0) Usage("bad --factor or --clicks");
  return o;
}

// Runs a command and returns its standard output, or nothing if it failed.
std::optional<std::string> Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

// A binary PPM (P6, maxval 255) as an image whose area starts at 0,0.
gui::Result<gui::Image> ParsePpm(const std::string& data) {
  size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") return gui::Fail("screen image is not a binary PPM");
  const int width = std::atoi(token().c_str());
  const int height = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  ++pos;  // the single white space before the samples
  if (width <= 0 || height <= 0 || maxval != 255 || pos > data.size() ||
      data.size() - pos < size_t(width) * size_t(height) * 3)
    return gui::Fail(gui::Str("screen image: bad PPM header ", width, "x", height, " ", maxval));
  std::vector<Rgb> pixels(size_t(width) * size_t(height));
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
  for (Rgb& px : pixels) {
    px = Rgb(p[0]) << 16 | Rgb(p[1]) << 8 | Rgb(p[2]);
    p += 3;
  }
  return gui::Image(Rect{0, 0, width, height}, std::move(pixels));
}

// The screen: either an X server the compositor draws into, or a screenshot command.
class Screen {
 public:
  Screen(const Options& o, gui::Display& app) : o_(o) {
    int width = 0;
    if (!o.screenDisplay.empty()) {
      x_ = std::make_unique<gui::Display>(o.screenDisplay, false);
      const Rect output = CompositorOutput();
      origin_ = {output.x, output.y};
      width = output.width;
    } else if (auto image = Read()) {
      width = image->area().width;
    }
    factor_ = o.factor > 0 ? o.factor : double(width) / app.width();
    if (!(factor_ > 0)) throw std::runtime_error("cannot read the screen");
    if (o.clickCommand == "xtest") clickApp_ = std::make_unique<gui::Display>(false);
  }

  gui::Result<gui::Image> Read() {
    if (x_) return gui::CaptureScreen(*x_);
    auto out = Output(o_.screenCommand);
    if (!out) return gui::Fail("screen command failed: " + o_.screenCommand);
    return ParsePpm(*out);
  }

  double factor() const { return factor_; }

  // Where a point of the XWayland display shows on the screen: its top-left screen pixel.
  Point Map(Point p) const {
    return {origin_.x + int(std::floor(p.x * factor_)), origin_.y + int(std::floor(p.y * factor_))};
  }

  // A press and release at a point of the XWayland display, through the compositor.
  gui::Outcome Click(Point p) {
    const double half = factor_ / 2;  // the middle of the screen pixels it covers
    const Point s{origin_.x + int(std::floor(p.x * factor_ + half)),
                  origin_.y + int(std::floor(p.y * factor_ + half))};
    if (!o_.clickCommand.empty() && !clickApp_) {
      std::string command = o_.clickCommand;
      for (auto [key, v] : {std::pair{"%x", p.x}, std::pair{"%y", p.y}}) {
        for (size_t at; (at = command.find(key)) != std::string::npos;)
          command.replace(at, 2, std::to_string(v));
      }
      if (std::system(command.c_str()) != 0) return gui::Fail("click command failed: " + command);
      return {};
    }
    if (clickApp_) {
      gui::MovePointer(*clickApp_, p);
      gui::PressButton(*clickApp_);
      gui::ReleaseButton(*clickApp_);
      return {};
    }
    if (!x_) return gui::Fail("no way to click: give --click-command");
    gui::MovePointer(*x_, s);
    gui::PressButton(*x_);
    gui::ReleaseButton(*x_);
    return {};
  }

 private:
  // A nested compositor shows its output as one large window on the screen's root.
  Rect CompositorOutput() {
    ::Display* dpy = x_->raw();
    ::Window root = x_->root(), parent = 0, *children = nullptr;
    unsigned count = 0;
    Rect best{};
    long bestArea = -1;
    if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if (long(a.width) * a.height > bestArea) {
          bestArea = long(a.width) * a.height;
          best = {a.x + a.border_width, a.y + a.border_width, a.width, a.height};
        }
      }
      if (children) XFree(children);
    }
    return best;
  }

  const Options& o_;
  std::unique_ptr<gui::Display> x_;
  std::unique_ptr<gui::Display> clickApp_;
  Point origin_{};
  double factor_ = 1;
};

// The program's own pixels, read from its window on the XWayland display.
std::optional<gui::Image> OwnPixels(gui::Display& d, gui::WindowId w, const Rect& client) {
  gui::ErrorTrap trap(d);
  XImage* image = XGetImage(d.raw(), w, 0, 0, unsigned(client.width), unsigned(client.height),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<Rgb> pixels;
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) pixels.push_back(d.ColorOf(XGetPixel(image, x, y)));
  XDestroyImage(image);
  return gui::Image(Rect{0, 0, client.width, client.height}, std::move(pixels));
}

struct Measured {
  int length = 0;
  bool sharp = false;
  std::string detail;
};

class Probe {
 public:
  explicit Probe(const Options& o) : o_(o), screen_(o, d_) {}

  int Run() {
    gui::ProcessOptions options;
    auto process = gui::Process::Start(o_.program, options);
    if (!process) return Fatal(process.error());
    auto window =
        gui::WaitForWindow(d_, gui::WindowQuery(process->pid(), L().title), gui::Deadline(30));
    if (!window) return Fatal(window.error() + "\nstderr: " + process->Stderr());
    w_ = *window;
    if (auto settled = gui::WaitForSettled(d_, w_, gui::Deadline(20)); !settled)
      return Fatal(settled.error());
    client_ = gui::ClientRect(d_, w_).value_or(Rect{});
    scale_ = double(client_.width) / L().clientWidth;

    for (int i = 1; i <= o_.clicks; ++i) {
      if (auto clicked = ClickPlusTen(10 * i); !clicked)
        return Fatal(gui::Str("click ", i, " on +10: ", clicked.error()));
    }
    const int length = 10 * o_.clicks;
    const int expected = o_.expectLength.value_or(length);

    // Painting reaches the screen a little later than the window: wait for the expected bar,
    // and report what is there at the deadline.
    Measured m;
    gui::WaitUntil(
        [&] {
          m = Measure(length);
          return m.length == expected && m.sharp == o_.expectSharp;
        },
        gui::Deadline(10), std::chrono::milliseconds(100));

    std::string above = "not checked";
    bool aboveOk = true;
    if (o_.checkAbove) {
      auto stays = StaysAbove(expected);
      aboveOk = stays.ok();
      above = stays ? "stays above" : "covered: " + stays.error();
    }

    // Half a pixel either way is what an odd difference of sizes leaves.
    const auto [offX, offY] = CentreOffset();
    const bool centred = std::abs(offX) <= 1 && std::abs(offY) <= 1;

    const bool ok = m.length == expected && m.sharp == o_.expectSharp && aboveOk && centred;
    std::cout << (ok ? "PASS " : "FAIL ") << o_.label << ": " << L().title << " bar of " << length
              << " -> " << m.length << " screen px (expected " << expected << "), "
              << (m.sharp ? "sharp" : "not sharp")
              << (m.detail.empty() ? "" : " (" + m.detail + ")") << "; " << above << "; "
              << (centred ? "centred" : "not centred") << " (off " << offX << "," << offY
              << "); layout x" << scale_ << ", screen x" << screen_.factor() << std::endl;
    if (!ok) std::cout << "  screen: " << SaveScreen(o_.label) << std::endl;
    return ok ? 0 : 1;
  }

 private:
  const Layout& L() const { return *o_.layout; }
  int S(int v) const { return int(std::lround(v * scale_)); }

  int Fatal(const std::string& why) {
    std::cout << "FAIL " << o_.label << ": " << L().title << ": " << why << std::endl;
    std::cout << "  screen: " << SaveScreen(o_.label) << std::endl;
    return 1;
  }

  std::string SaveScreen(const std::string& name) {
    auto image = screen_.Read();
    if (!image) return image.error();
    std::string safe;
    for (char c : name) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    const char* dir = std::getenv("GUI_TEST_ARTIFACTS");
    const std::string path = std::string(dir ? dir : "/tmp") + "/wayland-" + safe + ".png";
    return gui::SavePng(*image, path) ? path : "(could not save)";
  }

  // The bar as the program itself drew it: its length along its axis from its origin.
  std::optional<int> OwnLength() {
    auto own = OwnPixels(d_, w_, client_);
    if (!own) return std::nullopt;
    const Point mid = MidlineStart();
    return gui::RunLength(
        *own, mid, L().horizontal ? gui::Direction::kRight : gui::Direction::kDown, gui::kBlack);
  }

  // The first pixel of the bar's middle line, in client coordinates.
  Point MidlineStart() const {
    const Point o{S(L().barOrigin.x), S(L().barOrigin.y)};
    const int half = S(L().thickness) / 2;
    return L().horizontal ? Point{o.x, o.y + half} : Point{o.x + half, o.y};
  }

  // One click on "+10" like a person's, and the program seen to take it.
  gui::Outcome ClickPlusTen(int then) {
    const Point centre{client_.x + S(L().plusTen.x) + S(25) / 2,
                       client_.y + S(L().plusTen.y) + S(25) / 2};
    if (auto clicked = screen_.Click(centre); !clicked) return clicked;
    return gui::WaitFor(
        gui::Str("the bar to be ", then, " px long in the program's window"),
        [&] { return OwnLength() == then; }, gui::Deadline(10), std::chrono::milliseconds(50));
  }

  // The bar on the screen: the black run along its middle line from where its origin shows,
  // and whether the pixels around its far end are only black and the form's colour.
  Measured Measure(int length) {
    Measured m;
    auto image = screen_.Read();
    if (!image) {
      m.detail = image.error();
      return m;
    }
    const Point mid = MidlineStart();
    const Point start = screen_.Map({client_.x + mid.x, client_.y + mid.y});
    if (!image->area().Contains(start)) {
      m.detail = gui::Str("bar origin ", start, " is off the screen");
      return m;
    }
    m.length = gui::RunLength(*image, start,
                              L().horizontal ? gui::Direction::kRight : gui::Direction::kDown,
                              gui::kBlack);
    // The far end: three client pixels either side of it, across the bar's thickness and one
    // pixel beyond on the side away from the window's edge, within the client area.
    const Point o{S(L().barOrigin.x), S(L().barOrigin.y)};
    const int t = S(L().thickness);
    Rect end = L().horizontal ? Rect{o.x + length - 3, o.y - 1, 6, t + 1}
                              : Rect{o.x, o.y + length - 3, t + 1, 6};
    const Point a = screen_.Map({client_.x + end.x, client_.y + end.y});
    const Point b = screen_.Map({client_.x + end.right(), client_.y + end.bottom()});
    std::set<Rgb> others;
    for (int y = a.y; y < b.y; ++y)
      for (int x = a.x; x < b.x; ++x)
        if (image->area().Contains(Point{x, y})) {
          const Rgb c = image->At(x, y);
          if (c != gui::kBlack && c != kBtnFace) others.insert(c);
        }
    m.sharp = others.empty();
    if (!others.empty()) {
      m.detail =
          gui::Str(others.size(), " other colours at its end, e.g. ", gui::Hex(*others.begin()));
    }
    return m;
  }

  // An ordinary window covering the ruler, activated: the bar must still show on the screen.
  gui::Outcome StaysAbove(int expected) {
    const Rect cover{client_.x - 20, client_.y - 40, client_.width + 40, client_.height + 60};
    gui::HelperWindow helper(d_, cover, kCover, "cover");
    gui::MapClient(d_, helper.id());
    if (auto shown = gui::WaitViewable(d_, helper.id(), gui::Deadline(10)); !shown) return shown;
    if (auto active = gui::Activate(d_, helper.id(), gui::Deadline(10)); !active) return active;
    // The cover must reach the screen somewhere beside the ruler before the bar means anything.
    const Point beside = screen_.Map({cover.x + 5, cover.y + 5});
    bool coverShown = false, barShown = false;
    gui::WaitUntil(
        [&] {
          auto image = screen_.Read();
          if (!image || !image->area().Contains(beside)) return false;
          coverShown = image->At(beside) == kCover;
          const Point mid = MidlineStart();
          const Point start = screen_.Map({client_.x + mid.x, client_.y + mid.y});
          barShown = image->area().Contains(start) &&
                     gui::RunLength(*image, start,
                                    L().horizontal ? gui::Direction::kRight : gui::Direction::kDown,
                                    gui::kBlack) == expected;
          return coverShown && barShown;
        },
        gui::Deadline(5), std::chrono::milliseconds(100));
    if (!coverShown) return gui::Fail("the covering window never showed");
    if (!barShown) return gui::Fail("the bar is hidden under an activated window");
    return {};
  }

  // How far the outer frame's centre lies from the primary monitor's, in XWayland pixels.
  std::pair<double, double> CentreOffset() {
    const Rect frame = gui::FrameRect(d_, w_).value_or(client_);
    const Rect monitor = gui::PrimaryMonitor(d_);
    return {(frame.x + frame.width / 2.0) - (monitor.x + monitor.width / 2.0),
            (frame.y + frame.height / 2.0) - (monitor.y + monitor.height / 2.0)};
  }

  const Options& o_;
  gui::Display d_;
  Screen screen_;
  gui::WindowId w_ = 0;
  Rect client_;
  double scale_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  gui::ScopedWatchdog watchdog(120, "wayland probe");
  try {
    Probe probe(options);
    return probe.Run();
  } catch (const std::exception& e) {
    std::cout << "FAIL " << options.label << ": " << e.what() << std::endl;
    return 1;
  }
}
