// "_DBFCDX": building tags. OrderCreate builds one tag in bulk over the
// records the pending order condition names; OrderListRebuild, Pack and Zap
// build every tag of every open bag again from the records. OrderDestroy
// removes one tag from its bag.
#include <algorithm>

#include "platform/os/file_system.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/cdxdriver/handle_page_file.h"
#include "platform/rdd/cdxdriver/key_recipe.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/text.h"

namespace rdd::cdxdrv {
namespace {

// What a build evaluates per record: its key and FOR blocks and where the
// keys go.
struct KeySource {
    rt::Usual keyBlock, forBlock;
    cdx::KeyType type;
    uint16_t keyLength;
    cdx::KeyList keys;
    // The key read from the record bytes, when the block was compiled from a
    // text that allows it.
    std::optional<KeyRecipe> recipe;
    KeySource(const rt::Usual& key, const rt::Usual& cond, cdx::KeyType t, uint16_t length)
        : keyBlock(key), forBlock(cond), type(t), keyLength(length), keys(length) {}
    // Takes the recipe of the key's text when the key block is its compilation.
    void readKeysFromRecords(WorkArea* a, std::string_view keyText) {
        if (!rt::MacroCompiledFrom(keyBlock, keyText)) return;
        recipe = KeyRecipe::of(a, keyText);
        if (recipe && (type != cdx::KeyType::Character || recipe->length() != keyLength)) recipe.reset();
    }
};

// The records a build reads: all of them, or a run from a start record that
// a WHILE block, a NEXT count or a single RECORD ends.
struct ScanRange {
    uint32_t first = 1;
    uint32_t last = UINT32_MAX;
    rt::Usual whileBlock;
    rt::Usual progressBlock;
    uint32_t step = 1;
};

ScanRange rangeOf(WorkArea* a, const DbOrderCondInfo* cond) {
    ScanRange r;
    if (!cond || !cond->fActive) return r;
    r.progressBlock = cond->itmCobEval;
    r.step = cond->lStep > 0 ? uint32_t(cond->lStep) : 1;
    if (cond->lRecno > 0) {
        r.first = r.last = uint32_t(cond->lRecno);
        return r;
    }
    bool fromCurrent = cond->fRest || !cond->itmCobWhile.isNil() || cond->lNextCount > 0 || cond->lStartRecno > 0;
    if (cond->fAll || !fromCurrent) return r;
    r.first = cond->lStartRecno > 0 ? uint32_t(cond->lStartRecno) : (a->fEof ? UINT32_MAX : a->lRecno);
    if (cond->lNextCount > 0 && r.first != UINT32_MAX) r.last = r.first + uint32_t(cond->lNextCount) - 1;
    r.whileBlock = cond->itmCobWhile;
    return r;
}

bool isTrue(WorkArea* a, const rt::Usual& block) {
    if (dispatch<Slot::EvalBlock>(a, block) != SUCCESS) return false;
    const rt::Usual& v = resultItem(a);
    return v.isLogic() && v.asLogic();
}

// Reads the records of the range and adds every source's key of each record
// that passes the source's FOR condition. FAILURE after raising.
int collectKeys(WorkArea* a, std::vector<KeySource*>& sources, const ScanRange& range) {
    uint32_t count = 0;
    if (dispatch<Slot::Reccount>(a, &count) != SUCCESS) return FAILURE;
    uint32_t done = 0;
    if (count >= range.first) {
        size_t expected = size_t(std::min<uint64_t>(count, range.last) - range.first + 1);
        for (KeySource* s : sources) s->keys.reserve(expected);
    }
    std::string key;
    for (uint64_t r = range.first; r <= count && r <= range.last; ++r) {
        if (dispatch<Slot::GoTo>(a, uint32_t(r)) != SUCCESS) return FAILURE;
        if (a->fEof) break;
        if (!range.whileBlock.isNil() && !isTrue(a, range.whileBlock)) break;
        for (KeySource* s : sources) {
            if (!s->forBlock.isNil() && !isTrue(a, s->forBlock)) continue;
            // A pending relation moves the area at its first field read: the
            // evaluation does that.
            if (s->recipe && !a->lpdbPendingRel) {
                if (dbf::loadRecord(a) != SUCCESS) return FAILURE;
                s->recipe->build(a->lpRecord, s->keys.add(uint32_t(r)));
                continue;
            }
            if (dispatch<Slot::EvalBlock>(a, s->keyBlock) != SUCCESS) return FAILURE;
            if (!encodeKeyInto(s->type, s->keyLength, resultItem(a), key)) return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Key type mismatch", {}, "ORDERCREATE"});
            s->keys.add(key, uint32_t(r));
        }
        ++done;
        if (!range.progressBlock.isNil() && done % range.step == 0) {
            if (dispatch<Slot::EvalBlock>(a, range.progressBlock) != SUCCESS) return FAILURE;
            const rt::Usual& go = resultItem(a);
            if (go.isLogic() && !go.asLogic()) break;
        }
    }
    return SUCCESS;
}

int compileText(WorkArea* a, const std::string& text, rt::Usual* block) {
    if (dispatch<Slot::Compile>(a, text) != SUCCESS) return FAILURE;
    *block = resultItem(a);
    return SUCCESS;
}

std::string stemOf(std::string_view path) {
    size_t slash = path.find_last_of("\\/:");
    if (slash != std::string_view::npos) path = path.substr(slash + 1);
    size_t dot = path.rfind('.');
    return rt::upper(dot == std::string_view::npos ? path : path.substr(0, dot));
}

int needTableToItself(WorkArea* a, const char* operation) {
    if (a->fReadOnly) return raiseRddError(a, {rt::EG_READONLY, EDB_READONLY, "Table is read-only", {}, operation});
    if (a->fShared && !a->fFLocked)
        return raiseRddError(a, {rt::EG_SHARED, EDB_SHARED, "Exclusive access required", {}, operation});
    return SUCCESS;
}

}  // namespace

int orderCondition(WorkArea*, DbOrderCondInfo*) { return SUCCESS; }

int orderCreate(WorkArea* a, DbOrderCreateInfo* info) {
    CdxArea* st = stateOf(a);
    if (!st || !info) return FAILURE;
    return guarded(a, "ORDERCREATE", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        if (a->fReadOnly)
            return raiseRddError(a, {rt::EG_READONLY, EDB_READONLY, "Table is read-only", {}, "ORDERCREATE"});
        const std::string keyText(rt::trimView(info->abExpr));
        if (keyText.empty())
            return raiseRddError(a, {rt::EG_ARG, EDB_CREATE, "Key expression missing", {}, "ORDERCREATE"});
        rt::Usual keyBlock = info->itmCobExpr;
        if (!keyBlock.isBlock() && compileText(a, keyText, &keyBlock) != SUCCESS) return FAILURE;
        const DbOrderCondInfo* cond = info->lpdbOrdCondInfo && info->lpdbOrdCondInfo->fActive ? info->lpdbOrdCondInfo
                                                                                                : nullptr;
        std::string forText = cond ? std::string(rt::trimView(cond->abFor)) : std::string();
        rt::Usual forBlock = cond ? cond->itmCobFor : rt::Usual();
        if (!forBlock.isBlock()) {
            forBlock = rt::Usual();
            if (!forText.empty() && compileText(a, forText, &forBlock) != SUCCESS) return FAILURE;
        }

        // The key's type and length from the current record (the blank
        // record at the end of the file when there is none).
        if (dispatch<Slot::EvalBlock>(a, keyBlock) != SUCCESS) return FAILURE;
        const rt::Usual sample = resultItem(a);
        std::optional<cdx::KeyType> type = keyTypeOf(sample);
        if (!type) return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Invalid key type: " + keyText, {}, "ORDERCREATE"});
        size_t keyLength = *type == cdx::KeyType::Character ? sample.str().size()
                           : *type == cdx::KeyType::Logical ? 1
                                                            : cdx::kNumericKeyLength;
        if (keyLength == 0 || keyLength > cdx::layout::kMaxKeyLength)
            return raiseRddError(a, {rt::EG_DATAWIDTH, EDB_DATAWIDTH,
                                     "Invalid key length " + std::to_string(keyLength) + ": " + keyText, {}, "ORDERCREATE"});

        std::string bagName = !rt::trimView(info->abBagName).empty() ? info->abBagName
                              : info->atomBagName                     ? std::string(info->atomBagName.name())
                                                                      : std::string();
        std::string path = bagName.empty() ? productionBagPath(a) : bagPath(a, bagName);
        // Tag names have 10 bytes at most, as in the bag's directory.
        std::string tagName = rt::upper(rt::trimView(info->abOrder));
        if (tagName.empty()) tagName = stemOf(path);
        tagName = tagName.substr(0, cdx::layout::kTagNameLength);
        if (tagName.empty() || tagName.find_first_of(std::string(" \0", 2)) != std::string::npos)
            return raiseRddError(a, {rt::EG_ARG, EDB_CREATE, "Invalid order name: " + tagName, {}, "ORDERCREATE"});
        if (keyText.size() + forText.size() + 2 > cdx::layout::kHdrExprPoolSize)
            return raiseRddError(a, {rt::EG_LIMIT, EDB_CREATE, "Key and FOR expressions too long", {}, "ORDERCREATE"});

        // Without ADDITIVE the bags other than the production bag close first.
        if (!cond || !cond->fAdditive) {
            std::vector<OpenBag*> others;
            OpenBag* target = findBag(a, path);
            for (auto& b : st->bags)
                if (!b->production && b.get() != target) others.push_back(b.get());
            for (OpenBag* b : others)
                if (closeBag(a, b) != SUCCESS) return FAILURE;
        }
        OpenBag* bag = findBag(a, path);
        if (!bag) bag = os::fileExists(path) ? openBag(a, path, "ORDERCREATE") : createBag(a, path);
        if (!bag) return FAILURE;

        KeySource source(keyBlock, forBlock, *type, uint16_t(keyLength));
        source.readKeysFromRecords(a, keyText);
        std::vector<KeySource*> sources{&source};
        if (collectKeys(a, sources, rangeOf(a, cond)) != SUCCESS) return FAILURE;

        cdx::TagSpec spec;
        spec.name = tagName;
        spec.keyExpression = keyText;
        spec.forExpression = forText;
        spec.keyLength = uint16_t(keyLength);
        spec.keyType = *type;
        spec.unique = info->fUnique;
        spec.descending = cond && cond->fDescending;
        {
            BagUse use(a, *bag, BagUse::Change);
            use.markUpdate();
            bag->bag->addTag(spec, std::move(source.keys));
            use.commit();
        }
        if (syncOrders(a) != SUCCESS) return FAILURE;
        for (size_t i = 0; i < st->orders.size(); ++i)
            if (st->orders[i]->bag == bag && st->orders[i]->name == tagName) a->uiOrder = uint32_t(i + 1);
        st->forgetCursor();
        return dispatch<Slot::GoTop>(a);
    });
}

