#include "forms/about.h"

#include "forms/build_texts.h"
#include "vcl/shellapi.h"

TAboutForm* AboutForm = nullptr;

const vcl::FormClassInfo TAboutForm::kClassInfo = {
    "TAboutForm",
    {
        VCL_FIELD(TAboutForm, vcl::TButton, Button1),
        VCL_FIELD(TAboutForm, vcl::TImage, Image1),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label1),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label2),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label3),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label4),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label5),
        VCL_FIELD(TAboutForm, vcl::TLabel, Label6),
    },
    {
        VCL_METHOD(TAboutForm, Button1Click),
        VCL_METHOD(TAboutForm, Label4Click),
    },
};

void TAboutForm::Button1Click(vcl::TObject*) {
  AboutForm->Close();
}

// The home page opens in the user's browser; whether that worked is not reported, and the box
// closes either way.
void TAboutForm::Label4Click(vcl::TObject*) {
  vcl::ShellExecute(&Handle(), "open", kHomePageAddress, nullptr, nullptr, vcl::SW_SHOWMAXIMIZED);
  AboutForm->Close();
}
