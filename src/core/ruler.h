// The ruler's rules: its one number, PixelCount (the bar length in screen pixels), the six step
// rules that change it, and the readout text that shows it. No window code lives here; the
// ruler window (forms/Unit1) runs these rules from its click handlers.
#pragma once

#include <cstdint>
#include <string>

enum class RulerProfile { kHorizontal, kVertical };

// Fixed by each program at build time (app/main.cpp).
extern const RulerProfile kRulerProfile;

// The bar length in screen pixels, exact and unscaled; stays within 0 ... LengthLimit() + 9.
extern std::int32_t PixelCount;

// An up-step is allowed only while the length is below this; the result is not clamped.
constexpr std::int32_t LengthLimitOf(RulerProfile profile) {
  return profile == RulerProfile::kHorizontal ? 800 : 600;
}
std::int32_t LengthLimit();

// The rules as pure functions of a length, so both profiles can be checked in one place.
std::int32_t SteppedUp(std::int32_t length, std::int32_t step, std::int32_t limit);
std::int32_t SteppedDown(std::int32_t length, std::int32_t step);

void ResetPixelCount();
void StepUp(std::int32_t step);    // "+1", "+5", "+10"
void StepDown(std::int32_t step);  // "-1", "-5", "-10"

// "0  Pixels", "809  Pixels": the decimal digits, two blanks, "Pixels".
std::string ReadoutText(std::int32_t length);