int orderDestroy(WorkArea* a, DbOrderInfo* info) {
    CdxArea* st = stateOf(a);
    if (!st || !info) return FAILURE;
    return guarded(a, "ORDERDESTROY", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        uint32_t n = resolveOrder(a, info->itmOrder, info->atomBagName);
        if (n == 0) return raiseRddError(a, {rt::EG_NOORDER, EDB_NOORDER, "Order not found", {}, "ORDERDESTROY"});
        if (a->fReadOnly)
            return raiseRddError(a, {rt::EG_READONLY, EDB_READONLY, "Table is read-only", {}, "ORDERDESTROY"});
        OpenBag* bag = st->orders[n - 1]->bag;
        const std::string name = st->orders[n - 1]->name;
        {
            BagUse use(a, *bag, BagUse::Change);
            use.markUpdate();
            if (!bag->bag->tag(name))
                return raiseRddError(a, {rt::EG_NOORDER, EDB_NOORDER, "Order not found", bag->path, "ORDERDESTROY"});
            // The order goes before its tag, which no order may name afterwards.
            for (size_t i = 0; i < st->orders.size(); ++i) {
                if (st->orders[i]->bag != bag || st->orders[i]->name != name) continue;
                if (a->uiOrder == i + 1) a->uiOrder = 0;
                if (a->uiOrder > i + 1) --a->uiOrder;
                st->orders.erase(st->orders.begin() + long(i));
                break;
            }
            bag->bag->removeTag(name);
            use.commit();
        }
        st->forgetCursor();
        return syncOrders(a);
    });
}

