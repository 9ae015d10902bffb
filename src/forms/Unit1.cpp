/*
 * Turns button clicks into changes of the bar length and shows the outcome. Each step handler
 * first changes the shared PixelCount through the rules in core/ruler, then calls ShowPixelCount,
 * which copies it to the bar and the readout. In the reverse order the display would lag one click
 * behind.
 */
#include "forms/Unit1.h"

#include "core/ruler.h"
#include "forms/about.h"

TForm1* Form1 = nullptr;

const vcl::FormClassInfo TForm1::kClassInfo = {
    "TForm1",
    {
        VCL_FIELD(TForm1, vcl::TPanel, Panel1),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton1),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton2),
        VCL_FIELD(TForm1, vcl::TLabel, Label1),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton3),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton4),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton5),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton6),
        VCL_FIELD(TForm1, vcl::TSpeedButton, SpeedButton7),
    },
    {
        VCL_METHOD(TForm1, SpeedButton1Click),
        VCL_METHOD(TForm1, SpeedButton2Click),
        VCL_METHOD(TForm1, FormCreate),
        VCL_METHOD(TForm1, SpeedButton3Click),
        VCL_METHOD(TForm1, SpeedButton4Click),
        VCL_METHOD(TForm1, SpeedButton5Click),
        VCL_METHOD(TForm1, SpeedButton6Click),
        VCL_METHOD(TForm1, SpeedButton7Click),
    },
};

namespace {

// After every step, refused or not: the bar's driven dimension and the readout show the length.
// The bar keeps its origin and thickness; only its length is set, in exact screen pixels.
void ShowPixelCount(TForm1& form) {
  if (kRulerProfile == RulerProfile::kHorizontal) {
    form.Panel1->SetWidth(PixelCount);
  } else {
    form.Panel1->SetHeight(PixelCount);
  }
  form.Label1->SetCaption(ReadoutText(PixelCount));
}

}  // namespace

void TForm1::FormCreate(vcl::TObject*) {
  // Resets the number alone; bar and readout are not redrawn from it until the first step click.
  ResetPixelCount();
}

void TForm1::SpeedButton1Click(vcl::TObject*) {
  StepUp(1);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton2Click(vcl::TObject*) {
  StepDown(1);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton3Click(vcl::TObject*) {
  StepUp(5);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton4Click(vcl::TObject*) {
  StepDown(5);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton5Click(vcl::TObject*) {
  // In the horizontal profile 799 is still below 800, so it becomes 809; the next click leaves it
  // there.
  StepUp(10);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton6Click(vcl::TObject*) {
  // At 9 this changes nothing, while the -5 button still gives 4.
  StepDown(10);
  ShowPixelCount(*this);
}

void TForm1::SpeedButton7Click(vcl::TObject*) {
  // Start-up creates AboutForm after this form but before Run, so the pointer is set once the
  // message loop delivers clicks.
  AboutForm->ShowModal();
}
