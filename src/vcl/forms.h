// Forms: top-level windows.
//
// A TForm is a top-level window built from its form description, the resource named after its
// class in capitals (TForm1 -> "TFORM1"). The application object (application.h) creates and
// owns the forms and is their host (TFormHost): the forms tell it of themselves, and it runs
// the loop a modal display waits in. scaling.h fits a form laid out for one screen to another.
//
// Start reading at TForm::Load (how a form is built) and TForm::ShowModal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/controls.h"
#include "vcl/scaling.h"

namespace vcl {

class TButton;
class TForm;

// What the forms ask of the program that runs them. The application object is the one host,
// set while it lives (SetFormHost); forms made without one (in tests) have no main form and
// tell nobody of themselves.
class TFormHost {
 public:
  // The form whose closing ends the program; null before the first form is made.
  virtual TForm* MainForm() const = 0;
  // The form that has the activation; null for none.
  virtual TForm* ActiveForm() const = 0;
  // The forms of the program, each of which a modal display disables.
  virtual std::vector<TForm*> Forms() const = 0;
  // Dispatches what is pending, first waiting if nothing is: a modal display's loop.
  virtual void HandleMessage() = 0;
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  // `form` gained (active) or lost the activation.
  virtual void FormActivated(TForm* form, bool active) = 0;
  // `form` is being destroyed.
  virtual void FormDestroyed(TForm* form) = 0;

 protected:
  ~TFormHost() = default;
};
void SetFormHost(TFormHost* host);
TFormHost* FormHost();  // null while none is set

enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poScreenCenter };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

class TForm : public TCustomForm {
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
  // is visible, disabled or already modal, or no host runs the loop it waits in.
  int ShowModal();
  bool Modal() const { return modal_; }
  bool Active() const { return active_; }
  void Activate();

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
  TNotifyEvent* Event(std::string_view name) override;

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
  void CentreOnScreen();
  void FitOnScreen();
  TButton* FocusableControl(bool cancel) const;
  TForm* ModalFormOver() const;

  const FormClassInfo& classInfo_;
  FormScaling scaling_;
  bool shownOnce_ = false;
  bool centredAtFirstShowing_ = false;  // and the frame not yet seen as the manager made it
  bool modal_ = false;
  bool windowLost_ = false;  // another program destroyed the native window: made anew when shown
  bool active_ = false;
  bool syncingFromWindow_ = false;  // a size or place reported by the window system is stored
};

}  // namespace vcl
