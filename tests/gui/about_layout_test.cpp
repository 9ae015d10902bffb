// The About box's build texts measured with the fonts of this desktop: each must fit the room
// its line leaves, in both programs' boxes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "forms/about.h"
#include "vcl/application.h"
#include "vcl/reader.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Right(const vcl::TControl* c) {
  return c->Left() + c->Width();
}

TEST(AboutLayout, BuildTextsFitTheirRoom) {
  vcl::TApplication application;
  vcl::Application = &application;
  for (const char* path : {ABOUT_HORIZONTAL, ABOUT_VERTICAL}) {
    SCOPED_TRACE(path);
    TAboutForm form(nullptr);
    vcl::ReadForm(form, form.ClassInfo(), ReadFile(path));
    // The author's name and "   E-Mail:" end before the address begins at x 118.
    EXPECT_LE(Right(form.Label3), form.Label5->Left());
    EXPECT_EQ(form.Label5->Left(), 118);
    // The address and the home page end within the client width.
    EXPECT_LE(Right(form.Label5), form.ClientWidth());
    EXPECT_LE(Right(form.Label4), form.ClientWidth());
    EXPECT_LE(Right(form.Label1), form.ClientWidth());
    // The copyright line ends before the "Close" button.
    EXPECT_LE(Right(form.Label6), form.Button1->Left());
    EXPECT_EQ(form.Button1->Left(), 206);
  }
  vcl::Application = nullptr;
}

}  // namespace
