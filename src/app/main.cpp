// Start-up of one ruler program. The build compiles this file once per program and fixes its
// profile with RULER_PROFILE (Horizontal: Crossmet, Vertical: Fallmet). The command line is
// not read.
#include "core/ruler.h"
#include "forms/Unit1.h"
#include "forms/about.h"
#include "vcl/application.h"

#define RULER_PROFILE_OF(name) RulerProfile::k##name
#define RULER_PROFILE_VALUE(name) RULER_PROFILE_OF(name)
const RulerProfile kRulerProfile = RULER_PROFILE_VALUE(RULER_PROFILE);

int main() {
  return vcl::RunProgram([] {
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(AboutForm);
    vcl::Application->Run();
  });
}
