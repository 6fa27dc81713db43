// "_DBFCDX": bag files of an area. The production bag (the table's name with
// ".CDX") opens with the table when SET AUTOOPEN is on; more bags join the
// order list by name. Opening, creating and closing the table itself.
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/bag_lock.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/table_names.h"
#include "platform/rdd/cdxdriver/handle_page_file.h"
#include "platform/runtime/context.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"

namespace rdd::cdxdrv {
namespace {

bool hasFolder(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

size_t nameStart(std::string_view path) {
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string_view fileNameOf(std::string_view path) { return path.substr(nameStart(path)); }

std::string_view extensionOf(std::string_view path) {
    std::string_view name = fileNameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

namespace {

// ".CDX" in the case of the table's extension.
std::string bagExtension(WorkArea* a) {
    std::string production = productionBagPath(a);
    return production.substr(production.size() - 4);
}

int openMode(const WorkArea* a) {
    return (a->fReadOnly ? os::FO_READ : os::FO_READWRITE) | (a->fShared ? os::FO_SHARED : os::FO_EXCLUSIVE);
}

bool samePath(const std::string& x, const std::string& y) { return rt::upper(x) == rt::upper(y); }

// Runs a bag's first read or its creation under the bag's lock on a shared table.
template <class F>
void underLock(WorkArea* a, int handle, const std::string& path, F&& body) {
    if (!a->fShared) {
        body();
        return;
    }
    if (!lockBagFile(handle, false)) throw BagLockError("index lock failed: " + path);
    struct Unlock {
        int h;
        ~Unlock() { os::FFUnLock(h, kBagLockOffset, kBagLockLength); }
    } unlock{handle};
    body();
}

OpenBag* addBag(WorkArea* a, std::unique_ptr<OpenBag> bag, const char* operation) {
    CdxArea& st = *stateOf(a);
    bag->production = samePath(bag->path, productionBagPath(a));
    OpenBag* added = bag.get();
    st.bags.push_back(std::move(bag));
    // A BREAK out of compiling a tag's expressions or out of a rebuild takes
    // the bag back too, with its orders (the last ones).
    bool kept = false;
    struct Undo {
        WorkArea* a;
        CdxArea& st;
        OpenBag* added;
        bool& kept;
        ~Undo() {
            if (kept) return;
            std::erase_if(st.orders, [this](const std::unique_ptr<Order>& o) { return o->bag == added; });
            if (a->uiOrder > st.orders.size()) a->uiOrder = 0;
            st.forgetCursor();
            if (st.lastBag == added) st.noteBagPath(added->path);
            st.bags.pop_back();
        }
    } undo{a, st, added, kept};
    bool usable = syncOrders(a) == SUCCESS;
    // A bag left marked by an update that never finished is built again now.
    if (usable && added->bag->interruptedBy())
        usable = guarded(a, operation, [&] {
            BagUse use(a, *added, BagUse::Read);
            return SUCCESS;
        }) == SUCCESS;
    kept = usable;
    return kept ? added : nullptr;
}

// Marks the table as having a production bag (byte 28 of its header).
int markProduction(WorkArea* a) {
    if (a->abHeader[dbf::kTableFlags] & 0x01) return SUCCESS;
    a->abHeader[dbf::kTableFlags] |= 0x01;
    a->fHeaderDirty = true;
    return a->fReadOnly ? SUCCESS : dispatch<Slot::WriteDBHeader>(a);
}

// Opens the production bag with the table. A bag that cannot be used raises
// its error through the program's error block, as any failed open does: a
// block that breaks out leaves the table closed; one that answers leaves it
// open without the bag's orders (OrdListAdd of the bag tries again).
void autoOpen(WorkArea* a) {
    std::string path = productionBagPath(a);
    if (!os::fileExists(path)) return;
    if (openBag(a, path, "OPEN")) return;
    const rt::Usual& why = rt::threadContext().lastDbError;
    std::string text = why.isObject() ? rt::errGet(why.objectRef(), "DESCRIPTION").string() : std::string();
    rt::trace("DBFCDX: production index not opened: " + path + (text.empty() ? "" : ": " + text));
}

}  // namespace

std::string productionBagPath(WorkArea* a) { return companionPath(areaState(a->uiArea)->tablePath, ".CDX"); }

std::string bagPath(WorkArea* a, std::string_view name) {
    std::string path(rt::trimView(name));
    if (!hasFolder(path)) {
        const std::string& table = areaState(a->uiArea)->tablePath;
        path = table.substr(0, nameStart(table)) + path;
    }
    if (extensionOf(path).empty()) path += bagExtension(a);
    return path;
}

OpenBag* openBag(WorkArea* a, const std::string& path, const char* operation) {
    if (OpenBag* open = findBag(a, path)) return open;
    int h = os::FOpen(path, openMode(a));
    if (h == os::F_ERROR) {
        int code = os::FError();
        raiseRddError(a, {rt::EG_OPEN, EDB_OPEN, "Cannot open index file", path, operation, code,
                          code == os::FERR_SHARING_VIOLATION});
        return nullptr;
    }
    auto bag = std::make_unique<OpenBag>();
    bag->path = path;
    bag->handle = h;
    std::string failure;
    bool lockFailed = false;
    try {
        underLock(a, h, path, [&] { bag->bag = cdx::Bag::open(std::make_unique<HandlePageFile>(h)); });
    } catch (const BagLockError& e) {
        failure = e.what();
        lockFailed = true;
    } catch (const cdx::CdxError& e) {
        failure = e.what();
    }
    if (!bag->bag) {
        bag.reset();
        if (lockFailed) {
            stateOf(a)->noteBagPath(path);
            lockError(a, failure, operation);
        } else {
            indexError(a, failure, path, operation);
        }
        return nullptr;
    }
    return addBag(a, std::move(bag), operation);
}

OpenBag* createBag(WorkArea* a, const std::string& path) {
    int h = os::FCreate(path);
    if (h != os::F_ERROR) {
        os::FClose(h);
        h = os::FOpen(path, openMode(a));
    }
    if (h == os::F_ERROR) {
        raiseRddError(a, {rt::EG_CREATE, EDB_CREATE, "Cannot create index file", path, "ORDERCREATE", os::FError()});
        return nullptr;
    }
    auto bag = std::make_unique<OpenBag>();
    bag->path = path;
    bag->handle = h;
    underLock(a, h, path, [&] { bag->bag = cdx::Bag::create(std::make_unique<HandlePageFile>(h)); });
    OpenBag* added = addBag(a, std::move(bag), "ORDERCREATE");
    if (added && added->production && markProduction(a) != SUCCESS) return nullptr;
    return added;
}

int closeBag(WorkArea* a, OpenBag* bag) {
    CdxArea* st = stateOf(a);
    if (!st || !bag) return FAILURE;
    // The table first: the bag's mark goes only when both are on file.
    int result = a->fShared || a->fReadOnly ? SUCCESS : parentTables().call<Slot::Flush>(a);
    if (result == SUCCESS)
        result = guarded(a, "ORDERLISTDELETE", [&] {
            st->noteBagPath(bag->path);
            if (!a->fShared) bag->bag->endUpdate();
            return SUCCESS;
        });
    if (st->lastBag == bag) st->noteBagPath(bag->path);
    for (size_t i = 0; i < st->bags.size(); ++i)
        if (st->bags[i].get() == bag) st->bags.erase(st->bags.begin() + long(i));
    syncOrders(a);
    return result;
}

int open(WorkArea* a, DbOpenInfo* info) {
    makeState(a);
    if (parentTables().call<Slot::Open>(a, info) != SUCCESS) {
        dropState(a);
        return FAILURE;
    }
    if (!rt::Set(rt::SET_AUTOOPEN).asLogic() || info->fNoAutoOpen) return SUCCESS;
    autoOpen(a);
    rt::Usual autoOrder = rt::Set(rt::SET_AUTOORDER);
    CdxArea& st = *stateOf(a);
    if (autoOrder.isNumeric() && autoOrder.toInt64() > 0 && uint64_t(autoOrder.toInt64()) <= st.orders.size()) {
        a->uiOrder = uint32_t(autoOrder.toInt64());
        return dispatch<Slot::GoTop>(a);
    }
    return SUCCESS;
}

int create(WorkArea* a, DbOpenInfo* info) {
    makeState(a);
    if (parentTables().call<Slot::Create>(a, info) != SUCCESS) {
        dropState(a);
        return FAILURE;
    }
    // A bag left by an earlier table of this name would describe records that
    // are gone.
    std::string stale = productionBagPath(a);
    if (os::fileExists(stale)) os::FErase(stale);
    return SUCCESS;
}

int close(WorkArea* a) {
    int result = SUCCESS;
    if (CdxArea* st = stateOf(a)) {
        struct Drop {
            WorkArea* a;
            ~Drop() { dropState(a); }
        } drop{a};
        result = guarded(a, "CLOSE", [&] {
            if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
            if (a->fShared) return SUCCESS;
            // The table first: the bags' marks go only when both are on file.
            if (!a->fReadOnly && parentTables().call<Slot::Flush>(a) != SUCCESS) return FAILURE;
            endExclusiveUpdates(*st);
            return SUCCESS;
        });
    }
    a->uiOrder = 0;
    int parent = parentTables().call<Slot::Close>(a);
    return result == SUCCESS ? parent : result;
}

int release(WorkArea* a) {
    dropState(a);
    a->uiOrder = 0;
    return parentTables().call<Slot::Release>(a);
}

int orderListAdd(WorkArea* a, DbOrderInfo* info, std::string_view bagName) {
    CdxArea* st = stateOf(a);
    if (!st) return FAILURE;
    std::string name(rt::trimView(bagName));
    if (name.empty() && info && info->atomBagName) name = std::string(info->atomBagName.name());
    if (name.empty()) return raiseRddError(a, {rt::EG_ARG, EDB_OPEN, "Index file name missing", {}, "ORDERLISTADD"});
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    bool hadOrder = a->uiOrder != 0;
    OpenBag* bag = openBag(a, bagPath(a, name), "ORDERLISTADD");
    if (!bag) return FAILURE;
    if (hadOrder || (info && !info->itmNewVal.isNil())) return SUCCESS;
    for (size_t i = 0; i < st->orders.size(); ++i) {
        if (st->orders[i]->bag != bag) continue;
        a->uiOrder = uint32_t(i + 1);
        st->forgetCursor();
        return dispatch<Slot::GoTop>(a);
    }
    return SUCCESS;
}

int orderListDelete(WorkArea* a, DbOrderInfo* info) {
    CdxArea* st = stateOf(a);
    if (!st) return SUCCESS;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return FAILURE;
    if (info && info->atomBagName) {
        OpenBag* bag = findBag(a, info->atomBagName.name());
        return bag ? closeBag(a, bag) : FAILURE;
    }
    // Every bag but the production bag, which stays with its table.
    int result = SUCCESS;
    std::vector<OpenBag*> others;
    for (auto& bag : st->bags)
        if (!bag->production) others.push_back(bag.get());
    for (OpenBag* bag : others)
        if (closeBag(a, bag) != SUCCESS) result = FAILURE;
    return result;
}

int orderListFocus(WorkArea* a, DbOrderInfo* info) {
    CdxArea* st = stateOf(a);
    if (!st || !info) return FAILURE;
    Order* current = controlling(a);
    info->itmResult = rt::Usual(current ? current->tag->name() : std::string());
    const rt::Usual& order = info->itmOrder;
    if (order.isNil()) return SUCCESS;
    bool natural = (order.isNumeric() && order.toInt64() == 0) || (order.isString() && rt::trimView(order.str()).empty());
    uint32_t n = natural ? 0 : resolveOrder(a, order, info->atomBagName);
    if (!natural && n == 0) return FAILURE;
    if (n != a->uiOrder) st->forgetCursor();
    a->uiOrder = n;
    return SUCCESS;
}

}  // namespace rdd::cdxdrv
