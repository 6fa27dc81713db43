// Opening, creating, closing and selecting work areas.
#include <cstring>

#include "platform/rdd/core/area_owner.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/table_names.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace {

// Answers what rt::Raise answers, the error block's result; most callers ignore it and answer
// FALSE themselves.
rt::Usual raiseCommand(int gencode, const std::string& description, const char* operation,
                       std::string_view filename = {}) {
    rt::ErrorInfo e;
    e.gencode = gencode;
    e.subsystem = "DBCMD";
    e.description = description;
    e.operation = operation;
    e.filename = std::string(filename);
    return rt::Raise(e);
}

// Splits "DIR\NAME.EXT" into the open information's name and extension. What
// follows the last dot is an extension only when it holds no blank, so that a
// query text ("... WHERE A > 1 .AND. B") reaches the driver whole.
void fillOpenInfo(DbOpenInfo& info, std::string_view file) {
    std::string_view name = rt::trimView(file);
    // ':' counts as a separator too, so a drive letter ends the directory part. Example:
    // "C:\DATA\CUST.DBF" gives name "C:\DATA\CUST" and extension ".DBF"; "DATA.V2\CUST" has its
    // last dot before the last slash, so the extension comes from defaultTableExtension.
    size_t slash = name.find_last_of("\\/:");
    size_t dot = name.rfind('.');
    std::string_view ext;
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
        name.find(' ', dot) == std::string_view::npos) {
        ext = name.substr(dot);
        name = name.substr(0, dot);
    }
    info.abName = std::string(name);
    info.abExt = ext.empty() ? defaultTableExtension(name) : std::string(ext);
}

// Drops the relations into an area that is closing.
// Only areas of the child's owner relate into it.
void forgetRelationsInto(uint32_t child, uint64_t owner) {
    for (uint32_t n : ownedUsedAreas(owner)) {
        AreaState* st = areaState(n);
        auto& rels = st->relations;
        bool dropped = false;
        // Walks backwards so that erasing an entry does not skip the one after it.
        for (size_t i = rels.size(); i-- > 0;) {
            if (rels[i]->uiChild != child) continue;
            rels.erase(rels.begin() + long(i));
            dropped = true;
        }
        // Only an area that related into this one is written: the others may
        // be another thread's (a server's sessions), at work meanwhile.
        if (dropped) st->wa.uiRelations = uint32_t(rels.size());
    }
}

void closeArea(AreaState& st) {
    WorkArea* a = &st.wa;
    const uint64_t owner = st.owner;
    // The area is marked unused and the relations into it are dropped before Close runs, so even a
    // Close that throws leaves no area relating into it.
    setInUse(st, false);
    forgetRelationsInto(st.number, owner);
    try {
        dispatch<Slot::Close>(a);
    } catch (...) {
        // A BREAK out of Close (an error while writing): the area goes all the same.
        try {
            dispatch<Slot::Release>(a);
        } catch (...) {
        }
        resetArea(st);
        throw;
    }
    // The guard resets the area even when Release throws.
    struct Reset {
        AreaState& st;
        ~Reset() { resetArea(st); }
    } reset{st};
    dispatch<Slot::Release>(a);
}

// Closes an area that failed to open, while a BREAK may be unwinding.
void discardArea(AreaState& st) noexcept {
    try {
        closeArea(st);
    } catch (...) {
        resetArea(st);
    }
}

// Builds the area's table and runs NewArea; false after raising.
bool prepareArea(AreaState& st, std::string_view driver, const std::vector<std::string>& additional,
                 std::string_view file) {
    // Any earlier state of the area is cleared first. An empty driver name takes the current
    // default.
    resetArea(st);
    std::string name = driver.empty() ? rt::setDefaultRdd() : std::string(driver);
    std::string failed;
    st.drivers = buildMethodTable(st.methods, st.wa.uiArea, &st.errorInfo, name, additional, &failed);
    // An empty driver list means the method table could not be built; failed names the driver that
    // was not available.
    if (st.drivers.empty()) {
        resetArea(st);
        raiseCommand(rt::EG_ARG, "Driver not available: " + failed, "DBUSEAREA", file);
        return false;
    }
    // Each preparation gives the area a new generation number.
    st.wa.dwGeneration = nextGeneration();
    if (dispatch<Slot::NewArea>(&st.wa) != SUCCESS) {
        discardArea(st);
        return false;
    }
    return true;
}

