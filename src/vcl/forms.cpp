#include "vcl/forms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "vcl/dialogs.h"
#include "vcl/reader.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
#include "vcl/unicode.h"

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
  std::u32string title = unicode::Decode(name.substr(0, name.find('.')));
  for (std::size_t i = 1; i < title.size(); ++i) title[i] = unicode::ToLower(title[i]);
  return unicode::Encode(title);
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
  ScaleForPixelsPerInch(Platform().PixelsPerInch());
  // An error in the creation handler is reported; the form is still made.
  Dispatch([this] {
    if (OnCreate) OnCreate(this);
  });
}

// A form laid out for one screen is fitted to another: fonts follow the screen's pixels per
// inch, and where the form's font then measures a different text height than it was designed
// with, every position and size follows that ratio. The same screen changes nothing.
//
// Each fitting starts from the designed layout, so that moving between screens never drifts.
// A size or place that differs from what the last fitting gave was set by the program since
// (the ruler's bar length, in exact screen pixels): it is the program's from then on and is
// never scaled.
void TForm::ScaleForPixelsPerInch(int ppi) {
  if (!scaled_) return;
  if (design_.empty()) {
    RecordDesign();
    if (ppi == designPixelsPerInch_) return;
  }
  const double factor = static_cast<double>(ppi) / designPixelsPerInch_;
  for (const DesignedLayout& d : design_) {
    if (!d.ownFont) continue;
    TFont font = d.font;
    font.Height *= factor;
    d.control->SetFont(font);
  }
  const int m = Platform().GetFontMetrics(Font().Handle()).Height(), n = designTextHeight_;
  auto scale = [m, n](int v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * m / n));
  };
  enum : unsigned { kLeft = 1, kTop = 2, kWidth = 4, kHeight = 8 };
  for (DesignedLayout& d : design_) {
    const TRect now =
        d.control == this ? TRect{0, 0, ClientWidth(), ClientHeight()} : d.control->BoundsRect();
    if (now.Left != d.applied.Left) d.kept |= kLeft;
    if (now.Top != d.applied.Top) d.kept |= kTop;
    if (now.Width() != d.applied.Width()) d.kept |= kWidth;
    if (now.Height() != d.applied.Height()) d.kept |= kHeight;
    // Every edge from its designed place, so that neighbours stay neighbours.
    const TRect r{scale(d.designed.Left), scale(d.designed.Top), scale(d.designed.Right),
                  scale(d.designed.Bottom)};
    const int left = d.kept & kLeft ? now.Left : r.Left, top = d.kept & kTop ? now.Top : r.Top;
    const int width = d.kept & kWidth ? now.Width() : r.Width();
    const int height = d.kept & kHeight ? now.Height() : r.Height();
    if (d.control == this) {
      SetClientSize(width, height);
    } else {
      d.control->SetBounds(left, top, width, height);
    }
  }
  // Labels that size themselves do so again in their scaled fonts.
  for (const DesignedLayout& d : design_) {
    if (d.control != this) d.control->Loaded();
  }
  for (DesignedLayout& d : design_) {
    d.applied =
        d.control == this ? TRect{0, 0, ClientWidth(), ClientHeight()} : d.control->BoundsRect();
  }
}

void TForm::RecordDesign() {
  design_.clear();
  design_.push_back({this, {0, 0, ClientWidth(), ClientHeight()}, {}, true, Font()});
  for (TComponent* c : Components()) {
    if (auto* control = dynamic_cast<TControl*>(c)) {
      design_.push_back(
          {control, StoredBounds(*control), {}, !control->ParentFont(), control->Font()});
    }
  }
  for (DesignedLayout& d : design_) d.applied = d.designed;
}

// Moved to a monitor of another scaling: laid out again for it, at the place the window system
// suggests, with the size the scaling rule gives.
void TForm::OnDpiChanged(int ppi, const backend::Rect& suggested) {
  Dispatch([&] {
    ScaleForPixelsPerInch(ppi);
    if (!suggested.Empty()) SetBounds(suggested.x, suggested.y, width_, height_);
    Invalidate();
  });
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
    if (windowLost_) {
      windowLost_ = false;
      DestroyHandle();
    }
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
  const bool appDisabled = Platform().DisableApplicationWindow();
  modal_ = true;
  ModalResult = mrNone;
  auto restore = [&] {
    const bool stillActive = active_;
    // Enabled before the box goes, so that the window system has a window of ours to activate.
    for (TForm* form : disabled) form->SetEnabled(true);
    if (appDisabled) Platform().EnableApplicationWindow();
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

// Another program destroyed the window: as good as closed, whatever state the form is in. The
// main form ends the program even while a modal box disables it; a modal box ends its display.
void TForm::OnDestroyed() {
  Dispatch([&] {
    windowLost_ = true;
    Close();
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
  const backend::FrameExtents e = Handle().GetFrameExtents();
  const int left = std::max(0, (screen.w - (ClientWidth() + e.left + e.right)) / 2);
  const int top = std::max(0, (screen.h - (ClientHeight() + e.top + e.bottom)) / 2);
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
      // A form is shown by the program, never by its description.
      {"Visible",
       [](TForm&, const formdesc::Value& v) {
         if (AsBoolean(v)) throw EReadError("forms are shown by the program, not by Visible");
       }},
  };
  return SetFromTable(table, *this, name, value) || TWinControl::SetProperty(name, value);
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
  if (name != "OnCreate") return TWinControl::SetEvent(name, std::move(handler));
  OnCreate = std::move(handler);
  return true;
}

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
  std::fprintf(stderr, "%s: %s\n", Title.c_str(), error.what());
  ShowErrorBox(Title, error.what());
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
  // However the run ended (the main form closed, the session ended, a quit message from another
  // program), the clean-up above has run and the program ends normally.
  application.reset();
  Application = nullptr;
  return 0;
}

}  // namespace vcl
