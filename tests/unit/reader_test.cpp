// The form reader and the two ruler layouts, without a display: a fake window system gives
// fonts of a fixed size, so what is checked is how descriptions become components.
#include "vcl/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/ruler.h"
#include "fake_backend.h"
#include "forms/Unit1.h"
#include "vcl/application.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

const vcl::ResourceEntry vcl::kProgramResources[] = {{nullptr, nullptr, 0}};

namespace {

using vcl::backend::FontId;

using fake::FakeBackend;

class TTestForm : public vcl::TForm {
 public:
  explicit TTestForm(vcl::TComponent* owner) : vcl::TForm(owner, kClassInfo) {}
  vcl::TLabel* Label1 = nullptr;
  vcl::TSpeedButton* Button1 = nullptr;
  int clicks = 0;
  void Button1Click(vcl::TObject*) { ++clicks; }
  static const vcl::FormClassInfo kClassInfo;
};

const vcl::FormClassInfo TTestForm::kClassInfo = {
    "TTestForm",
    {VCL_FIELD(TTestForm, vcl::TLabel, Label1), VCL_FIELD(TTestForm, vcl::TSpeedButton, Button1)},
    {VCL_METHOD(TTestForm, Button1Click)},
};

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::SetPlatform(&backend);
    vcl::RegisterStandardClasses();
  }
  void TearDown() override { vcl::SetPlatform(nullptr); }
  FakeBackend backend;
};

// Without the application object no loop runs that a modal display could wait in.
TEST_F(ReaderTest, FormWithoutApplicationRefusesModalDisplay) {
  TTestForm form(nullptr);
  EXPECT_THROW(form.ShowModal(), vcl::EInvalidOperation);
  EXPECT_FALSE(form.Visible());
}

TEST_F(ReaderTest, BuildsComponentsBindsFieldsAndHandlers) {
  TTestForm form(nullptr);
  vcl::ReadForm(form, form.ClassInfo(), R"(object Form9: TTestForm
  Caption = 'Test'
  ClientWidth = 100
  ClientHeight = 50
  object Label1: TLabel
    Left = 3
    Top = 4
    Caption = '&Go && stop'
  end
  object Button1: TSpeedButton
    Left = 10
    Width = 25
    Caption = '+1'
    OnClick = Button1Click
  end
end
)");
  EXPECT_EQ(form.Name(), "Form9");
  EXPECT_EQ(form.Caption(), "Test");
  EXPECT_EQ(form.ClientWidth(), 100);
  ASSERT_NE(form.Label1, nullptr);
  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Label1->Parent(), &form);
  EXPECT_EQ(form.Controls().front(), form.Label1);  // created in the written order
  // An auto-sized label takes its text's size: "Go & stop" is 9 characters of 6 pixels.
  EXPECT_EQ(form.Label1->Width(), 54);
  EXPECT_EQ(form.Label1->Height(), 13);
  form.Button1->Click();
  EXPECT_EQ(form.clicks, 1);
}