bool openPrepared(AreaState& st, const UseAreaArgs& args, bool create) {
    WorkArea* a = &st.wa;
    DbOpenInfo info{};
    fillOpenInfo(info, args.file);
    std::string alias(rt::trimView(args.alias));
    if (!alias.empty()) info.symAlias = rt::Symbol(alias);
    // With shared unset, the table opens shared exactly when SET EXCLUSIVE is off.
    info.fShared = args.shared.value_or(!rt::setExclusive());
    info.fReadOnly = args.readOnly;
    info.uiArea = a->uiArea;
    bool opened = false;
    // On every FALSE return, and on an exception, the guard discards the half-opened area; only
    // the success path sets opened first.
    struct Undo {
        AreaState& st;
        bool& opened;
        ~Undo() {
            if (!opened) discardArea(st);
        }
    } undo{st, opened};
    // The requested alias is checked before the open. The alias the driver settles on, which may
    // come from the file name, is checked again after the open, excluding this area itself.
    if (info.symAlias && areaOfAlias(info.symAlias)) {
        raiseCommand(rt::EG_DUPALIAS, "Alias already in use: " + alias, "DBUSEAREA", args.file);
        return false;
    }
    if (create) {
        if (dispatch<Slot::CreateFields>(a, args.structure) != SUCCESS) return false;
        if (dispatch<Slot::Create>(a, &info) != SUCCESS) return false;
    } else if (dispatch<Slot::Open>(a, &info) != SUCCESS) {
        return false;
    }
    if (uint32_t other = areaOfAlias(a->symAlias); other && other != a->uiArea) {
        raiseCommand(rt::EG_DUPALIAS, "Alias already in use: " + std::string(a->symAlias.name()), "DBUSEAREA", args.file);
        return false;
    }
    setInUse(st, true);
    opened = true;
    return true;
}

AreaState* areaForOpen(bool newArea) {
    // With newArea the first free area is taken; otherwise the current area is taken, and closed
    // first when a table is open there. Area 0 means none is free and raises EG_LIMIT.
    uint32_t n = newArea ? firstFreeArea() : currentAreaNumber();
    if (n == 0) {
        raiseCommand(rt::EG_LIMIT, "No free work area", "DBUSEAREA");
        return nullptr;
    }
    AreaState* st = areaState(n);
    if (st && st->inUse) closeArea(*st);
    return st;
}

}  // namespace

WorkArea* selectedWorkArea(const char* function) {
    AreaState* st = workingArea(currentAreaNumber());
    if (!st) {
        raiseCommand(rt::EG_NOTABLE, "Workarea not in use", function);
        return nullptr;
    }
    return settledRecord(*st);
}

bool DbUseArea(const UseAreaArgs& args) {
    // A table is created only when the structure is a non-empty array; anything else opens an
    // existing table.
    bool create = args.structure.isArray() && !args.structure.array().empty();
    AreaState* st = areaForOpen(args.newArea);
    if (!st || !prepareArea(*st, args.driver, args.additional, args.file)) return false;
    if (!openPrepared(*st, args, create)) return false;
    // The selection moves to the area only after the open has fully succeeded.
    setCurrentAreaNumber(st->wa.uiArea);
    return true;
}

bool DbUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias,
               std::optional<bool> shared, bool readOnly) {
    UseAreaArgs args;
    args.newArea = newArea;
    args.driver = std::string(driver);
    args.file = std::string(file);
    args.alias = std::string(alias);
    args.shared = shared;
    args.readOnly = readOnly;
    return DbUseArea(args);
}

bool TryDbUseArea(const UseAreaArgs& args) {
    // The error block set here BREAKs with the error, and the Sequence catches that BREAK, so a
    // failure ends DbUseArea and ok stays FALSE. The Undo guard in openPrepared discards the area
    // while the stack unwinds.
    rt::Usual breaker(rt::makeBlock([](rt::Args a) -> rt::Usual { rt::Break(rt::arg(a, 0)); }, 1));
    rt::ErrorBlockScope scope(breaker);
    bool ok = false;
    rt::Sequence([&] { ok = DbUseArea(args); });
    return ok;
}

