// The class library's modal display and error reports on the in-memory window system, with a
// plain form of no description, in a program with the resources the application object loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "vcl/application.h"
#include "vcl/forms.h"
#include "vcl/sysutils.h"

namespace {

const vcl::FormClassInfo kPlainForm = {"TPlainForm", {}, {}};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<fake::FakeBackend>();
    backend_ = fake.get();
    application_ = std::make_unique<vcl::TApplication>(std::move(fake));
    vcl::Application = application_.get();
  }
  void TearDown() override {
    application_.reset();
    vcl::Application = nullptr;
  }
  fake::FakeBackend* backend_ = nullptr;
  std::unique_ptr<vcl::TApplication> application_;
};

TEST_F(LibraryTest, ModalDisplayRefusesVisibleOrDisabledForms) {
  vcl::TForm form(nullptr, kPlainForm);
  form.SetClientSize(100, 50);
  form.Show();
  try {
    form.ShowModal();
    ADD_FAILURE() << "a visible form was shown modally";
  } catch (const vcl::EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Cannot make a visible window modal");
  }
  form.Hide();
  form.SetEnabled(false);
  EXPECT_THROW(form.ShowModal(), vcl::EInvalidOperation);
  EXPECT_FALSE(form.Visible());
}

// Every back-end's windows come through the one interface that refuses a child without a
// parent, before a back-end could dereference it.
TEST_F(LibraryTest, BackendRefusesAChildWithoutAParent) {
  vcl::backend::Backend& platform = *backend_;
  EXPECT_THROW(
      platform.CreateWindow(vcl::backend::WindowKind::kChild, nullptr, 10, 10, {}, nullptr),
      vcl::EInvalidOperation);
  EXPECT_TRUE(backend_->windows.empty());
}

// The report is a modal box captioned with the application's title, active while shown, and
// says the error on standard error too; the session's end ends its display.
TEST_F(LibraryTest, ErrorReportIsAModalBoxCaptionedWithTheTitle) {
  std::string activeCaption = "(none active)";
  backend_->StartTimer(100, [&] {
    if (vcl::Application->ActiveForm() != nullptr)
      activeCaption = vcl::Application->ActiveForm()->Caption();
    vcl::Application->Terminate();
  });
  testing::internal::CaptureStderr();
  vcl::Application->HandleException(vcl::Exception("Something went wrong"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(activeCaption, vcl::Application->Title);
  EXPECT_NE(err.find("Something went wrong"), std::string::npos);
  EXPECT_EQ(backend_->shows, std::vector<std::string>{vcl::Application->Title});
}

TEST_F(LibraryTest, SilentAbortIsNotReported) {
  testing::internal::CaptureStderr();
  vcl::Application->HandleException(vcl::EAbort("quiet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(backend_->shows.empty());
}

}  // namespace
