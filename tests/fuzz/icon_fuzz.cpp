// libFuzzer target for the icon decoder (vcl::TIcon::FromBytes in vcl/graphics.h). Any input
// either decodes to a picture whose pixel count matches its size, or is refused with an
// EInvalidGraphic "Invalid icon: ..."; any other exception, a crash or a sanitizer report is a
// finding. Seeds: corpus/icon (res/mainicon.ico and damaged copies of it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcl/graphics.h"
#include "vcl/sysutils.h"

namespace {

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "icon_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const vcl::TIcon icon =
        vcl::TIcon::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto& image = icon.Image;
    if (image.width < 1 || image.width > 256 || image.height < 1 || image.height > 256 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
      Finding("decoded a picture of impossible size " + std::to_string(image.width) + "x" +
              std::to_string(image.height));
    }
  } catch (const vcl::EInvalidGraphic& e) {
    if (std::string(e.what()).rfind("Invalid icon: ", 0) != 0) {
      Finding(std::string("refusal without a reason: ") + e.what());
    }
  } catch (const std::exception& e) {
    Finding(std::string("an error other than EInvalidGraphic escaped: ") + e.what());
  }
  return 0;
}