bool DbCreate(std::string_view file, const rt::Usual& structure, std::string_view driver, bool keepOpen, bool newArea,
              std::string_view alias, const std::vector<std::string>& additional) {
    UseAreaArgs args;
    args.file = std::string(file);
    args.alias = std::string(alias);
    args.driver = std::string(driver);
    args.structure = structure;
    args.additional = additional;
    // A created table is always opened exclusive.
    args.shared = false;
    if (!structure.isArray() || structure.array().empty()) {
        raiseCommand(rt::EG_ARG, "Structure expected", "DBCREATE", file);
        return false;
    }
    uint32_t previous = currentAreaNumber();
    // Without keepOpen the first free area is used, so the table open in the current area is left
    // alone; with keepOpen, areaForOpen may close the current area's table.
    AreaState* st = keepOpen ? areaForOpen(newArea) : areaState(firstFreeArea());
    if (!st) {
        raiseCommand(rt::EG_LIMIT, "No free work area", "DBCREATE");
        return false;
    }
    // Example: in area 3 the temporary alias is "__DBCREATE_3", so a table name that matches an
    // alias already in use does not stop the create.
    if (!keepOpen) args.alias = "__DBCREATE_" + std::to_string(st->wa.uiArea);
    if (!prepareArea(*st, args.driver, args.additional, args.file)) return false;
    if (!openPrepared(*st, args, true)) return false;
    if (keepOpen) {
        setCurrentAreaNumber(st->wa.uiArea);
    } else {
        // The created table is closed again and the earlier selection restored.
        closeArea(*st);
        setCurrentAreaNumber(previous);
    }
    return true;
}

// Answers TRUE even when no table was open.
bool DbCloseArea() {
    AreaState* st = usedArea(currentAreaNumber());
    if (st) closeArea(*st);
    return true;
}

bool DbCloseAll() {
    // Only the areas that ownedUsedAreas lists are closed, and each is checked as in use again
    // before closing.
    for (uint32_t n : ownedUsedAreas())
        if (AreaState* st = usedArea(n)) closeArea(*st);
    return true;
}

// 0 selects the first free area; a number outside 0..kMaxAreas raises EG_ARG; an alias text is
// trimmed and an unknown one raises EG_NOALIAS. Any other type leaves n at 0 and answers FALSE
// without raising.
bool DbSelectArea(const rt::Usual& v) {
    uint32_t n = 0;
    if (v.isNumeric()) {
        long long want = v.toInt64();
        if (want < 0 || want > kMaxAreas) {
            raiseCommand(rt::EG_ARG, "Work area number out of range", "DBSELECTAREA");
            return false;
        }
        n = want == 0 ? firstFreeArea() : uint32_t(want);
    } else if (v.isString() || v.isSymbol()) {
        std::string_view text = v.isSymbol() ? v.asSymbol().name() : rt::trimView(v.str());
        n = areaOfAlias(rt::Symbol(text));
        if (n == 0) {
            raiseCommand(rt::EG_NOALIAS, "Alias does not exist: " + std::string(text), "DBSELECTAREA");
            return false;
        }
    }
    if (n == 0) return false;
    setCurrentAreaNumber(n);
    return true;
}

uint32_t DbSetSelect(uint32_t area) {
    // A number outside 1..kMaxAreas changes nothing and answers the current area; otherwise it
    // answers what setCurrentAreaNumber answers.
    if (area < 1 || area > kMaxAreas) return currentAreaNumber();
    return setCurrentAreaNumber(area);
}

uint32_t Select(const rt::Usual& alias) {
    if (alias.isNil()) return currentAreaNumber();
    // A number is answered as it stands, without a range check; an unknown alias answers 0.
    if (alias.isNumeric()) return uint32_t(alias.toInt64());
    std::string_view text = alias.isSymbol() ? alias.asSymbol().name() : rt::trimView(alias.str());
    return areaOfAlias(rt::Symbol(text));
}

bool Used() { return usedArea(currentAreaNumber()) != nullptr; }

std::string Alias(uint32_t area) {
    // Area 0 means the selected area; an area with no table open gives "".
    AreaState* st = usedArea(area == 0 ? currentAreaNumber() : area);
    return st ? std::string(st->wa.symAlias.name()) : std::string();
}

}  // namespace rdd
