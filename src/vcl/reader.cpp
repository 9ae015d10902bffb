/*
 * Builds a form's components from its textual description. The text is parsed into a tree of
 * objects, and one Reader walks it depth first: ReadBody sets an object's properties, then
 * ReadChild creates each nested object and calls ReadBody for it. The set of names is shared by
 * the whole walk, so names are unique across the form and not just within one parent.
 */
#include "vcl/reader.h"

#include <set>
#include <string>

#include "vcl/controls.h"
#include "vcl/formdesc.h"
#include "vcl/sysutils.h"

namespace vcl {

namespace {

using formdesc::Fail;

class Reader {
 public:
  Reader(TComponent& form, const FormClassInfo& info) : form_(form), info_(info) {}

  void ReadRoot(const formdesc::Object& root) {
    if (root.className != info_.className) {
      Fail(root.line, root.column,
           "the description is of class " + root.className + ", not " + info_.className);
    }
    form_.SetName(root.name);
    // Reserves the form's own name, so a nested object cannot take it.
    names_.insert(root.name);
    ReadBody(form_, root);
  }

 private:
  void ReadBody(TComponent& component, const formdesc::Object& object) {
    for (const formdesc::Property& p : object.properties) SetProperty(component, object, p);
    for (const formdesc::Object& child : object.children) ReadChild(component, child);
    // Comes after the object's properties and children, so children are loaded before their
    // parent.
    component.Loaded();
  }

  void ReadChild(TComponent& parent, const formdesc::Object& object) {
    ComponentFactory factory = FindClass(object.className);
    if (factory == nullptr) Fail(object.line, object.column, "unknown class " + object.className);
    auto* parentControl = dynamic_cast<TWinControl*>(&parent);
    if (parentControl == nullptr) {
      Fail(object.line, object.column, parent.Name() + " cannot hold controls");
    }
    if (!names_.insert(object.name).second) {
      Fail(object.line, object.column, "a component named " + object.name + " already exists");
    }
    TComponent* component = factory(&form_);
    component->SetName(object.name);
    // The parent is set before ReadBody, so it is in place when Loaded runs: TLabel::Measure, for
    // one, gives no size without it.
    if (auto* control = dynamic_cast<TControl*>(component)) control->SetParent(parentControl);
    for (const PublishedField& field : info_.fields) {
      // A component with no published field of its name is fine; only a field that refuses the
      // component is an error.
      if (object.name == field.name && !field.bind(form_, component)) {
        Fail(object.line, object.column,
             "field " + object.name + " of " + std::string(info_.className) + " is not of class " +
                 object.className);
      }
    }
    ReadBody(*component, object);
  }

  void SetProperty(TComponent& component, const formdesc::Object& object,
                   const formdesc::Property& p) {
    const std::string where = " (" + object.name + "." + p.name + ")";
    // An event of the component's class takes the name of one of the form's handlers.
    if (TNotifyEvent* event = component.Event(p.name)) {
      if (p.value.kind != formdesc::Value::Kind::kIdentifier) {
        Fail(p.value.line, p.value.column, "expected the name of a handler" + where);
      }
      const PublishedMethod* method = nullptr;
      for (const PublishedMethod& m : info_.methods) {
        if (p.value.text == m.name) method = &m;
      }
      if (method == nullptr) {
        Fail(p.value.line, p.value.column,
             std::string(info_.className) + " has no handler " + p.value.text + where);
      }
      *event = method->bind(form_);
      return;
    }
    bool known;
    // The component does not know where the value stands in the text, so its error is raised again
    // with the value's line and column and the property's full name.
    try {
      known = component.SetProperty(p.name, p.value);
    } catch (const Exception& e) {
      Fail(p.value.line, p.value.column, e.what() + where);
    }
    if (!known) Fail(p.line, p.column, object.className + " has no property " + p.name);
  }

  TComponent& form_;
  const FormClassInfo& info_;
  std::set<std::string> names_;
};

}  // namespace

void ReadForm(TComponent& form, const FormClassInfo& info, std::string_view description) {
  // Parsing finishes before the form is touched, so a syntax error leaves the form as it was.
  // Errors found later in the walk leave it partly built.
  const formdesc::Object root = formdesc::Parse(description);
  Reader(form, info).ReadRoot(root);
}

}  // namespace vcl
