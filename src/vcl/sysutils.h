// The class library's error types. Every error the library raises is an Exception (or a
// subclass) with a human-readable message; the application object reports them, EAbort
// excepted, and start-up failures end the process (see forms.h, TApplication).
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name shown in reports, e.g. "EResNotFound".
  virtual const char* ClassName() const { return "Exception"; }
};

#define VCL_DECLARE_EXCEPTION(Name, Base)                        \
  class Name : public Base {                                     \
   public:                                                       \
    explicit Name(const std::string& message) : Base(message) {} \
    const char* ClassName() const override { return #Name; }     \
  }

// A refused operation, such as showing a visible window modally.
VCL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
// A named resource (form description, icon) that the program does not carry.
VCL_DECLARE_EXCEPTION(EResNotFound, Exception);
// The window system refused us something: no display, no window, no font.
VCL_DECLARE_EXCEPTION(EOutOfResources, Exception);
// A form description that cannot be read; the message names line and column.
VCL_DECLARE_EXCEPTION(EReadError, Exception);
// A malformed image resource.
VCL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
// The silent error: unwinds like any other, but is never reported.
VCL_DECLARE_EXCEPTION(EAbort, Exception);

#undef VCL_DECLARE_EXCEPTION

}  // namespace vcl