OrderMemory::OrderMemory(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!st) return;
    if (const Order* current = controlling(a)) {
        currentBag_ = current->bag;
        currentName_ = current->name;
    }
    for (auto& o : st->orders)
        if (!o->scopeTop.isNil() || !o->scopeBottom.isNil()) scopes_.push_back({o->bag, o->name, o->scopeTop, o->scopeBottom});
}

void OrderMemory::restore(WorkArea* a) const {
    CdxArea* st = stateOf(a);
    if (!st) return;
    for (size_t i = 0; i < st->orders.size(); ++i) {
        Order& o = *st->orders[i];
        if (o.bag == currentBag_ && o.name == currentName_) a->uiOrder = uint32_t(i + 1);
        for (const Scope& s : scopes_) {
            if (s.bag != o.bag || s.name != o.name) continue;
            o.scopeTop = s.top;
            o.scopeBottom = s.bottom;
            o.scopeTopKey = valueKey(o, o.scopeTop, true).value_or(std::string());
            o.scopeBottomKey = valueKey(o, o.scopeBottom, true).value_or(std::string());
        }
    }
}

void rewriteBag(OpenBag& bag, std::vector<cdx::Bag::BuiltTag> tags) {
    // What the old object still holds unwritten goes first: the new file is
    // written over it, and the old object must have nothing left to write.
    try {
        bag.bag->flush();
    } catch (const cdx::CdxError&) {
        // A bag broken half way has nothing it may write; the new file replaces it.
    }
    std::unique_ptr<cdx::Bag> fresh =
        cdx::Bag::rebuild(std::make_unique<HandlePageFile>(bag.handle), std::move(tags), writerMark());
    fresh->endUpdate();
    bag.bag = std::move(fresh);
}

