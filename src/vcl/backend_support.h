// What every back-end shares, above the window systems: rectangle arithmetic, the drag
// cursor's picture, and the cache that opens each font request once. Back-ends only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vcl/backend.h"

namespace vcl::backend {

// The overlap of two rectangles; empty where they do not meet.
Rect Intersect(const Rect& a, const Rect& b);

// What a window must paint again, as a few separate rectangles. One bounding box would take in
// everything between two small changes far apart (a button's face and a line of text below
// it), and all of that would be painted and copied to the screen again. Overlapping
// rectangles are merged into their bounding box; past kMost rectangles, all of them are.
class DamageList {
 public:
  static constexpr size_t kMost = 8;

  void Add(const Rect& r);
  bool Empty() const { return areas_.empty(); }
  // How many pixels the rectangles cover (overlapping ones are merged, so none counts twice).
  long long Area() const;
  // The rectangles, which are then forgotten.
  std::vector<Rect> Take();

 private:
  std::vector<Rect> areas_;
};

// The drag cursor, 16 x 16: an arrow with a small box below it. 'X' is black, 'o' white, '.'
// transparent; the hot spot is the arrow's tip at (0, 0).
extern const char* const kDragCursorPicture[16];

// Fonts by request: each distinct request is opened once and keeps its id for the whole run.
// Handle is the window system's font (an XftFont*, an HFONT).
template <class Handle>
class FontCache {
 public:
  std::optional<FontId> Find(const FontSpec& wanted) const {
    auto it = ids_.find(Key(wanted));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  FontId Add(const FontSpec& wanted, Handle font) {
    fonts_.push_back(font);
    const auto id = static_cast<FontId>(fonts_.size() - 1);
    ids_.emplace(Key(wanted), id);
    return id;
  }
  Handle At(FontId id) const { return fonts_.at(static_cast<size_t>(id)); }
  const std::vector<Handle>& All() const { return fonts_; }

 private:
  using KeyType = std::tuple<std::string, double, bool, bool>;
  static KeyType Key(const FontSpec& f) { return {f.face, f.pixelSize, f.bold, f.italic}; }
  std::map<KeyType, FontId> ids_;
  std::vector<Handle> fonts_;
};

}  // namespace vcl::backend
