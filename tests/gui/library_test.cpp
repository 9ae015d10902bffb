// The class library's modal display and error reports, in-process on a real X server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "vcl/application.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

namespace {

const vcl::FormClassInfo kPlainForm = {"TPlainForm", {}, {}};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl::Application = &application_; }
  void TearDown() override { vcl::Application = nullptr; }
  vcl::TApplication application_;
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

TEST_F(LibraryTest, ErrorReportIsAModalBoxCaptionedWithTheTitle) {
  std::string activeCaption;
  // While the report is shown, note what is active once something is (the manager may take a
  // while to activate the box on a busy machine), then end its modal loop the way the session's
  // end would. A box never activated ends the loop after the deadline, and the test fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::function<void()> look = [&] {
    if (vcl::Application->ActiveForm() != nullptr) {
      activeCaption = vcl::Application->ActiveForm()->Caption();
    } else if (std::chrono::steady_clock::now() < deadline) {
      vcl::Platform().StartTimer(50, look);
      return;
    }
    vcl::Application->Terminate();
  };
  vcl::Platform().StartTimer(50, look);
  testing::internal::CaptureStderr();
  vcl::Application->HandleException(vcl::Exception("Something went wrong"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(activeCaption, vcl::Application->Title);
  EXPECT_NE(err.find("Something went wrong"), std::string::npos);
}

TEST_F(LibraryTest, SilentAbortIsNotReported) {
  testing::internal::CaptureStderr();
  vcl::Application->HandleException(vcl::EAbort("quiet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
