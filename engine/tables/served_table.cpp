#include "engine/tables/served_table.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/net/protocol.h"
#include "engine/tables/keys.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

struct Counts {
    uint64_t changes = 0;
    uint64_t writes = 0;
};

struct ChangeCounts {
    std::mutex mu;
    std::map<std::string, Counts> byFile;
};

ChangeCounts& changeCounts() {
    static ChangeCounts* c = new ChangeCounts;
    return *c;
}

std::string describe(const rt::Usual& raised) {
    if (raised.isObject()) {
        rt::ObjectRef err = raised.objectRef();
        std::string text = rt::errGet(err, "DESCRIPTION").string();
        std::string file = rt::errGet(err, "FILENAME").string();
        if (text.empty()) text = std::string(rt::genCodeText(int(rt::errGet(err, "GENCODE").toInt64())));
        // The file's name only: clients never see where the root lies.
        return file.empty() ? text : text + ": " + std::filesystem::path(file).filename().string();
    }
    return raised.isString() ? raised.string() : "The table operation failed";
}

bool loadable(const std::string& driver) { return rdd::loadDriver(driver) != nullptr; }

}  // namespace

void runtimeGuard(rt::Symbol method, const std::function<void()>& body) {
    rt::Usual breaker(rt::makeBlock([](rt::Args a) -> rt::Usual { rt::Break(rt::arg(a, 0)); }, 1));
    struct Restore {
        rt::Usual saved;
        ~Restore() { rt::ErrorBlock(saved); }
    } restore{rt::ErrorBlock(breaker)};
    rt::Usual raised;
    if (!rt::Sequence(body, &raised)) throw ServerError(proto::kErrCallFailed, describe(raised), method);
}

ServedTable::ServedTable(const Request& request, const TableOptions& options) : file_(request.file), deleted_(request.deleted) {
    std::string driver = rt::upper(rt::trimView(request.driver));
    if (driver.empty()) driver = "DBFCDX";
    if (std::find(options.drivers.begin(), options.drivers.end(), driver) == options.drivers.end())
        throw ServerError(proto::kErrBadArgument, "The driver " + driver + " is not served", rt::Symbol("NEW"));
    lease_ = AreaLease::take();
    if (!lease_.number()) throw ServerError(proto::kErrCallFailed, "No work area is left", rt::Symbol("NEW"));
    rdd::UseAreaArgs args;
    args.driver = driver;
    args.file = file_.string();
    // An alias of the engine's own: the client's alias may be in use in this process.
    args.alias = "ZE_" + std::to_string(lease_.number());
    args.shared = request.shared;
    args.readOnly = request.readOnly;
    if (!request.plain)
        for (const std::string& extra : options.additional)
            if (loadable(extra)) args.additional.push_back(extra);
    rdd::AreaSelection selection(lease_.number());
    rt::ThreadDeletedScope deleted(deleted_);
    runtimeGuard(rt::Symbol("NEW"), [&] {
        bool opened = false;
        withTableKey(request.key, [&] { opened = rdd::DbUseArea(args); });
        if (!opened) rt::Break(rt::Usual("The table cannot be opened"));
    });
    open_ = true;
}

ServedTable::~ServedTable() {
    try {
        close();
    } catch (...) {
    }
}

void ServedTable::close() {
    if (!open_) return;
    open_ = false;
    rdd::AreaSelection selection(lease_.number());
    runtimeGuard(rt::Symbol("CLOSE"), [] { rdd::DbCloseArea(); });
}

void ServedTable::run(rt::Symbol method, const std::function<void(rdd::WorkArea&)>& body) {
    if (!open_) throw ServerError(proto::kErrCallFailed, "The table is closed", method);
    rdd::AreaSelection selection(lease_.number());
    rt::ThreadDeletedScope deleted(deleted_);
    rdd::WorkArea* a = rdd::areaRecord(lease_.number());
    runtimeGuard(method, [&] { body(*a); });
}

uint64_t ServedTable::changeCount() const {
    ChangeCounts& c = changeCounts();
    std::lock_guard lk(c.mu);
    auto it = c.byFile.find(file_.string());
    return it == c.byFile.end() ? 0 : it->second.changes;
}

uint64_t ServedTable::writeCount() const {
    ChangeCounts& c = changeCounts();
    std::lock_guard lk(c.mu);
    auto it = c.byFile.find(file_.string());
    return it == c.byFile.end() ? 0 : it->second.writes;
}

void ServedTable::noteChange() const {
    ChangeCounts& c = changeCounts();
    std::lock_guard lk(c.mu);
    Counts& counts = c.byFile[file_.string()];
    ++counts.changes;
    ++counts.writes;
}

void ServedTable::noteWrite() const {
    ChangeCounts& c = changeCounts();
    std::lock_guard lk(c.mu);
    ++c.byFile[file_.string()].writes;
}

namespace {
inline constexpr uint32_t kInfoTransactionLevel = 2503;
}  // namespace

std::string recordImage(rdd::WorkArea& a) {
    uint8_t* buffer = nullptr;
    std::string image;
    if (rdd::dispatch<rdd::Slot::GetRec>(&a, &buffer) == rdd::SUCCESS && buffer)
        image.assign(reinterpret_cast<const char*>(buffer), a.uiRecSize);
    else
        image.assign(a.uiRecSize, ' ');
    // Inside a transaction of the table's local driver the row's changes sit in
    // its journal, not in the record: the image shows them as reads do.
    rt::Usual level;
    if (rdd::dispatch<rdd::Slot::Info>(&a, kInfoTransactionLevel, &level) == rdd::SUCCESS && level.isNumeric() &&
        level.toInt64() > 0) {
        for (uint32_t i = 0; i < a.uiFieldCount; ++i) {
            const rdd::FieldDesc& f = a.lpFields[i];
            if (f.uiType == rdd::VT_MEMO) continue;
            rt::Usual v;
            if (rdd::dispatch<rdd::Slot::GetValue>(&a, i, &v) != rdd::SUCCESS) continue;
            rdd::encodeField(f, v, reinterpret_cast<uint8_t*>(image.data()) + a.lpuiOffsets[i]);
        }
    }
    image.push_back(' ');
    return image;
}

rt::Array blobValues(rdd::WorkArea& a) {
    rt::Array values;
    for (uint32_t i = 0; i < a.uiFieldCount; ++i) {
        if (a.lpFields[i].uiType != rdd::VT_MEMO) continue;
        rt::Usual v;
        rdd::dispatch<rdd::Slot::GetValue>(&a, i, &v);
        values.push_back(v);
    }
    return values;
}

}  // namespace engine