// A form made at start-up and shown later (the About box) opens its labels' own fonts only when
// a label's size is first needed: read, set, scaled or shown. Whatever comes first, the label
// then has its text's size, and a size set on it afterwards stays.
TEST_F(ReaderTest, LabelsMeasureTheirTextWhenTheirSizeIsFirstNeeded) {
  // The fake font is 6 pixels a character and 21 + 4 high (at 144 ppi: 32 + 6).
  struct Case {
    const char* name;
    void (*need)(TTestForm&);
    int width, height;
  };
  const Case cases[] = {
      {"width read", [](TTestForm& f) { EXPECT_EQ(f.Label1->Width(), 36); }, 36, 25},
      {"bounds read", [](TTestForm& f) { EXPECT_EQ(f.Label1->BoundsRect().Right, 39); }, 36, 25},
      {"form shown", [](TTestForm& f) { f.Show(); }, 36, 25},
      {"scaled", [](TTestForm& f) { f.ScaleForPixelsPerInch(144); }, 36, 38},
      {"size set", [](TTestForm& f) { f.Label1->SetBounds(3, 4, 20, 10); }, 20, 10},
      {"moved", [](TTestForm& f) { f.Label1->SetLeft(5); }, 36, 25},
  };
  auto opened = [this] {
    return std::count_if(backend.fontRequests.begin(), backend.fontRequests.end(),
                         [](const vcl::backend::FontSpec& f) { return f.face == "Arial"; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.fontRequests.clear();
    TTestForm form(nullptr);
    vcl::ReadForm(form, form.ClassInfo(), R"(object Form9: TTestForm
  ClientWidth = 100
  ClientHeight = 50
  object Label1: TLabel
    Left = 3
    Top = 4
    Width = 90
    Height = 24
    Caption = 'Ruler!'
    Font.Height = -21
    Font.Name = 'Arial'
    Font.Style = [fsBold]
    ParentFont = False
  end
end
)");
    form.ScaleForPixelsPerInch(96);
    EXPECT_EQ(opened(), 0);
    c.need(form);
    EXPECT_GT(opened(), 0);
    EXPECT_EQ(form.Label1->Width(), c.width);
    EXPECT_EQ(form.Label1->Height(), c.height);
  }
}

TEST_F(ReaderTest, BrokenDescriptionsNameTheirPosition) {
  struct Case {
    const char* text;
    const char* position;
    const char* phrase;
  } cases[] = {
      {"object Form1: TOther\nend\n", "line 1, column 1", "TOther"},
      {"object Form1: TTestForm\n  Colour = clRed\nend\n", "line 2, column 3",
       "no property Colour"},
      {"object Form1: TTestForm\n  object X: TWidget\n  end\nend\n", "line 2, column 3",
       "unknown class TWidget"},
      {"object Form1: TTestForm\n  object Button1: TSpeedButton\n    OnClick = Nope\n  end\nend\n",
       "line 3, column 15", "no handler Nope"},
      // Events are the class's own: an event takes a handler's name, nothing else does.
      {"object Form1: TTestForm\n  object Button1: TSpeedButton\n    OnClick = 'Button1Click'\n"
       "  end\nend\n",
       "line 3, column 15", "expected the name of a handler"},
      {"object Form1: TTestForm\n  object Button1: TSpeedButton\n    OnCreate = Button1Click\n"
       "  end\nend\n",
       "line 3, column 5", "TSpeedButton has no property OnCreate"},
      {"object Form1: TTestForm\n  object Label1: TSpeedButton\n  end\nend\n", "line 2, column 3",
       "not of class TSpeedButton"},
      {"object Form1: TTestForm\n  ClientWidth = 'wide'\nend\n", "line 2, column 17",
       "expected a number"},
      {"object Form1: TTestForm\n  FormStyle = fsFloating\nend\n", "line 2, column 15",
       "fsFloating"},
      {"object Form1: TTestForm\n  object A: TLabel\n  end\n  object A: TLabel\n  end\nend\n",
       "line 4, column 3", "already exists"},
      {"object Form1: TTestForm\n  object A: TLabel\n    object B: TLabel\n    end\n  end\nend\n",
       "line 3, column 5", "cannot hold controls"},
      {"object Form1: TTestForm\n  Icon.Data = {0001}\nend\n", "line 2, column 15", "Invalid icon"},
  };
  for (const Case& c : cases) {
    TTestForm form(nullptr);
    try {
      vcl::ReadForm(form, form.ClassInfo(), c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const vcl::EReadError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.position, 0), 0u) << message;
      EXPECT_NE(message.find(c.phrase), std::string::npos) << message;
    }
  }
}

struct Bounds {
  const char* name;
  int left, top, width, height;
};

void ExpectLayout(const TForm1& form, const std::vector<Bounds>& expected) {
  for (const Bounds& b : expected) {
    const vcl::TControl* control = nullptr;
    for (vcl::TControl* c : form.Controls()) {
      if (c->Name() == b.name) control = c;
    }
    ASSERT_NE(control, nullptr) << b.name;
    EXPECT_EQ(control->Left(), b.left) << b.name;
    EXPECT_EQ(control->Top(), b.top) << b.name;
    EXPECT_EQ(control->Width(), b.width) << b.name;
    EXPECT_EQ(control->Height(), b.height) << b.name;
  }
}

TEST_F(ReaderTest, HorizontalRulerLayout) {
  TForm1 form(nullptr);
  vcl::ReadForm(form, form.ClassInfo(), ReadSource("src/forms/Unit1.Horizontal.dfm"));
  EXPECT_EQ(form.Caption(), "Crossmet");
  EXPECT_EQ(form.ClientWidth(), 222);
  EXPECT_EQ(form.ClientHeight(), 80);
  EXPECT_EQ(form.FormStyle, vcl::TFormStyle::fsStayOnTop);
  EXPECT_EQ(form.Position, vcl::TPosition::poScreenCenter);
  EXPECT_EQ(form.BorderIcons, vcl::biSystemMenu);
  ExpectLayout(form, {{"SpeedButton1", 5, 5, 25, 25},
                      {"SpeedButton2", 33, 5, 25, 25},
                      {"Label1", 10, 40, 58, 13},
                      {"SpeedButton3", 70, 5, 25, 25},
                      {"SpeedButton4", 98, 5, 25, 25},
                      {"SpeedButton5", 135, 5, 25, 25},
                      {"SpeedButton6", 163, 5, 25, 25},
                      {"SpeedButton7", 192, 5, 25, 25},
                      {"Panel1", 0, 60, 0, 20}});
  EXPECT_EQ(form.Label1->Caption(), "0  Pixels");
  EXPECT_EQ(form.SpeedButton7->Hint, " About ");
  // Only the "?" button shows a tool-tip.
  for (vcl::TControl* c : form.Controls()) {
    EXPECT_EQ(c->EffectiveShowHint(), c == form.SpeedButton7) << c->Name();
  }
  // The window's own icon is a copy of the application icon.
  const vcl::TIcon app = vcl::TIcon::FromBytes(ReadSource("res/mainicon.ico"));
  EXPECT_EQ(form.Icon.Image.pixels, app.Image.pixels);
  EXPECT_EQ(app.Image.width, 32);
}

TEST_F(ReaderTest, VerticalRulerLayout) {
  TForm1 form(nullptr);
  vcl::ReadForm(form, form.ClassInfo(), ReadSource("src/forms/Unit1.Vertical.dfm"));
  EXPECT_EQ(form.Caption(), "Fallmet");
  EXPECT_EQ(form.ClientWidth(), 104);
  EXPECT_EQ(form.ClientHeight(), 154);
  EXPECT_TRUE(form.Icon.Empty());
  ExpectLayout(form, {{"SpeedButton1", 40, 30, 25, 25},
                      {"SpeedButton2", 70, 30, 25, 25},
                      {"Label1", 45, 8, 58, 13},
                      {"SpeedButton3", 40, 60, 25, 25},
                      {"SpeedButton4", 70, 60, 25, 25},
                      {"SpeedButton5", 40, 90, 25, 25},
                      {"SpeedButton6", 70, 90, 25, 25},
                      {"SpeedButton7", 55, 120, 25, 25},
                      {"Panel1", 0, 0, 20, 0}});
}

// Moving between screens of other scalings: each layout follows from the designed one by the
// text-height ratio (the fake font measures 20 at 144 ppi, 26 at 192), so coming back gives the
// designed layout exactly; the bar's length, set by the program in screen pixels, stays.
TEST_F(ReaderTest, RescalingFromTheDesignNeverDrifts) {
  const std::vector<Bounds> designed = {{"SpeedButton1", 5, 5, 25, 25},
                                        {"SpeedButton7", 192, 5, 25, 25},
                                        {"Label1", 10, 40, 58, 13},
                                        {"Panel1", 0, 60, 7, 20}};
  auto scaled = [](const Bounds& b, int m) {
    auto s = [m](int v) { return static_cast<int>(std::lround(v * m / 13.0)); };
    const int width = b.name == std::string("Panel1") ? b.width : s(b.left + b.width) - s(b.left);
    return Bounds{b.name, s(b.left), s(b.top), width, s(b.top + b.height) - s(b.top)};
  };
  TForm1 form(nullptr);
  vcl::ReadForm(form, form.ClassInfo(), ReadSource("src/forms/Unit1.Horizontal.dfm"));
  form.ScaleForPixelsPerInch(96);
  form.Panel1->SetWidth(7);  // the bar, 7 screen pixels long
  for (int round = 0; round < 2; ++round) {
    for (const auto& [ppi, textHeight] : {std::pair{144, 20}, std::pair{192, 26}, {96, 13}}) {
      SCOPED_TRACE(ppi);
      form.ScaleForPixelsPerInch(ppi);
      std::vector<Bounds> expected;
      for (const Bounds& b : designed) expected.push_back(scaled(b, textHeight));
      ExpectLayout(form, expected);
      EXPECT_EQ(form.ClientWidth(), scaled({"", 0, 0, 222, 80}, textHeight).width);
      EXPECT_EQ(form.ClientHeight(), scaled({"", 0, 0, 222, 80}, textHeight).height);
      EXPECT_DOUBLE_EQ(form.Font().Height, -11.0 * ppi / 96);
    }
  }
  // Back on the designed screen: exactly the designed layout.
  ExpectLayout(form, designed);
  EXPECT_EQ(form.ClientWidth(), 222);
  EXPECT_EQ(form.ClientHeight(), 80);
}

// The designed screen with a stand-in font that measures 15 where the design's measured 13:
// the layout is fitted to the font there too, so that no text is cut off.
TEST_F(ReaderTest, AStandInFontOfAnotherHeightIsFittedOnTheDesignedScreen) {
  backend.extraTextHeight = 2;
  TForm1 form(nullptr);
  vcl::ReadForm(form, form.ClassInfo(), ReadSource("src/forms/Unit1.Horizontal.dfm"));
  form.ScaleForPixelsPerInch(96);
  auto s = [](int v) { return static_cast<int>(std::lround(v * 15 / 13.0)); };
  ExpectLayout(form, {{"SpeedButton7", s(192), s(5), s(217) - s(192), s(30) - s(5)},
                      {"Label1", s(10), s(40), s(68) - s(10), s(53) - s(40)}});
  EXPECT_EQ(form.ClientWidth(), s(222));
  EXPECT_EQ(form.ClientHeight(), s(80));
}

TEST(AccelChars, PrefixRule) {
  struct {
    const char* caption;
    const char* text;
    int underline;
  } cases[] = {
      {"Close", "Close", -1}, {"&Close", "Close", 0}, {"a&&b", "a&b", -1},
      {"a&&&b", "a&b", 2},    {"x&", "x", -1},        {"&a&b", "ab", 0},
  };
  for (const auto& c : cases) {
    int underline;
    EXPECT_EQ(vcl::StripAccelChars(c.caption, &underline), c.text) << c.caption;
    EXPECT_EQ(underline, c.underline) << c.caption;
  }
}

TEST(Title, DerivedFromProgramFile) {
  EXPECT_EQ(vcl::TitleFromProgramPath("/usr/bin/RULER.EXE"), "Ruler");
  EXPECT_EQ(vcl::TitleFromProgramPath("ruler.new.exe"), "ruler");
  EXPECT_EQ(vcl::TitleFromProgramPath("/opt/x/Crossmet"), "Crossmet");
  EXPECT_EQ(vcl::TitleFromProgramPath("C:\\Apps\\RULER2.EXE"), "Ruler2");
}

}  // namespace
