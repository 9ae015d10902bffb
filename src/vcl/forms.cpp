#include "vcl/forms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "vcl/dialogs.h"
#include "vcl/reader.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string TitleFromProgramPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner, const FormClassInfo& classInfo)
    : TWinControl(owner), classInfo_(classInfo) {
  SetVisible(false);
}

TForm::~TForm() {
  if (Application != nullptr) {
    if (Application->activeForm_ == this) Application->activeForm_ = nullptr;
    if (Application->mainForm_ == this) Application->mainForm_ = nullptr;
  }
  DestroyComponents();
}

void TForm::Load() {
  ReadForm(*this, FindResource(UpperCase(classInfo_.className)));
  ScaleToScreen();
  // An error in the creation handler is reported; the form is still made.
  Dispatch([this] {
    if (OnCreate) OnCreate(this);
  });
}

// A form laid out for one screen is fitted to another: fonts follow the screen's pixels per
// inch, and where the form's font then measures a different text height than it was designed
// with, every position and size follows that ratio. The same screen changes nothing.
void TForm::ScaleToScreen() {
  const int ppi = Platform().PixelsPerInch();
  if (!scaled_ || ppi == designPixelsPerInch_) return;
  const double factor = static_cast<double>(ppi) / designPixelsPerInch_;
  std::vector<TControl*> all{this};
  for (TComponent* c : Components()) {
    if (auto* control = dynamic_cast<TControl*>(c)) all.push_back(control);
  }
  for (TControl* control : all) {
    if (control == this || !control->ParentFont()) {
      TFont font = control->Font();
      font.Height *= factor;
      control->SetFont(font);
    }
  }
  const int textHeight = Platform().GetFontMetrics(Font().Handle()).Height();
  if (textHeight != designTextHeight_) {
    const int clientW = ClientWidth(), clientH = ClientHeight();
    for (TControl* c : Controls()) c->ChangeScale(textHeight, designTextHeight_);
    SetClientSize(static_cast<int>(
                      std::lround(static_cast<double>(clientW) * textHeight / designTextHeight_)),
                  static_cast<int>(
                      std::lround(static_cast<double>(clientH) * textHeight / designTextHeight_)));
  }
  // Labels that size themselves do so again in their scaled fonts.
  for (TControl* control : all) {
    if (control != this) control->Loaded();
  }
}

std::unique_ptr<backend::Window> TForm::CreateNativeWindow() {
  backend::FrameStyle style;
  style.sizeable =
      BorderStyle == TBorderStyle::bsSizeable || BorderStyle == TBorderStyle::bsSizeToolWin;
  style.systemMenu = (BorderIcons & biSystemMenu) != 0;
  style.closeButton = style.systemMenu;
  style.minimizeButton = style.systemMenu && (BorderIcons & biMinimize) != 0;
  style.maximizeButton = style.systemMenu && (BorderIcons & biMaximize) != 0;
  style.stayOnTop = FormStyle == TFormStyle::fsStayOnTop;
  style.dialog = Application != nullptr && Application->MainForm() != nullptr &&
                 Application->MainForm() != this;
  auto window = Platform().CreateWindow(backend::WindowKind::kTopLevel, nullptr, style, this);
  window->SetCaption(Caption());
  if (!Icon.Empty()) window->SetIcon(Icon.Image);
  window->SetClientSize(ClientWidth(), ClientHeight());
  window->SetPosition(left_, top_);
  if (!Enabled()) window->SetEnabled(false);
  return window;
}

int TForm::OuterWidth() {
  const backend::FrameExtents e = Handle().GetFrameExtents();
  return ClientWidth() + e.left + e.right;
}

int TForm::OuterHeight() {
  const backend::FrameExtents e = Handle().GetFrameExtents();
  return ClientHeight() + e.top + e.bottom;
}

void TForm::BoundsChanged(const TRect&) {
  if (handle_ && !syncingFromWindow_) {
    handle_->SetPosition(left_, top_);
    handle_->SetClientSize(width_, height_);
  }
}

void TForm::CaptionChanged() {
  if (handle_) handle_->SetCaption(Caption());
}

void TForm::VisibleChanged() {
  if (Visible()) {
    backend::Window& window = Handle();
    if (!shownOnce_) {
      shownOnce_ = true;
      if (Position == TPosition::poScreenCenter) {
        CentreOnScreen();
        centredAtFirstShowing_ = true;
      }
    }
    // Shown again where it was last: the window manager forgets a withdrawn window's place.
    window.SetPosition(left_, top_);
    window.Show();
  } else if (handle_) {
    if (Application != nullptr) Application->CancelHint();
    CancelMode();
    handle_->Hide();
  }
}

