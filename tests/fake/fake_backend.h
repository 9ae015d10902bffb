// A window system in memory, for tests that need no display: windows are records, painting
// goes into a pixel buffer per window, and text is recorded as drawn. Fonts have fixed metrics:
// 6 pixels a character, ascent = the pixel size, descent = 2/11 of it (so 11 px gives 13 high).
// A test drives a window from the window system's side through its listener, as a back-end
// would, then paints and reads the pixels back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"

namespace fake {

using vcl::backend::Rect;
using vcl::backend::Rgb;

struct TextRun {
  int x, y;
  std::string text;
  Rgb color;
};

// A window's client area as last painted: 0xRRGGBB pixels, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<Rgb> rgb;
  Rgb At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class FakeBackend;

class FakeWindow : public vcl::backend::Window {
 public:
  FakeWindow(FakeBackend& backend, vcl::backend::WindowKind kind, FakeWindow* parent,
             vcl::backend::WindowListener* listener);
  ~FakeWindow() override;

  void SetPosition(int x, int y) override { x_ = x, y_ = y; }
  void SetClientSize(int width, int height) override;
  vcl::backend::FrameExtents GetFrameExtents() override { return {}; }
  void ClientOrigin(int* x, int* y) override;
  void SetCaption(const std::string& utf8) override { caption = utf8; }
  void SetIcon(const vcl::backend::Image&) override {}
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  void Activate() override {}
  void SetEnabled(bool enabled) override { this->enabled = enabled; }
  void Invalidate(const Rect&) override {}
  void SetCursor(vcl::backend::CursorShape) override {}
  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(this); }

  // Repaints the whole client area of this window and of its children.
  void PaintAll();
  // The client area as the screen shows it: this window's pixels with its shown children's on
  // top, each clipped by its parent.
  Pixels Composite() const;

  vcl::backend::WindowListener* const listener;
  FakeWindow* const parent;
  std::string caption;
  bool shown = false;
  bool enabled = true;
  int Width() const { return pixels_.width; }
  int Height() const { return pixels_.height; }
  // The text drawn by the last PaintAll, in client coordinates.
  std::vector<TextRun> texts;

 private:
  friend class FakePainter;
  void CompositeInto(Pixels& out, int ox, int oy, const Rect& clip) const;
  FakeBackend& b_;
  int x_ = 0, y_ = 0;
  Pixels pixels_;
  std::vector<FakeWindow*> children_;
};

class FakeBackend : public vcl::backend::Backend {
 public:
  int ppi = 96;
  Rect screen{0, 0, 1280, 1024};
  std::vector<vcl::backend::FontSpec> fonts;
  std::vector<FakeWindow*> windows;  // alive, in order of creation

  // The window whose listener is `listener` (a form or a windowed control), or null.
  FakeWindow* WindowOf(const vcl::backend::WindowListener* listener) const;

  void SetApplication(const std::string&, const std::string&, const vcl::backend::Image*) override {
  }
  std::unique_ptr<vcl::backend::Window> CreateWindow(
      vcl::backend::WindowKind kind, vcl::backend::Window* parent, const vcl::backend::FrameStyle&,
      vcl::backend::WindowListener* listener) override;
  Rect PrimaryScreen() override { return screen; }
  int PixelsPerInch() override { return ppi; }
  vcl::backend::FontId OpenFont(const vcl::backend::FontSpec& wanted) override;
  vcl::backend::FontMetrics GetFontMetrics(vcl::backend::FontId id) override;
  int TextWidth(vcl::backend::FontId, std::string_view text) override {
    return 6 * static_cast<int>(text.size());
  }
  std::string FontFamily(vcl::backend::FontId) override { return "Fake"; }
  void ProcessMessages(bool) override {}
  vcl::backend::TimerId StartTimer(int, std::function<void()>) override { return 1; }
  void StopTimer(vcl::backend::TimerId) override {}
  void SetEndSessionHandler(std::function<void()>) override {}
  void OpenDocument(vcl::backend::Window*, const std::string&) override {}
};

}  // namespace fake
