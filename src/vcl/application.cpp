#include "vcl/application.h"

#include <cstdio>

#include "vcl/dialogs.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
#include "vcl/unicode.h"

namespace vcl {

TApplication* Application = nullptr;

std::string TitleFromProgramPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  std::u32string title = unicode::Decode(name.substr(0, name.find('.')));
  for (std::size_t i = 1; i < title.size(); ++i) title[i] = unicode::ToLower(title[i]);
  return unicode::Encode(title);
}

TApplication::TApplication() : TApplication(backend::Backend::Create()) {}

TApplication::TApplication(std::unique_ptr<backend::Backend> backend)
    : TComponent(nullptr), backend_(std::move(backend)) {
  SetPlatform(backend_.get());
  RegisterStandardClasses();
  const std::string path = backend::ProgramFilePath();
  Title = TitleFromProgramPath(path);
  Icon = TIcon::FromBytes(FindResource("MAINICON"));
  backend_->SetApplication(Title, path.substr(path.find_last_of('/') + 1), &Icon.Image);
  backend_->SetEndSessionHandler([this] { Terminate(); });
  hints_ = std::make_unique<THints>(*backend_);
}

TApplication::~TApplication() {
  CancelHint();
  for (TForm* form : Forms()) form->Hide();
  // The forms go before the window system they live in: the last created first.
  DestroyComponents();
  hints_.reset();
  SetPlatform(nullptr);
  backend_.reset();
}

std::vector<TForm*> TApplication::Forms() const {
  std::vector<TForm*> forms;
  for (TComponent* c : Components()) {
    if (auto* form = dynamic_cast<TForm*>(c)) forms.push_back(form);
  }
  return forms;
}

void TApplication::FormCreated(TForm* form) {
  if (mainForm_ == nullptr) mainForm_ = form;
  // The main form's native window is made now, not at its first showing: the window system can
  // then work out its frame while the program goes on creating the other forms.
  if (mainForm_ == form) form->Handle();
}

void TApplication::SetActiveForm(TForm* form, bool active) {
  if (active) {
    activeForm_ = form;
  } else if (activeForm_ == form) {
    activeForm_ = nullptr;
  }
}

void TApplication::Run() {
  if (mainForm_ != nullptr && ShowMainForm) mainForm_->Show();
  while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
  backend_->ProcessMessages(true);
}

void TApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
  std::fprintf(stderr, "%s: %s\n", Title.c_str(), error.what());
  ShowErrorBox(Title, error.what());
}

// The policy of Dispatch: whatever escapes a piece of event handling is reported, and the
// program goes on.
void HandleDispatchError() {
  try {
    throw;
  } catch (const std::exception& e) {
    if (Application != nullptr) Application->HandleException(e);
  } catch (...) {
    if (Application != nullptr) Application->HandleException(Exception("Unknown error"));
  }
}

int RunProgram(void (*startup)()) {
  std::unique_ptr<TApplication> application;
  try {
    application = std::make_unique<TApplication>();
    Application = application.get();
    startup();
  } catch (const std::exception& error) {
    // The last chance: a message box where the window system can show one, and always a line
    // on standard error.
    const auto* own = dynamic_cast<const Exception*>(&error);
    const std::string report =
        std::string(own != nullptr ? own->ClassName() : "Exception") + ": " + error.what();
    std::fprintf(stderr, "Application Error: %s\n", report.c_str());
    if (application) {
      try {
        ShowErrorBox("Application Error", report);
      } catch (const std::exception& boxError) {
        std::fprintf(stderr, "Application Error: %s\n", boxError.what());
      }
    }
    application.reset();
    Application = nullptr;
    return 1;
  }
  const int code = Platform().ExitCode();
  application.reset();
  Application = nullptr;
  return code;
}

}  // namespace vcl
