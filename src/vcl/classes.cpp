/*
 * Keeps the ownership tree of components, converts form description values to C++ types and maps
 * class names to the factories that create them. A component enters its owner's list when
 * constructed and leaves it when destroyed, so either of the two may be deleted first. The
 * conversions check a value's kind before they read it, and report a wrong kind through one helper
 * that throws EReadError.
 */
#include "vcl/classes.h"

#include <algorithm>

#include "vcl/sysutils.h"

namespace vcl {

namespace {

// Built at the first call, so classes may register from static initialisers of other files in
// whatever order those run. std::less<> lets FindClass search by string_view without making a
// string.
std::map<std::string, ComponentFactory, std::less<>>& Registry() {
  static std::map<std::string, ComponentFactory, std::less<>> registry;
  return registry;
}

const char* KindName(formdesc::Value::Kind kind) {
  switch (kind) {
    case formdesc::Value::Kind::kInteger:
      return "a number";
    case formdesc::Value::Kind::kString:
      return "a string";
    case formdesc::Value::Kind::kIdentifier:
      return "an identifier";
    case formdesc::Value::Kind::kSet:
      return "a set";
    case formdesc::Value::Kind::kBinary:
      return "binary data";
  }
  return "a value";
}

// Being noreturn, it can end a function such as AsBoolean that has no value to return.
[[noreturn]] void Expected(const char* what, const formdesc::Value& v) {
  throw EReadError(std::string("expected ") + what + ", found " + KindName(v.kind));
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::DestroyComponents() {
  // The list is read afresh on each turn, since a destructor may itself delete siblings and change
  // it.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // The component has already left the list; with no owner, its destructor does not search for
    // it there.
    last->owner_ = nullptr;
    delete last;
  }
}

bool TComponent::SetProperty(std::string_view name, const formdesc::Value& value) {
  if (name == "Tag") {
    // Only the kind is checked; the number is not stored.
    AsInteger(value);
    return true;
  }
  return false;
}

int AsInteger(const formdesc::Value& v) {
  if (v.kind != formdesc::Value::Kind::kInteger) Expected("a number", v);
  return static_cast<int>(v.integer);
}

bool AsBoolean(const formdesc::Value& v) {
  if (v.kind == formdesc::Value::Kind::kIdentifier) {
    if (v.text == "True") return true;
    if (v.text == "False") return false;
    throw EReadError("expected True or False, found '" + v.text + "'");
  }
  Expected("True or False", v);
}

std::string AsString(const formdesc::Value& v) {
  if (v.kind != formdesc::Value::Kind::kString) Expected("a string", v);
  return v.text;
}

const std::string& AsIdentifier(const formdesc::Value& v) {
  if (v.kind != formdesc::Value::Kind::kIdentifier) Expected("an identifier", v);
  return v.text;
}

const std::vector<std::string>& AsSet(const formdesc::Value& v) {
  if (v.kind != formdesc::Value::Kind::kSet) Expected("a set", v);
  return v.set;
}

const std::string& AsBinary(const formdesc::Value& v) {
  if (v.kind != formdesc::Value::Kind::kBinary) Expected("binary data", v);
  return v.text;
}

int FindEnumName(const std::string& ident, const char* const* names, std::size_t count,
                 const char* what) {
  std::string choices;
  for (std::size_t i = 0; i < count; ++i) {
    if (ident == names[i]) return static_cast<int>(i);
    // Names that did not match are gathered on the way, so a failed search has the whole list
    // ready for its message.
    choices += (i == 0 ? "" : ", ") + std::string(names[i]);
  }
  if (what != nullptr) throw EReadError("'" + ident + "' is not " + what);
  throw EReadError("'" + ident + "' is not one of " + choices);
}

void RegisterClass(const std::string& name, ComponentFactory factory) {
  // A name registered again replaces the earlier factory.
  Registry()[name] = factory;
}

ComponentFactory FindClass(std::string_view name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace vcl
