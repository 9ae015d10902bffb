// A ruler program started as its start-up starts it, on the in-memory window system: the
// application object, then Form1 and AboutForm created from the resources embedded in the test
// as in the programs. Built once per profile (TEST_PROFILE), like the programs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/ruler.h"
#include "fake_backend.h"
#include "forms/Unit1.h"
#include "forms/about.h"
#include "vcl/application.h"
#include "vcl/stdctrls.h"

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override { Start(); }
  // Starts the program, with the window system first set up by `configure`.
  void Start(const std::function<void(fake::FakeBackend&)>& configure = {}) {
    auto fake = std::make_unique<fake::FakeBackend>();
    backend = fake.get();
    if (configure) configure(*backend);
    app = std::make_unique<vcl::TApplication>(std::move(fake));
    vcl::Application = app.get();
    app->Initialize();
    app->CreateForm(Form1);
    app->CreateForm(AboutForm);
  }
  void TearDown() override {
    app.reset();
    vcl::Application = nullptr;
    Form1 = nullptr;
    AboutForm = nullptr;
  }

  fake::FakeWindow& WindowOf(const vcl::TWinControl& control) const {
    fake::FakeWindow* window = backend->WindowOf(&control);
    if (window == nullptr) throw std::logic_error(control.Name() + " has no window");
    return *window;
  }

  // The ruler's step button with this caption ("+1", "?", ...).
  vcl::TSpeedButton& Button(const std::string& caption) const {
    for (vcl::TControl* c : Form1->Controls()) {
      auto* b = dynamic_cast<vcl::TSpeedButton*>(c);
      if (b != nullptr && b->Caption() == caption) return *b;
    }
    throw std::logic_error("no button " + caption);
  }

  // Queues a left click in the middle of `control`, as the window system reports it to the
  // window of the form that holds it.
  void PostClick(const vcl::TControl& control) {
    backend->PostClick(WindowOf(*control.ParentForm()), control.Left() + control.Width() / 2,
                       control.Top() + control.Height() / 2);
  }

  // Runs `step` when the loop has been idle `at` milliseconds after the test began: the steps
  // of a test, each once what came before has been handled.
  void At(int at, std::function<void()> step) {
    backend->StartTimer(at - static_cast<int>(backend->Now()), std::move(step));
  }

  fake::FakeBackend* backend = nullptr;
  std::unique_ptr<vcl::TApplication> app;
};