// A disabled form drops any press in progress and asks the window system to refuse the user
// its frame functions until it is enabled again.
void TForm::EnabledChanged() {
  TWinControl::EnabledChanged();
  if (!Enabled()) CancelMode();
  if (handle_) handle_->SetEnabled(Enabled());
}

void TForm::Show() {
  SetVisible(true);
}
void TForm::Hide() {
  SetVisible(false);
}

void TForm::Activate() {
  if (handle_) handle_->Activate();
}

void TForm::Close() {
  if (modal_) {
    ModalResult = mrCancel;
  } else if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  } else {
    Hide();
  }
}

void TForm::SetActiveControl(TControl* control) {
  if (ActiveControl == control) return;
  if (ActiveControl != nullptr) ActiveControl->Invalidate();
  ActiveControl = control;
  if (ActiveControl != nullptr) ActiveControl->Invalidate();
}

TButton* TForm::FocusableControl(bool cancel) const {
  TButton* best = nullptr;
  for (TComponent* c : Components()) {
    auto* button = dynamic_cast<TButton*>(c);
    if (button == nullptr || !button->Visible() || !button->Enabled()) continue;
    if (cancel ? button->Cancel : (best == nullptr || button->TabOrder < best->TabOrder)) {
      if (cancel) return button;
      best = button;
    }
  }
  return best;
}

