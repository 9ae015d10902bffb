#include "vcl/dispatch.h"

#include <utility>

#include "vcl/sysutils.h"

namespace vcl {

namespace {

ErrorHandler& Handler() {
  static ErrorHandler handler;
  return handler;
}

}  // namespace

void SetErrorHandler(ErrorHandler handler) {
  Handler() = std::move(handler);
}

void HandleDispatchError() {
  // A copy: the handler may replace itself while it reports.
  const ErrorHandler handler = Handler();
  try {
    throw;
  } catch (const std::exception& e) {
    if (handler) handler(e);
  } catch (...) {
    if (handler) handler(Exception("Unknown error"));
  }
}

}  // namespace vcl