int rebuildAll(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!st) return SUCCESS;
    // Every tag is described again from its header; the orders are made anew
    // afterwards, with the controlling order and the scopes by name.
    struct Rebuilt {
        OpenBag* bag;
        cdx::TagSpec spec;
        std::unique_ptr<KeySource> source;
    };
    std::vector<Rebuilt> tags;
    for (auto& o : st->orders) {
        const cdx::Tag& t = *o->tag;
        cdx::TagSpec spec{t.name(), t.keyExpression(), t.forExpression(), t.keyLength(), o->type, t.unique(), t.descending()};
        tags.push_back({o->bag, spec, std::make_unique<KeySource>(o->keyBlock, o->forBlock, o->type, t.keyLength())});
        tags.back().source->readKeysFromRecords(a, o->keyText);
    }
    const OrderMemory memory(a);

    std::vector<KeySource*> sources;
    for (Rebuilt& r : tags) sources.push_back(r.source.get());
    st->suspended = true;
    struct Resume {
        CdxArea* st;
        ~Resume() { st->suspended = false; }
    } resume{st};
    if (collectKeys(a, sources, ScanRange{}) != SUCCESS) return FAILURE;

    st->orders.clear();
    a->uiOrder = 0;
    st->forgetCursor();
    for (auto& bag : st->bags) {
        // Under the bag's lock the file is written anew from its first page.
        BagUse use(a, *bag, BagUse::Rebuild);
        std::vector<cdx::Bag::BuiltTag> built;
        for (Rebuilt& r : tags)
            if (r.bag == bag.get()) built.push_back({r.spec, std::move(r.source->keys)});
        rewriteBag(*bag, std::move(built));
        std::erase_if(st->orders, [&](const std::unique_ptr<Order>& o) { return o->bag == bag.get(); });
    }
    st->suspended = false;
    if (syncOrders(a) != SUCCESS) return FAILURE;
    memory.restore(a);
    return SUCCESS;
}

int orderListRebuild(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!st || st->bags.empty()) return SUCCESS;
    return guarded(a, "ORDERLISTREBUILD", [&] {
        if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
        if (needTableToItself(a, "ORDERLISTREBUILD") != SUCCESS) return FAILURE;
        if (rebuildAll(a) != SUCCESS) return FAILURE;
        return dispatch<Slot::GoTop>(a);
    });
}

namespace {

// Pack and zap: the DBF layer rewrites the records with the orders put aside,
// then every tag is built again.
template <Slot S>
int rewriteRecords(WorkArea* a, const char* operation) {
    CdxArea* st = stateOf(a);
    if (!st || st->bags.empty()) return parentTables().call<S>(a);
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    // The bags are marked before the records move: a process that ends before
    // they are built again leaves them to be rebuilt at the next open.
    if (guarded(a, operation, [&] {
            for (auto& bag : st->bags) {
                BagUse use(a, *bag, BagUse::Change);
                use.markUpdate();
                bag->bag->flush();
            }
            return SUCCESS;
        }) != SUCCESS)
        return FAILURE;
    int r;
    {
        st->suspended = true;
        struct Resume {
            CdxArea* st;
            ~Resume() { st->suspended = false; }
        } resume{st};
        r = parentTables().call<S>(a);
    }
    if (r != SUCCESS) return r;
    return guarded(a, operation, [&] {
        if (rebuildAll(a) != SUCCESS) return FAILURE;
        return dispatch<Slot::GoTop>(a);
    });
}

}  // namespace

int pack(WorkArea* a) { return rewriteRecords<Slot::Pack>(a, "PACK"); }

int zap(WorkArea* a) { return rewriteRecords<Slot::Zap>(a, "ZAP"); }

}  // namespace rdd::cdxdrv