int TForm::ShowModal() {
  if (Visible() || !Enabled() || modal_) {
    throw EInvalidOperation("Cannot make a visible window modal");
  }
  TApplication& app = *Application;
  app.CancelHint();
  for (TForm* form : app.Forms()) form->ReleaseCapture();
  TForm* const activeBefore = app.ActiveForm();
  std::vector<TForm*> disabled;
  for (TForm* form : app.Forms()) {
    if (form != this && form->Visible() && form->Enabled()) {
      form->SetEnabled(false);
      disabled.push_back(form);
    }
  }
  modal_ = true;
  ModalResult = mrNone;
  auto restore = [&] {
    const bool stillActive = active_;
    // Enabled before the box goes, so that the window system has a window of ours to activate.
    for (TForm* form : disabled) form->SetEnabled(true);
    Hide();
    if (stillActive && activeBefore != nullptr && activeBefore != this) activeBefore->Activate();
    modal_ = false;
  };
  try {
    Show();
    Activate();
    SetActiveControl(FocusableControl(false));
    while (ModalResult == mrNone) {
      app.HandleMessage();
      if (app.Terminated()) ModalResult = mrCancel;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return ModalResult;
}

void TForm::OnKeyDown(backend::Key key) {
  Dispatch([&] {
    if (!InputEnabled()) return;
    auto* focused = dynamic_cast<TButton*>(ActiveControl);
    if (key == backend::Key::kTab) {
      // Tab moves the focus to the next control that takes it; with one, it stays.
      SetActiveControl(FocusableControl(false));
    } else if (key == backend::Key::kEscape) {
      if (TButton* cancel = FocusableControl(true)) cancel->Click();
    } else if (focused != nullptr) {
      focused->KeyDown(key);
    }
  });
}

void TForm::OnKeyUp(backend::Key key) {
  Dispatch([&] {
    if (!InputEnabled()) return;
    if (auto* focused = dynamic_cast<TButton*>(ActiveControl)) focused->KeyUp(key);
  });
}

void TForm::OnCloseRequest() {
  // A disabled window cannot be closed: while a modal box is shown, its owner stays.
  Dispatch([&] {
    if (InputEnabled()) Close();
  });
}

void TForm::OnResize(int clientWidth, int clientHeight) {
  syncingFromWindow_ = true;
  SetBounds(left_, top_, clientWidth, clientHeight);
  syncingFromWindow_ = false;
}

// Centred by the outer frame on the whole primary screen, once.
void TForm::CentreOnScreen() {
  const backend::Rect screen = Platform().PrimaryScreen();
  const int left = std::max(0, (screen.w - OuterWidth()) / 2);
  const int top = std::max(0, (screen.h - OuterHeight()) / 2);
  SetBounds(screen.x + left, screen.y + top, width_, height_);
}

// The frame that the centring counted on was not the one the window manager made: centre again
// with the real one, this once.
void TForm::OnFrameChanged() {
  if (!centredAtFirstShowing_) return;
  centredAtFirstShowing_ = false;
  CentreOnScreen();
}

void TForm::OnMove(int outerLeft, int outerTop) {
  syncingFromWindow_ = true;
  SetBounds(outerLeft, outerTop, width_, height_);
  syncingFromWindow_ = false;
}

void TForm::OnActivate(bool active) {
  active_ = active;
  if (Application == nullptr) return;
  Application->SetActiveForm(this, active);
  // A form disabled for a modal box does not keep the activation: the box takes it.
  if (active && !Enabled()) {
    for (TForm* form : Application->Forms()) {
      if (form != this && form->Modal() && form->Visible()) {
        form->Activate();
        break;
      }
    }
  }
}

bool TForm::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TForm> table[] = {
      {"ClientWidth",
       [](TForm& f, const formdesc::Value& v) { f.SetClientSize(AsInteger(v), f.height_); }},
      {"ClientHeight",
       [](TForm& f, const formdesc::Value& v) { f.SetClientSize(f.width_, AsInteger(v)); }},
      {"FormStyle",
       [](TForm& f, const formdesc::Value& v) {
         f.FormStyle = static_cast<TFormStyle>(AsEnum(v, {"fsNormal", "fsStayOnTop"}));
       }},
      {"Position",
       [](TForm& f, const formdesc::Value& v) {
         f.Position = static_cast<TPosition>(AsEnum(v, {"poDesigned", "poScreenCenter"}));
       }},
      {"BorderStyle",
       [](TForm& f, const formdesc::Value& v) {
         f.BorderStyle = static_cast<TBorderStyle>(AsEnum(
             v, {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}));
       }},
      {"BorderIcons",
       [](TForm& f, const formdesc::Value& v) {
         f.BorderIcons = 0;
         for (const std::string& icon : AsSet(v)) {
           if (icon == "biSystemMenu")
             f.BorderIcons |= biSystemMenu;
           else if (icon == "biMinimize")
             f.BorderIcons |= biMinimize;
           else if (icon == "biMaximize")
             f.BorderIcons |= biMaximize;
           else if (icon == "biHelp")
             f.BorderIcons |= biHelp;
           else
             throw EReadError("'" + icon + "' is not a border icon");
         }
       }},
      {"AutoScroll",
       [](TForm&, const formdesc::Value& v) {
         // Forms here never scroll: their controls are cut off at the client edge.
         if (AsBoolean(v)) throw EReadError("scrolling forms are not supported");
       }},
      {"HorzScrollBar.Visible",
       [](TForm&, const formdesc::Value& v) {
         if (AsBoolean(v)) throw EReadError("scroll bars are not supported");
       }},
      {"VertScrollBar.Visible",
       [](TForm&, const formdesc::Value& v) {
         if (AsBoolean(v)) throw EReadError("scroll bars are not supported");
       }},
      {"PixelsPerInch",
       [](TForm& f, const formdesc::Value& v) { f.designPixelsPerInch_ = AsInteger(v); }},
      {"TextHeight",
       [](TForm& f, const formdesc::Value& v) { f.designTextHeight_ = AsInteger(v); }},
      {"Scaled", [](TForm& f, const formdesc::Value& v) { f.scaled_ = AsBoolean(v); }},
      {"Icon.Data",
       [](TForm& f, const formdesc::Value& v) { f.Icon = TIcon::FromBytes(AsBinary(v)); }},
      {"Width",
       [](TForm&, const formdesc::Value&) {
         throw EReadError("a form's size is given by ClientWidth and ClientHeight");
       }},
      {"Height",
       [](TForm&, const formdesc::Value&) {
         throw EReadError("a form's size is given by ClientWidth and ClientHeight");
       }},
  };
  if (name == "Visible") {
    // A form is shown by the program, never by its description.
    if (AsBoolean(value)) throw EReadError("forms are shown by the program, not by Visible");
    return true;
  }
  return SetFromTable(table, *this, name, value) || TWinControl::SetProperty(name, value);
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
  if (name != "OnCreate") return TWinControl::SetEvent(name, std::move(handler));
  OnCreate = std::move(handler);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The tool-tip window: one popup, shared by all controls.

class TApplication::HintWindow : public backend::WindowListener {
 public:
  HintWindow() {
    font_.Name = "MS Sans Serif";
    font_.Height = -11 * Platform().PixelsPerInch() / 96.0;
    font_.Color = clInfoText;
  }

  void Show(const std::string& text, int x, int y) {
    text_ = text;
    if (!window_) {
      window_ = Platform().CreateWindow(backend::WindowKind::kPopup, nullptr, {}, this);
    }
    const backend::FontId font = font_.Handle();
    const int width = Platform().TextWidth(font, text_) + 6;
    const int height = Platform().GetFontMetrics(font).Height() + 4;
    const backend::Rect screen = Platform().PrimaryScreen();
    x = std::max(screen.x, std::min(x, screen.x + screen.w - width));
    y = std::max(screen.y, std::min(y, screen.y + screen.h - height));
    window_->SetClientSize(width, height);
    window_->SetPosition(x, y);
    window_->Invalidate({0, 0, width, height});
    window_->Show();
    width_ = width;
    height_ = height;
  }

  void Hide() {
    if (window_) window_->Hide();
  }

  void OnPaint(backend::Painter& painter, const backend::Rect&) override {
    Dispatch([&] {
      TCanvas canvas(painter, 0, 0, {0, 0, width_, height_});
      canvas.Font = font_;
      canvas.FillRect({0, 0, width_, height_}, clInfoBk);
      canvas.FillRect({0, 0, width_, 1}, clBlack);
      canvas.FillRect({0, height_ - 1, width_, height_}, clBlack);
      canvas.FillRect({0, 0, 1, height_}, clBlack);
      canvas.FillRect({width_ - 1, 0, width_, height_}, clBlack);
      canvas.TextOut(3, 2, text_);
    });
  }

 private:
  std::unique_ptr<backend::Window> window_;
  TFont font_;
  std::string text_;
  int width_ = 0, height_ = 0;
};

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {
  backend_ = backend::Backend::Create();
  SetPlatform(backend_.get());
  RegisterStandardClasses();
  Title = TitleFromProgramPath(backend::ProgramFilePath());
  Icon = TIcon::FromBytes(FindResource("MAINICON"));
  const std::string path = backend::ProgramFilePath();
  backend_->SetApplication(Title, path.substr(path.find_last_of('/') + 1), &Icon.Image);
  backend_->SetEndSessionHandler([this] { Terminate(); });
}

TApplication::~TApplication() {
  CancelHint();
  for (TForm* form : Forms()) form->Hide();
  // The forms go before the window system they live in: the last created first.
  DestroyComponents();
  hint_.reset();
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
}

void TApplication::SetActiveForm(TForm* form, bool active) {
  if (active) {
    activeForm_ = form;
  } else if (activeForm_ == form) {
    activeForm_ = nullptr;
  }
}

void TApplication::Run() {
  running_ = true;
  if (mainForm_ != nullptr && ShowMainForm) mainForm_->Show();
  while (!terminated_) HandleMessage();
  running_ = false;
}

void TApplication::HandleMessage() {
  backend_->ProcessMessages(true);
}

void TApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
  std::cerr << Title << ": " << error.what() << std::endl;
  ShowErrorBox(Title, error.what());
}

void TApplication::HintMouseMove(TControl* control, int x, int y) {
  if (control != nullptr && (!control->EffectiveShowHint() || control->Hint.empty())) {
    control = nullptr;
  }
  if (control != hintControl_) {
    CancelHint();
    hintControl_ = control;
    hintDone_ = false;
    if (control != nullptr) {
      showTimer_ = backend_->StartTimer(kHintPause, [this] {
        showTimer_ = 0;
        ShowHint();
      });
    }
  }
  hintX_ = x;
  hintY_ = y;
}

void TApplication::ShowHint() {
  if (hintControl_ == nullptr || hintDone_) return;
  if (!hint_) hint_ = std::make_unique<HintWindow>();
  // Below the pointer, clear of the arrow.
  hint_->Show(hintControl_->Hint, hintX_, hintY_ + 20);
  hintShown_ = true;
  hintDone_ = true;
  hideTimer_ = backend_->StartTimer(kHintHidePause, [this] {
    hideTimer_ = 0;
    HideHint();
  });
}

void TApplication::HideHint() {
  if (hint_) hint_->Hide();
  hintShown_ = false;
}

void TApplication::CancelHint() {
  if (showTimer_ != 0) backend_->StopTimer(showTimer_);
  if (hideTimer_ != 0) backend_->StopTimer(hideTimer_);
  showTimer_ = hideTimer_ = 0;
  HideHint();
  hintDone_ = true;
}

}  // namespace vcl

namespace vcl {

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
    std::cerr << "Application Error: " << report << std::endl;
    if (application) {
      try {
        ShowErrorBox("Application Error", report);
      } catch (const std::exception& boxError) {
        std::cerr << "Application Error: " << boxError.what() << std::endl;
      }
    }
    application.reset();
    Application = nullptr;
    return 1;
  }
  application.reset();
  Application = nullptr;
  return 0;
}

}  // namespace vcl
