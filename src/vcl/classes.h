// The object model under every control and form: TObject, owned TComponents, event types,
// the class registry that the form reader creates components through, and the tables by which
// a form publishes its fields and handlers to the reader.
//
// Properties are set by name: each class answers SetProperty for its own names and passes the
// rest to its base class. Values come straight from the form description tree (formdesc.h);
// the helpers AsInteger, AsBoolean, ... convert them or throw EReadError saying what was wrong.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/formdesc.h"

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  // Destroys the owned components, the last created first.
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::vector<TComponent*>& Components() const { return components_; }
  // Destroys the owned components now, the last created first.
  void DestroyComponents();

  // Sets a property from a form description; false when the class has no property by that name.
  // Throws (any Exception) when the value does not suit the property.
  virtual bool SetProperty(std::string_view name, const formdesc::Value& value);
  // The event of that name (OnClick, OnCreate, ...), for the reader to bind a handler to; null
  // when the class has no such event. Each class answers from its own event table.
  virtual TNotifyEvent* Event(std::string_view /*name*/) { return nullptr; }
  // Called by the reader once all properties of the component are set.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

// Value conversions for SetProperty; each throws EReadError naming what was expected.
int AsInteger(const formdesc::Value& v);
bool AsBoolean(const formdesc::Value& v);
std::string AsString(const formdesc::Value& v);
const std::string& AsIdentifier(const formdesc::Value& v);
const std::vector<std::string>& AsSet(const formdesc::Value& v);
const std::string& AsBinary(const formdesc::Value& v);

// The names of an enumeration's values as descriptions write them: one table per enumeration,
// each entry made by VCL_ENUM_NAME from the enumerator itself, so the name is written once.
template <class E>
struct EnumName {
  const char* name;
  E value;
};
#define VCL_ENUM_NAME(Enum, Name) \
  vcl::EnumName<Enum> {           \
#Name, Enum::Name             \
  }

// The index in `names` of the identifier `ident`; throws EReadError listing the choices, or,
// with `what` given, saying that it is not a `what`.
int FindEnumName(const std::string& ident, const char* const* names, std::size_t count,
                 const char* what);

// One value of the enumeration `names` lists.
template <class E, std::size_t N>
E AsEnum(const formdesc::Value& v, const EnumName<E> (&names)[N]) {
  const char* list[N];
  for (std::size_t i = 0; i < N; ++i) list[i] = names[i].name;
  return names[FindEnumName(AsIdentifier(v), list, N, nullptr)].value;
}

// A set of flags of the enumeration `names` lists, as the bits of its values; each member
// must be one of them (`what` names the kind in the error).
template <class E, std::size_t N>
unsigned AsFlags(const formdesc::Value& v, const EnumName<E> (&names)[N], const char* what) {
  const char* list[N];
  for (std::size_t i = 0; i < N; ++i) list[i] = names[i].name;
  unsigned bits = 0;
  for (const std::string& member : AsSet(v)) {
    bits |= static_cast<unsigned>(names[FindEnumName(member, list, N, what)].value);
  }
  return bits;
}

// A table of named setters for one class: SetProperty implementations look names up in it.
template <class T>
struct PropertyDef {
  const char* name;
  void (*set)(T& self, const formdesc::Value& value);
};

template <class T, std::size_t N>
bool SetFromTable(const PropertyDef<T> (&table)[N], T& self, std::string_view name,
                  const formdesc::Value& value) {
  for (const PropertyDef<T>& p : table) {
    if (name == p.name) {
      p.set(self, value);
      return true;
    }
  }
  return false;
}

// A table of a class's events by name: Event implementations look names up in it.
template <class T>
struct EventDef {
  const char* name;
  TNotifyEvent T::*event;
};

template <class T, std::size_t N>
TNotifyEvent* EventFromTable(const EventDef<T> (&table)[N], T& self, std::string_view name) {
  for (const EventDef<T>& e : table) {
    if (name == e.name) return &(self.*e.event);
  }
  return nullptr;
}

// The classes that form descriptions may name, by name.
using ComponentFactory = TComponent* (*)(TComponent* owner);
void RegisterClass(const std::string& name, ComponentFactory factory);
ComponentFactory FindClass(std::string_view name);  // null when unknown

// What a form class publishes to the reader: its fields (set to the component of that name)
// and its handlers (bound to events by name). `form` is the form of the class that publishes
// them.
struct PublishedField {
  const char* name;
  // Stores `component` in the field; false when it is not of the field's class.
  bool (*bind)(TComponent& form, TComponent* component);
};
struct PublishedMethod {
  const char* name;
  TNotifyEvent (*bind)(TComponent& form);
};
struct FormClassInfo {
  const char* className;  // "TForm1"; its form description is the resource "TFORM1"
  std::vector<PublishedField> fields;
  std::vector<PublishedMethod> methods;
};

template <class Form, class T, T* Form::*Field>
bool BindField(TComponent& form, TComponent* component) {
  T* typed = dynamic_cast<T*>(component);
  if (typed == nullptr) return false;
  static_cast<Form&>(form).*Field = typed;
  return true;
}

template <class Form, void (Form::*Method)(TObject*)>
TNotifyEvent BindMethod(TComponent& form) {
  Form* self = &static_cast<Form&>(form);
  return [self](TObject* sender) { (self->*Method)(sender); };
}

#define VCL_FIELD(Form, Type, Name)                   \
  vcl::PublishedField {                               \
#Name, &vcl::BindField < Form, Type, &Form::Name> \
  }
#define VCL_METHOD(Form, Name)                   \
  vcl::PublishedMethod {                         \
#Name, &vcl::BindMethod < Form, &Form::Name> \
  }

}  // namespace vcl
