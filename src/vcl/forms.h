// Forms and the application object.
//
// A TForm is a top-level window built from its form description, the resource named after its
// class in capitals (TForm1 -> "TFORM1"). TApplication owns the forms, runs the message loop,
// shows tool-tips and reports errors that escape event handlers.
//
// Start reading at TApplication::CreateForm (how a form comes to life) and TForm::ShowModal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/controls.h"
#include "vcl/hints.h"

namespace vcl {

class TButton;

enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poScreenCenter };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2;

class TForm : public TWinControl {
 public:
  TForm(TComponent* owner, const FormClassInfo& classInfo);
  ~TForm() override;

  const FormClassInfo& ClassInfo() const { return classInfo_; }

  // Builds the form from its description, scales it to the screen and runs OnCreate. Called
  // once, by TApplication::CreateForm, after the C++ object exists.
  void Load();
  // Lays the form out for a screen of `pixelsPerInch` by the scaling rule, always from the
  // designed layout: the designed screen gives the designed layout back exactly, however many
  // screens came between. A size or place the program set itself since is kept as it is.
  void ScaleForPixelsPerInch(int pixelsPerInch);

  void Show();
  void Hide();
  // Closing: while shown modally it ends the modal display (result mrCancel); the main form
  // ends the program; any other form is hidden.
  void Close();
  // Shows the form modally and returns its modal result. Throws EInvalidOperation when the form
  // is visible, disabled or already modal.
  int ShowModal();
  bool Modal() const { return modal_; }
  bool Active() const { return active_; }
  void Activate();

  int ModalResult = mrNone;
  TControl* ActiveControl = nullptr;
  void SetActiveControl(TControl* control);

  TFormStyle FormStyle = TFormStyle::fsNormal;
  TPosition Position = TPosition::poDesigned;
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TIcon Icon;
  TNotifyEvent OnCreate;

  void SetClientSize(int width, int height) { SetBounds(left_, top_, width, height); }
  int ClientWidth() const override { return width_; }
  int ClientHeight() const override { return height_; }
  bool SetProperty(std::string_view name, const formdesc::Value& value) override;
  bool SetEvent(std::string_view name, TNotifyEvent handler) override;

 protected:
  std::unique_ptr<backend::Window> CreateNativeWindow() override;
  void BoundsChanged(const TRect& oldBounds) override;
  void CaptionChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;

  // backend::WindowListener
  void OnKeyDown(backend::Key key) override;
  void OnKeyUp(backend::Key key) override;
  void OnCloseRequest() override;
  void OnDestroyed() override;
  void OnResize(int clientWidth, int clientHeight) override;
  void OnMove(int outerLeft, int outerTop) override;
  void OnFrameChanged() override;
  void OnActivate(bool active) override;
  void OnDpiChanged(int ppi, const backend::Rect& suggested) override;

 private:
  // A control's layout as designed, and as the last scaling left it; `kept` marks the place
  // and size values the program set itself (bits: left, top, width, height).
  struct DesignedLayout {
    TControl* control;
    TRect designed, applied;
    bool ownFont;
    TFont font;
    unsigned kept = 0;
  };
  void RecordDesign();
  void CentreOnScreen();
  TButton* FocusableControl(bool cancel) const;

  const FormClassInfo& classInfo_;
  int designPixelsPerInch_ = 96;
  int designTextHeight_ = 13;
  bool scaled_ = true;
  std::vector<DesignedLayout> design_;  // the form first, then its controls
  bool shownOnce_ = false;
  bool centredAtFirstShowing_ = false;  // and the frame not yet seen as the manager made it
  bool modal_ = false;
  bool windowLost_ = false;  // another program destroyed the native window: made anew when shown
  bool active_ = false;
  bool syncingFromWindow_ = false;  // a size or place reported by the window system is stored
};

class TApplication : public TComponent {
 public:
  // Connects to the window system, derives the title from the program file's name and loads
  // the icon MAINICON. Throws when the window system cannot be reached.
  TApplication();
  ~TApplication() override;

  // The application's initialisation hook would run here; this program sets none.
  void Initialize() {}

  // Creates a form owned by the application: the reference is set before the form is built
  // from its description and emptied again if that fails. The first form becomes the main form.
  template <class T>
  void CreateForm(T*& reference);

  // Shows the main form and processes messages until Terminate.
  void Run();
  // Dispatches what is pending, first waiting without using the processor if nothing is.
  void HandleMessage();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  TForm* MainForm() const { return mainForm_; }
  TForm* ActiveForm() const { return activeForm_; }
  std::vector<TForm*> Forms() const;

  std::string Title;
  TIcon Icon;
  bool ShowMainForm = true;

  // Reports an error that escaped an event handler; EAbort is silent.
  void HandleException(const std::exception& error);
  // The report itself: a message box where the window system can show one.
  void ShowException(const std::exception& error);

  // Tool-tips, shown for the whole program (see hints.h).
  THints& Hints() { return *hints_; }
  void HintMouseMove(TControl* control, int x, int y) { hints_->MouseMove(control, x, y); }
  void HintMouseLeave(TWinControl* window) { hints_->MouseLeave(window); }
  void CancelHint() {
    if (hints_) hints_->Cancel();
  }
  TControl* HintControl() const { return hints_->Shown(); }

 private:
  friend class TForm;
  void FormCreated(TForm* form);
  void SetActiveForm(TForm* form, bool active);

  std::unique_ptr<backend::Backend> backend_;
  TForm* mainForm_ = nullptr;
  TForm* activeForm_ = nullptr;
  bool terminated_ = false;
  bool running_ = false;

  std::unique_ptr<THints> hints_;
};

// The application object: one per process, created by the program's start-up.
extern TApplication* Application;

// Derives the application title from a program file path: the file name without directory,
// cut before its first full stop, every character after the first in lower case (Unicode
// letters too); bytes that are not UTF-8 become U+FFFD, so the title is always valid UTF-8.
std::string TitleFromProgramPath(const std::string& path);

template <class T>
void TApplication::CreateForm(T*& reference) {
  T* form = new T(this);
  reference = form;
  try {
    form->Load();
  } catch (...) {
    reference = nullptr;
    delete form;
    throw;
  }
  FormCreated(form);
}

}  // namespace vcl

namespace vcl {

// Runs a program's start-up with the application object in place: creates it, calls `startup`
// (which creates the forms and runs the loop) and destroys it with its forms. An error that
// escapes start-up is reported as "Application Error" and gives exit code 1; else 0.
int RunProgram(void (*startup)());

}  // namespace vcl
