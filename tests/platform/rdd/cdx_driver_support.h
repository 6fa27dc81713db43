// Helpers of the index driver tests: fixture tables copied into a test's
// folder, seek probes as runtime values, the record order of the controlling
// order walked through the work-area functions, and the order a fresh build of
// a tag would have, computed from the records with the macro compiler.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/usual.h"

namespace cdxdriver {

using nlohmann::json;

const json& table(const std::string& name);  // the manifest's entry, by upper-case name
// Copies the fixture's DBF, FPT and CDX into `folder`; answers the DBF's path.
std::string copyTable(const std::string& folder, const json& table, bool withIndex = true);
// A probe's key as the value a caller seeks with.
rt::Usual probeKey(const json& probe, const json& tag);

// Adds the tags that the child program's shared work keeps to the selected
// area's production bag: NAME (UPPER(NAME)), ID (ID) and LIVE (NAME FOR
// !DELETED()); false when one cannot be made.
bool createSharedWorkTags();

// The controlling order's records, top to bottom and bottom to top (the
// latter reversed), through DbGoTop / DbGoBottom / DbSkip.
std::vector<uint32_t> walkForward();
std::vector<uint32_t> walkBackward();

// The records of a fresh build of a tag over the selected area's records:
// FOR applied, keys in byte order, then record order, UNIQUE keeping the
// lowest record, DESCENDING the exact reverse. Character keys are padded to
// `keyLength`.
std::vector<uint32_t> rebuiltOrder(const std::string& key, const std::string& cond, bool unique, bool descending,
                                   size_t keyLength);
// The same for the order of that name in the selected area (its own
// expressions and flags, through the order information).
std::vector<uint32_t> rebuiltOrder(const std::string& order);

}  // namespace cdxdriver
