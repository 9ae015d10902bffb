#include "vcl/application.h"

#include <cstdio>
#include <string_view>

#include "vcl/dialogs.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
#include "vcl/unicode.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

// `error` to throw again later: the error being handled where it is that one, with its class;
// else (something thrown that is no std::exception, or a call outside a handler) an Exception
// with its message.
std::exception_ptr Keep(const std::exception& error) {
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::exception& handled) {
      if (&handled == &error) return std::current_exception();
    } catch (...) {
    }
  }
  return std::make_exception_ptr(Exception(error.what()));
}

}  // namespace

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
  SetHintListener(hints_.get());
  SetFormHost(this);
  SetErrorHandler([this](const std::exception& error) { HandleException(error); });
}

TApplication::~TApplication() {
  hints_->Cancel();
  for (TForm* form : Forms()) form->Hide();
  // The forms go before the window system they live in: the last created first.
  DestroyComponents();
  SetErrorHandler(nullptr);
  SetFormHost(nullptr);
  SetHintListener(nullptr);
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

void TApplication::FormActivated(TForm* form, bool active) {
  if (active) {
    activeForm_ = form;
  } else if (activeForm_ == form) {
    activeForm_ = nullptr;
  }
}

void TApplication::FormDestroyed(TForm* form) {
  if (activeForm_ == form) activeForm_ = nullptr;
  if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run() {
  if (!reportFailed_) {
    if (mainForm_ != nullptr && ShowMainForm) mainForm_->Show();
    while (!terminated_) HandleMessage();
  }
  if (reportFailed_) std::rethrow_exception(reportFailed_);
}

void TApplication::HandleMessage() {
  backend_->ProcessMessages(true);
}

void TApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  if (reporting_ || reportFailed_) {
    if (!reportFailed_) reportFailed_ = Keep(error);
    // Ends the report on the screen and every loop, so that Run can throw it.
    Terminate();
    return;
  }
  ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
  std::fprintf(stderr, "%s: %s\n", Title.c_str(), error.what());
  ShowReport(Title, error.what());
}

void TApplication::ShowReport(const std::string& caption, const std::string& text) {
  reporting_ = true;
  try {
    ShowErrorBox(this, caption, text);
  } catch (...) {
    reporting_ = false;
    throw;
  }
  reporting_ = false;
}

int RunProgram(void (*startup)()) {
  std::unique_ptr<TApplication> application;
  try {
    application = std::make_unique<TApplication>();
    Application = application.get();
    startup();
  } catch (const std::exception& error) {
    // The last chance: a message box where the window system can show one, and always a line
    // on standard error. No box after a report that failed: it would fail the same way.
    const auto* own = dynamic_cast<const Exception*>(&error);
    const std::string report =
        std::string(own != nullptr ? own->ClassName() : "Exception") + ": " + error.what();
    std::fprintf(stderr, "Application Error: %s\n", report.c_str());
    if (application && !application->ReportFailed()) {
      try {
        application->ShowReport("Application Error", report);
      } catch (const std::exception& boxError) {
        // The box may fail for the very reason start-up did (no font to show it in): that is
        // said once.
        if (std::string_view(boxError.what()) != error.what())
          std::fprintf(stderr, "Application Error: %s\n", boxError.what());
      }
    }
    application.reset();
    Application = nullptr;
    return 1;
  }
  // However the run ended (the main form closed, the session ended, a quit message from another
  // program), the clean-up above has run and the program ends normally.
  application.reset();
  Application = nullptr;
  return 0;
}

}  // namespace vcl
