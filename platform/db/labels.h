// The hyperlabels that name the class library's objects: made from a name given as
// a string, a symbol or a HyperLabel, and read back (NAME, NAMESYM). Plain
// functions; thread-safe.
#pragma once
#include "platform/runtime/usual.h"

namespace db {

// A HyperLabel object is kept; any other value names a new HyperLabel (name and caption).
rt::Usual labelFor(const rt::Usual& nameOrLabel);
// A member of a HyperLabel ("NAME", "NAMESYM", "CAPTION"); `fallback` when there is none.
rt::Usual labelMember(const rt::Usual& label, const char* member, const rt::Usual& fallback = rt::Usual());

}  // namespace db
