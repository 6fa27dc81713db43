// HyperLabel: the runtime class that names a thing for a person: a name (a
// symbol), a caption, a description and a help context. Registered as class
// HYPERLABEL with the instance variables NAMESYM, CAPTION, DESCRIPTION and
// HELPCONTEXT (readable and writable through IVarGet / IVarPut) and the access
// NAME (the name as a string). Init takes them in that order; the name may be a
// string or a symbol. Thread-safe as any runtime object.
#pragma once
#include <string_view>

#include "platform/runtime/registry.h"

namespace os {

inline constexpr std::string_view kHyperLabelClass = "HYPERLABEL";
void registerHyperLabelClass();
// A new HyperLabel (the caller holds the reference).
rt::ObjectRef makeHyperLabel(std::string_view name, std::string_view caption = {},
                             std::string_view description = {}, std::string_view helpContext = {});

}  // namespace os
