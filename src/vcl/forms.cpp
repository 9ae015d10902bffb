#include "vcl/forms.h"

#include <algorithm>
#include <cctype>

#include "vcl/dispatch.h"
#include "vcl/reader.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

namespace {

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const EnumName<TFormStyle> kFormStyleNames[] = {VCL_ENUM_NAME(TFormStyle, fsNormal),
                                                VCL_ENUM_NAME(TFormStyle, fsStayOnTop)};
const EnumName<TPosition> kPositionNames[] = {VCL_ENUM_NAME(TPosition, poDesigned),
                                              VCL_ENUM_NAME(TPosition, poScreenCenter)};
const EnumName<TBorderStyle> kBorderStyleNames[] = {
    VCL_ENUM_NAME(TBorderStyle, bsNone),       VCL_ENUM_NAME(TBorderStyle, bsSingle),
    VCL_ENUM_NAME(TBorderStyle, bsSizeable),   VCL_ENUM_NAME(TBorderStyle, bsDialog),
    VCL_ENUM_NAME(TBorderStyle, bsToolWindow), VCL_ENUM_NAME(TBorderStyle, bsSizeToolWin)};
const EnumName<TBorderIcon> kBorderIconNames[] = {
    VCL_ENUM_NAME(TBorderIcon, biSystemMenu), VCL_ENUM_NAME(TBorderIcon, biMinimize),
    VCL_ENUM_NAME(TBorderIcon, biMaximize), VCL_ENUM_NAME(TBorderIcon, biHelp)};

TFormHost* formHost = nullptr;

}  // namespace

void SetFormHost(TFormHost* host) {
  formHost = host;
}

TFormHost* FormHost() {
  return formHost;
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner, const FormClassInfo& classInfo)
    : TCustomForm(owner), classInfo_(classInfo) {
  SetVisible(false);
}

TForm::~TForm() {
  if (formHost != nullptr) formHost->FormDestroyed(this);
  DestroyComponents();
}

void TForm::Load() {
  ReadForm(*this, classInfo_, FindResource(UpperCase(classInfo_.className)));
  ScaleForPixelsPerInch(Platform().PixelsPerInch());
  // An error in the creation handler is reported; the form is still made.
  Dispatch([this] {
    if (OnCreate) OnCreate(this);
  });
}

void TForm::ScaleForPixelsPerInch(int ppi) {
  scaling_.Apply(*this, ppi);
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
  style.dialog =
      formHost != nullptr && formHost->MainForm() != nullptr && formHost->MainForm() != this;
  auto window = Platform().CreateWindow(backend::WindowKind::kTopLevel, nullptr, ClientWidth(),
                                        ClientHeight(), style, this);
  window->SetCaption(Caption());
  if (!Icon.Empty()) window->SetIcon(Icon.Image);
  window->SetPosition(left_, top_);
  if (!Enabled()) window->SetEnabled(false);
  return window;
}

// Only what changed goes to the window system: a window told its size again may be laid out
// and painted again.
void TForm::BoundsChanged(const TRect& oldBounds) {
  if (!handle_ || syncingFromWindow_) return;
  if (oldBounds.Left != left_ || oldBounds.Top != top_) handle_->SetPosition(left_, top_);
  if (oldBounds.Width() != width_ || oldBounds.Height() != height_)
    handle_->SetClientSize(width_, height_);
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
    if (!shownOnce_) {
      shownOnce_ = true;
      FitOnScreen();
      if (Position == TPosition::poScreenCenter) {
        CentreOnScreen();
        centredAtFirstShowing_ = true;
      }
    }
    backend::Window& window = Handle();
    // Shown again where it was last: the window manager forgets a withdrawn window's place.
    window.SetPosition(left_, top_);
    window.Show();
  } else if (handle_) {
    HintListener().Cancel();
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
  } else if (formHost != nullptr && formHost->MainForm() == this) {
    formHost->Terminate();
  } else {
    Hide();
  }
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
  if (formHost == nullptr) throw EInvalidOperation("No application runs a modal display");
  TFormHost& host = *formHost;
  HintListener().Cancel();
  for (TForm* form : host.Forms()) form->ReleaseCapture();
  TForm* activeBefore = host.ActiveForm();
  std::vector<TForm*> disabled;
  for (TForm* form : host.Forms()) {
    if (form != this && form->Visible() && form->Enabled()) {
      form->SetEnabled(false);
      disabled.push_back(form);
    }
  }
  // A click on a form the window system has not made active (a manager that does not focus on
  // click, or wine still handing its focus round) may open the box while none of ours is
  // active. The box then takes the activation all the same, and when it goes the user is still
  // working with the program: the main form it was shown over takes the activation back.
  if (activeBefore == nullptr) {
    TForm* const main = host.MainForm();
    activeBefore =
        std::find(disabled.begin(), disabled.end(), main) != disabled.end() ? main : nullptr;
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
      host.HandleMessage();
      if (host.Terminated()) ModalResult = mrCancel;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return ModalResult;
}

