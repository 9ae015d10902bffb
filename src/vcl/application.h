// The application object: one per process. It connects to the window system, owns the forms,
// runs the message loop, shows tool-tips and reports the errors that escape event handling.
//
// Start reading at CreateForm (how a form comes to life) and RunProgram (how a program runs).
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/dispatch.h"
#include "vcl/forms.h"
#include "vcl/hints.h"

namespace vcl {

class TApplication : public TComponent, public TFormHost {
 public:
  // Connects to the window system, derives the title from the program file's name and loads
  // the icon MAINICON. Throws when the window system cannot be reached.
  TApplication();
  // The same on a window system of the caller's (an in-memory one, in tests).
  explicit TApplication(std::unique_ptr<backend::Backend> backend);
  ~TApplication() override;

  // The application's initialisation hook would run here; this program sets none.
  void Initialize() {}

  // Creates a form owned by the application: the reference is set before the form is built
  // from its description and its window made, and emptied again if either fails, the
  // half-built form destroyed. The first form becomes the main form.
  template <class T>
  void CreateForm(T*& reference);

  // Shows the main form and processes messages until Terminate. Throws the error that came
  // while an error was being reported (see HandleException).
  void Run();
  // Dispatches what is pending, first waiting without using the processor if nothing is.
  void HandleMessage() override;
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }

  TForm* MainForm() const override { return mainForm_; }
  TForm* ActiveForm() const override { return activeForm_; }
  std::vector<TForm*> Forms() const override;

  std::string Title;
  TIcon Icon;
  bool ShowMainForm = true;

  // Reports an error that escaped an event handler; EAbort is silent. One that comes while a
  // report is on the screen, or after one failed so, ends the program instead: Run throws it.
  void HandleException(const std::exception& error);
  // Whether an error came while another was being reported.
  bool ReportFailed() const { return reportFailed_ != nullptr; }
  // The report itself: a message box where the window system can show one.
  void ShowException(const std::exception& error);
  // An error box: the stop sign, `text` and OK. An error that comes while it is shown ends the
  // program (see HandleException).
  void ShowReport(const std::string& caption, const std::string& text);

 private:
  void FormCreated(TForm* form);
  void FormActivated(TForm* form, bool active) override;
  void FormDestroyed(TForm* form) override;

  std::unique_ptr<backend::Backend> backend_;
  TForm* mainForm_ = nullptr;
  TForm* activeForm_ = nullptr;
  bool terminated_ = false;
  // An error report is on the screen. An error raised while it is (its own painting failing)
  // is not reported in a box again, which could nest boxes without end: it ends the program as
  // a failed start-up does, from Run.
  bool reporting_ = false;
  std::exception_ptr reportFailed_;
  // Tool-tips, shown for the whole program: the controls' hint listener.
  std::unique_ptr<THints> hints_;
};

// The application object: one per process, created by the program's start-up.
extern TApplication* Application;

// Derives the application title from a program file path: the file name without directory,
// cut before its first full stop, every character after the first in lower case (Unicode
// letters too); bytes that are not UTF-8 become U+FFFD, so the title is always valid UTF-8.
std::string TitleFromProgramPath(const std::string& path);

// Runs a program's start-up with the application object in place: creates it, calls `startup`
// (which creates the forms and runs the loop) and destroys it with its forms. An error that
// escapes start-up is reported as "Application Error" and gives exit code 1; else 0.
int RunProgram(void (*startup)());

template <class T>
void TApplication::CreateForm(T*& reference) {
  T* form = new T(this);
  reference = form;
  try {
    form->Load();
    FormCreated(form);
  } catch (...) {
    reference = nullptr;
    delete form;
    throw;
  }
}

}  // namespace vcl
