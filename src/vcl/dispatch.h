// Event handling's one rule: each piece of it runs inside Dispatch, and an error that escapes
// it goes to the program's error handler (the application object sets its report there), and
// the program goes on. It stands below the controls so that every unit that handles events can
// use it without knowing the application object.
#pragma once

#include <exception>
#include <functional>

namespace vcl {

using ErrorHandler = std::function<void(const std::exception& error)>;

// Sets where escaping errors go; an empty handler (the start) drops them.
void SetErrorHandler(ErrorHandler handler);

// Runs one piece of event handling; an error that escapes it goes to the error handler.
template <class F>
void Dispatch(F&& work);
// Hands the error being handled to the error handler; anything thrown that is no
// std::exception goes as an Exception "Unknown error".
void HandleDispatchError();

template <class F>
void Dispatch(F&& work) {
  try {
    work();
  } catch (...) {
    HandleDispatchError();
  }
}

}  // namespace vcl
