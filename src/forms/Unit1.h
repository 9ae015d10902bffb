// The ruler window: six step buttons, the readout and the bar, plus the "?" button.
// Its layout is the form description TFORM1 (Unit1.Horizontal.dfm or Unit1.Vertical.dfm, one
// per program); the handlers below run the ruler's rules (core/ruler.h) and show the result.
#pragma once

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TForm1 : public vcl::TForm {
 public:
  explicit TForm1(vcl::TComponent* owner) : vcl::TForm(owner, kClassInfo) {}

  vcl::TPanel* Panel1 = nullptr;
  vcl::TSpeedButton* SpeedButton1 = nullptr;
  vcl::TSpeedButton* SpeedButton2 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TSpeedButton* SpeedButton3 = nullptr;
  vcl::TSpeedButton* SpeedButton4 = nullptr;
  vcl::TSpeedButton* SpeedButton5 = nullptr;
  vcl::TSpeedButton* SpeedButton6 = nullptr;
  vcl::TSpeedButton* SpeedButton7 = nullptr;

  void SpeedButton1Click(vcl::TObject* Sender);
  void SpeedButton2Click(vcl::TObject* Sender);
  void FormCreate(vcl::TObject* Sender);
  void SpeedButton3Click(vcl::TObject* Sender);
  void SpeedButton4Click(vcl::TObject* Sender);
  void SpeedButton5Click(vcl::TObject* Sender);
  void SpeedButton6Click(vcl::TObject* Sender);
  void SpeedButton7Click(vcl::TObject* Sender);

  static const vcl::FormClassInfo kClassInfo;
};

extern TForm1* Form1;
