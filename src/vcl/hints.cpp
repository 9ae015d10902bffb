/*
 * Keeps one popup window in step with the pointer. MouseMove remembers the hinted control and
 * starts the pause timer, whose callback opens the popup and starts a second timer that hides it
 * again. Every change of control goes through Cancel, which stops both timers and hides the popup.
 * The flag done_ stops a second showing while the pointer stays on the same control.
 */
#include "vcl/hints.h"

#include <algorithm>

#include "vcl/dispatch.h"
#include "vcl/graphics.h"

namespace vcl {

// The popup: the text on clInfoBk in a black frame.
class THints::Window : public backend::WindowListener {
 public:
  Window() {
    font_.Name = "MS Sans Serif";
    // Dividing by 96.0 keeps the fraction: at 144 pixels per inch the height is -16.5.
    font_.Height = -11 * Platform().PixelsPerInch() / 96.0;
    font_.Color = clInfoText;
  }

  void Show(const std::string& text, int x, int y) {
    text_ = text;
    if (!window_) {
      window_ = Platform().CreateWindow(backend::WindowKind::kPopup, nullptr, 0, 0, {}, this);
    }
    const backend::FontId font = font_.Handle();
    const int width = Platform().TextWidth(font, text_) + 6;
    const int height = Platform().GetFontMetrics(font).Height() + 4;
    const backend::Rect screen = Platform().PrimaryScreen();
    // The left edge is applied last, so a tip wider than the screen starts at its left edge. On a
    // screen from 0 to 1920, a tip 100 wide asked for at 1900 moves to 1820.
    x = std::max(screen.x, std::min(x, screen.x + screen.w - width));
    y = std::max(screen.y, std::min(y, screen.y + screen.h - height));
    window_->SetClientSize(width, height);
    window_->SetPosition(x, y);
    window_->Invalidate({0, 0, width, height});
    window_->Show();
    width_ = width;
    height_ = height;
  }

  void Hide() {
    if (window_) window_->Hide();
  }

  void OnPaint(backend::Painter& painter, const backend::Rect&) override {
    Dispatch([&] {
      TCanvas canvas(painter, 0, 0, {0, 0, width_, height_});
      canvas.Font = font_;
      canvas.FillRect({0, 0, width_, height_}, clInfoBk);
      canvas.FrameRect({0, 0, width_, height_}, clBlack, clBlack);
      // Half of the 6 and 4 pixels that Show added around the text.
      canvas.TextOut(3, 2, text_);
    });
  }

 private:
  std::unique_ptr<backend::Window> window_;
  TFont font_;
  std::string text_;
  int width_ = 0, height_ = 0;
};

THints::THints(backend::Backend& backend) : backend_(backend) {}

THints::~THints() {
  // The timer callbacks capture this object, so neither may outlive it.
  Cancel();
}

void THints::MouseMove(TControl* control, int x, int y) {
  if (control != nullptr && (!control->EffectiveShowHint() || control->Hint.empty())) {
    control = nullptr;
  }
  if (control != control_) {
    Cancel();
    control_ = control;
    // Must follow Cancel, which sets done_ to true.
    done_ = false;
    if (control != nullptr) {
      showTimer_ = backend_.StartTimer(kPause, [this] {
        showTimer_ = 0;
        Show();
      });
    }
  }
  // Stored on moves within the same control too, so the tip opens at the latest position; such
  // moves do not restart the timer.
  x_ = x;
  y_ = y;
}

void THints::MouseLeave(TWinControl* window) {
  // The pointer moving from one window to another may bring the new window's motion before the
  // old one's leave: that leave must not cancel the tool-tip just begun.
  const TControl* owner = control_;
  while (owner != nullptr && owner != window && !owner->IsWindowed()) owner = owner->Parent();
  if (owner == window) MouseMove(nullptr, 0, 0);
}

void THints::Show() {
  if (control_ == nullptr || done_) return;
  if (!window_) window_ = std::make_unique<Window>();
  // Below the pointer, clear of the arrow.
  window_->Show(control_->Hint, x_, y_ + 20);
  shown_ = true;
  done_ = true;
  hideTimer_ = backend_.StartTimer(kHidePause, [this] {
    hideTimer_ = 0;
    Hide();
  });
}

void THints::Hide() {
  if (window_) window_->Hide();
  shown_ = false;
}

void THints::Cancel() {
  // An id of 0 means no timer is running; the callbacks reset theirs to 0 as they fire.
  if (showTimer_ != 0) backend_.StopTimer(showTimer_);
  if (hideTimer_ != 0) backend_.StopTimer(hideTimer_);
  showTimer_ = hideTimer_ = 0;
  Hide();
  done_ = true;
}

}  // namespace vcl
