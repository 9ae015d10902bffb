#include "core/ruler.h"

std::int32_t PixelCount = 0;

std::int32_t LengthLimit() {
  return LengthLimitOf(kRulerProfile);
}

std::int32_t SteppedUp(std::int32_t length, std::int32_t step, std::int32_t limit) {
  // The limit is tested before the step, so one step may overshoot it by up to step - 1.
  return length >= limit ? length : length + step;
}

std::int32_t SteppedDown(std::int32_t length, std::int32_t step) {
  // A step that would go below 0 is refused whole, never cut short.
  return length < step ? length : length - step;
}

void ResetPixelCount() {
  PixelCount = 0;
}
void StepUp(std::int32_t step) {
  PixelCount = SteppedUp(PixelCount, step, LengthLimit());
}
void StepDown(std::int32_t step) {
  PixelCount = SteppedDown(PixelCount, step);
}

std::string ReadoutText(std::int32_t length) {
  return std::to_string(length) + "  Pixels";
}
