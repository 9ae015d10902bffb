// The form reader: turns a parsed form description into live components of a form.
//
// The root object names the form itself and must be of the form's class. Each nested object is
// created through the class registry, owned by the form and parented to the object around it;
// a published field of the same name receives it. Properties are set in the written order;
// events (OnClick = SpeedButton1Click) are bound to the form's published handlers by name.
// Anything unknown is an EReadError naming its line and column.
#pragma once

#include <string_view>

namespace vcl {

class TComponent;
struct FormClassInfo;

// Reads `description` into `form`, an object of the class `info` describes.
void ReadForm(TComponent& form, const FormClassInfo& info, std::string_view description);

}  // namespace vcl
