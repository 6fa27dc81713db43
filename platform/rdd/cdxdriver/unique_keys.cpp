// "_DBFCDX": entries of a record moving between keys. A unique tag holds each
// key for the lowest record that has it (FOR passed), as a fresh build does;
// when that record leaves the key, the next one is found among the records the
// tag leaves out, which the order learns from one pass over the table and then
// keeps up to date.
#include "platform/rdd/cdxdriver/layer.h"

namespace rdd::cdxdrv {
namespace {

// Whether the tag holds this entry.
bool holds(cdx::Tag& tag, const std::string& key, uint32_t recno) {
    cdx::Cursor c;
    return tag.seek(c, key) && c.key == key && c.recno == recno;
}

// The records other than `moving` that the tag leaves out although their key
// and FOR condition would put them in.
std::set<std::pair<std::string, uint32_t>> readShadowed(WorkArea* a, Order& o, uint32_t moving) {
    std::set<std::pair<std::string, uint32_t>> shadowed;
    StoredRecords records(a);
    for (uint32_t r = 1; r <= records.count(); ++r) {
        if (r == moving) continue;
        records.visit(r);
        if (!currentForOk(a, o)) continue;
        std::string key = currentKey(a, o);
        if (!holds(*o.tag, key, r)) shadowed.emplace(std::move(key), r);
    }
    return shadowed;
}

}  // namespace

void removeEntry(WorkArea* a, Order& o, const std::string& key, uint32_t recno) {
    cdx::Tag& tag = *o.tag;
    if (!tag.remove(key, recno)) {
        if (o.shadowed) o.shadowed->erase({key, recno});
        return;
    }
    if (!tag.unique()) return;
    if (!o.shadowed) o.shadowed = readShadowed(a, o, recno);
    auto next = o.shadowed->lower_bound({key, 0});
    if (next == o.shadowed->end() || next->first != key) return;
    tag.insert(key, next->second);
    o.shadowed->erase(next);
}

void addEntry(Order& o, const std::string& key, uint32_t recno) {
    cdx::Tag& tag = *o.tag;
    if (tag.insert(key, recno) || !tag.unique()) return;
    cdx::Cursor holder;
    if (!tag.seek(holder, key) || holder.key != key || holder.recno == recno) return;
    uint32_t left = recno;
    if (holder.recno > recno) {
        left = holder.recno;
        tag.remove(key, holder.recno);
        tag.insert(key, recno);
    }
    if (o.shadowed) o.shadowed->emplace(key, left);
}

}  // namespace rdd::cdxdrv
