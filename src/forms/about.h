// The About box: product line, author and e-mail address, the home-page link and the
// copyright notice. Its layout is the form description TABOUTFORM (generated from
// about.dfm.in per program, with the build's texts filled in). It is created hidden at
// start-up and shown modally by the ruler window's "?" button.
#pragma once

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TAboutForm : public vcl::TForm {
 public:
  explicit TAboutForm(vcl::TComponent* owner) : vcl::TForm(owner, kClassInfo) {}

  vcl::TButton* Button1 = nullptr;
  vcl::TImage* Image1 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TLabel* Label2 = nullptr;
  vcl::TLabel* Label3 = nullptr;
  vcl::TLabel* Label4 = nullptr;
  vcl::TLabel* Label5 = nullptr;
  vcl::TLabel* Label6 = nullptr;

  void Button1Click(vcl::TObject* Sender);
  void Label4Click(vcl::TObject* Sender);

  static const vcl::FormClassInfo kClassInfo;
};

extern TAboutForm* AboutForm;