// The box that takes input while this form is disabled for it (of boxes shown over boxes, the
// last; the others are disabled too), or null.
TForm* TForm::ModalFormOver() const {
  if (Enabled() || formHost == nullptr) return nullptr;
  for (TForm* form : formHost->Forms()) {
    if (form != this && form->Modal() && form->Visible() && form->Enabled()) return form;
  }
  return nullptr;
}

// Keys that reach a form disabled for a modal box go to the box. A click on the disabled form
// gives it the focus until the box has taken the activation back (see OnActivate), and a key
// typed in between belongs to the box the user is working with.
void TForm::OnKeyDown(backend::Key key) {
  if (TForm* box = ModalFormOver()) {
    box->OnKeyDown(key);
    return;
  }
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
  if (TForm* box = ModalFormOver()) {
    box->OnKeyUp(key);
    return;
  }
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

// A form laid out for a resolution at which it would not fit on the screen (an Xft.dpi of 960
// made the ruler 2152 x 775 pixels on a screen of 1280 x 1024, its buttons off the screen) is laid
// out, before it is first shown, for the largest resolution at which it fits, frame included:
// in the whole primary screen where it is centred, in the room from its designed place to the
// screen's far edges where that place lies on the primary screen, and in the whole primary
// screen again where it lies elsewhere (the library knows no other monitor's size). The fonts
// shrink with the layout, so that the texts keep their room.
// Never below the designed resolution: a form too large even as designed keeps that layout, and
// the centring keeps its top-left corner on the screen.
void TForm::FitOnScreen() {
  const int ppi = scaling_.PixelsPerInch();
  if (!scaling_.enabled || ppi == 0) return;
  const backend::Rect screen = Platform().PrimaryScreen();
  int roomWidth = screen.w, roomHeight = screen.h;
  if (Position != TPosition::poScreenCenter && left_ >= screen.x && left_ < screen.x + screen.w &&
      top_ >= screen.y && top_ < screen.y + screen.h) {
    roomWidth -= left_ - screen.x;
    roomHeight -= top_ - screen.y;
  }
  // No frame is as large as a client area that takes at most half the room: the frame, which
  // may take the manager a moment to tell, is not asked for then.
  if (ClientWidth() * 2 <= roomWidth && ClientHeight() * 2 <= roomHeight) return;
  const backend::FrameExtents e = Handle().GetFrameExtents();
  auto fits = [&] {
    return ClientWidth() + e.left + e.right <= roomWidth &&
           ClientHeight() + e.top + e.bottom <= roomHeight;
  };
  if (fits()) return;
  const int fitting =
      FittingPixelsPerInch(ppi, std::min(ppi, scaling_.designPixelsPerInch), [&](int candidate) {
        ScaleForPixelsPerInch(candidate);
        return fits();
      });
  ScaleForPixelsPerInch(fitting);
  // Made anew at its new size: a manager may frame a new window at the size it was made with,
  // whatever resize came before the first map.
  DestroyHandle();
  Handle();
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
  if (formHost == nullptr) return;
  formHost->FormActivated(this, active);
  // A form disabled for a modal box does not keep the activation: the box that takes input
  // takes it.
  if (active) {
    if (TForm* box = ModalFormOver()) box->Activate();
  }
}

bool TForm::SetProperty(std::string_view name, const formdesc::Value& value) {
  static const PropertyDef<TForm> table[] = {
      {"ClientWidth",
       [](TForm& f, const formdesc::Value& v) { f.SetClientSize(AsInteger(v), f.height_); }},
      {"ClientHeight",
       [](TForm& f, const formdesc::Value& v) { f.SetClientSize(f.width_, AsInteger(v)); }},
      {"FormStyle",
       [](TForm& f, const formdesc::Value& v) { f.FormStyle = AsEnum(v, kFormStyleNames); }},
      {"Position",
       [](TForm& f, const formdesc::Value& v) { f.Position = AsEnum(v, kPositionNames); }},
      {"BorderStyle",
       [](TForm& f, const formdesc::Value& v) { f.BorderStyle = AsEnum(v, kBorderStyleNames); }},
      {"BorderIcons",
       [](TForm& f, const formdesc::Value& v) {
         f.BorderIcons = AsFlags(v, kBorderIconNames, "a border icon");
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
       [](TForm& f, const formdesc::Value& v) { f.scaling_.designPixelsPerInch = AsInteger(v); }},
      {"TextHeight",
       [](TForm& f, const formdesc::Value& v) { f.scaling_.designTextHeight = AsInteger(v); }},
      {"Scaled", [](TForm& f, const formdesc::Value& v) { f.scaling_.enabled = AsBoolean(v); }},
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

TNotifyEvent* TForm::Event(std::string_view name) {
  static const EventDef<TForm> table[] = {{"OnCreate", &TForm::OnCreate}};
  TNotifyEvent* event = EventFromTable(table, *this, name);
  return event != nullptr ? event : TWinControl::Event(name);
}

}  // namespace vcl
