// Properties, the chart's bag of {key, value} pairs. Keys compare with the
// runtime's ordinary equality (symbols by identity).
#include "dizudar/bar/bar_graph.h"
#include "dizudar/common/chart_support.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"

namespace dizudar::bar {
namespace {

// The one instance variable of a Properties object: an array of two-element {key, value} arrays.
const rt::Symbol kPairs{"APROPERTIES"};

// Returns the null array when the bag is not an object, has no pairs slot, or the slot is not an
// array, so readers see an empty bag.
rt::Array pairsOf(const rt::Usual& bag) {
    rt::Object* o = bag.object();
    rt::Usual* s = o ? o->ivarSlot(kPairs) : nullptr;
    return s && s->isArray() ? s->array() : rt::Array::null();
}

// Searches the pairs in insertion order, so the first matching key wins. Pairs with fewer than two
// elements are skipped. Whether the match is exact follows the runtime's exact setting at the time
// of the call.
rt::Usual* find(const rt::Array& pairs, const rt::Usual& key) {
    bool exact = rt::setExact();
    for (const rt::Usual& p : pairs) {
        rt::Array pair = p.array();
        if (pair.size() >= 2 && rt::looseEquals(pair[0], key, exact)) return &pair[1];
    }
    return nullptr;
}

}  // namespace

// A missing key returns NIL, the default Usual.
rt::Usual bagGet(const rt::Usual& bag, const rt::Usual& key) {
    rt::Usual* v = find(pairsOf(bag), key);
    return v ? *v : rt::Usual();
}

// Does nothing when the bag has no pairs slot. A slot that is not an array yet becomes an empty
// array first. A known key has its value overwritten; a new key is appended as a pair.
void bagSet(const rt::Usual& bag, const rt::Usual& key, const rt::Usual& value) {
    rt::Object* o = bag.object();
    rt::Usual* s = o ? o->ivarSlot(kPairs) : nullptr;
    if (!s) return;
    if (!s->isArray()) *s = rt::Usual(rt::Array());
    rt::Array pairs = s->array();
    if (rt::Usual* v = find(pairs, key)) *v = value;
    else pairs.push_back(rt::Usual(rt::Array{key, value}));
}

void registerPropertiesClass() {
    rt::ExportedClassBuilder b(kModule, "Properties");
    b.ivars({"APROPERTIES"});
    b.method("Init", [](rt::Object& o, rt::Args) {
        slot(o, kPairs) = rt::Usual(rt::Array());
        return selfOf(o);
    });
    // Returns NIL, not the object.
    b.method("SetProperty", [](rt::Object& o, rt::Args a) {
        bagSet(selfOf(o), rt::arg(a, 0), rt::arg(a, 1));
        return rt::Usual();
    });
    b.method("GetProperty", [](rt::Object& o, rt::Args a) { return bagGet(selfOf(o), rt::arg(a, 0)); });
}

}  // namespace dizudar::bar
