/*
 * Builds a modal error box in code and returns the result of ShowModal. The icon is computed pixel
 * by pixel; the label is sized to its text before its extent sets the button's place and the
 * client size, so those steps must keep their order.
 */
#include "vcl/dialogs.h"

#include <algorithm>
#include <cmath>

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace vcl {

namespace {

const FormClassInfo kMessageFormClass = {"TMessageForm", {}, {}};

// The stop sign: a red disc with a white cross, drawn once into a 32 x 32 picture.
TIcon StopIcon() {
  TIcon icon;
  backend::Image& image = icon.Image;
  image.width = image.height = 32;
  image.pixels.assign(32 * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double dx = x - 15.5, dy = y - 15.5;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > 15.5) continue;
      // The arms follow the diagonals, where |dx| equals |dy|; 2.2 sets their thickness and 9.5
      // their reach. At x = y = 20 both offsets are 4.5, so the pixel is white.
      const bool cross = std::abs(std::abs(dx) - std::abs(dy)) < 2.2 && r < 9.5;
      image.pixels[y * 32 + x] = r > 14.5 ? 0xFF800000u : cross ? 0xFFFFFFFFu : 0xFFFF0000u;
    }
  }
  return icon;
}

}  // namespace

int ShowErrorBox(TComponent* owner, const std::string& caption, const std::string& text) {
  TForm box(owner, kMessageFormClass);
  box.SetName("MessageForm");
  box.SetCaption(caption);
  box.BorderStyle = TBorderStyle::bsDialog;
  box.BorderIcons = biSystemMenu;
  box.Position = TPosition::poScreenCenter;
  // Above everything, the stay-on-top ruler included, so that the report is seen.
  box.FormStyle = TFormStyle::fsStayOnTop;

  auto* image = new TImage(&box);
  image->SetParent(&box);
  image->Picture = StopIcon();
  image->SetBounds(12, 12, 32, 32);

  auto* label = new TLabel(&box);
  label->SetParent(&box);
  label->SetName("Message");
  label->ShowAccelChar = false;
  label->SetCaption(text);
  label->Loaded();  // sizes it to the text
  label->SetLeft(56);
  // Centres short text beside the icon: height 12 gives top 22; text taller than 32 starts at 12.
  label->SetTop(12 + std::max(0, (32 - label->Height()) / 2));

  auto* ok = new TButton(&box);
  ok->SetParent(&box);
  ok->SetName("OK");
  ok->SetCaption("OK");
  ok->ModalResult = mrOk;
  ok->TabOrder = 0;

  const int width = std::max(label->Left() + label->Width() + 16, 180);
  // Measured from the lower of icon and text: text ending at 34 gives 58, at 72 gives 86.
  const int buttonTop = std::max(12 + 32, label->Top() + label->Height()) + 14;
  ok->SetBounds((width - ok->Width()) / 2, buttonTop, ok->Width(), ok->Height());
  box.SetClientSize(width, buttonTop + ok->Height() + 10);
  return box.ShowModal();
}

}  // namespace vcl
