/*
 * Stores the numbered settings in one table created with its defaults on first use and never
 * deleted. Set reads and writes the values under a mutex; each write also copies the value's logic
 * and whole-number forms into atomics, which the bool and int accessors load without the lock. The
 * string accessors go through Set and so take the lock. SET DELETED can also be overridden per
 * thread by ThreadDeletedScope.
 */
#include "platform/runtime/settings.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/runtime/text.h"

namespace rt {
namespace {

// The values under the lock, and beside them what the typed accessors read of
// each (its logic value, its whole number), written with the value, so that the
// settings read on every record or number need no lock.
struct SettingsTable {
    std::mutex mu;
    std::array<Usual, SET_COUNT> values;
    // Relaxed atomics: each load sees some whole written value, with no ordering against other
    // settings.
    std::array<std::atomic<bool>, SET_COUNT> logic{};
    std::array<std::atomic<int>, SET_COUNT> number{};

    void mirror(size_t n) {
        const Usual& v = values[n];
        logic[n].store(v.asLogic(), std::memory_order_relaxed);
        // A non-numeric value mirrors as 0; a numeric one is cut to int.
        number[n].store(v.isNumeric() ? int(v.toInt64()) : 0, std::memory_order_relaxed);
    }
    void mirrorAll() {
        for (size_t n = 0; n < SET_COUNT; ++n) mirror(n);
    }
};

void fillDefaults(std::array<Usual, SET_COUNT>& v) {
    // Everything starts as NIL; settings not listed below, such as SET_DATECOUNTRY, stay NIL and
    // mirror a number of 0.
    for (auto& u : v) u = Usual();
    v[SET_EXACT] = Usual(false);
    v[SET_FIXED] = Usual(false);
    v[SET_DECIMALS] = Usual(2);
    v[SET_DATEFORMAT] = Usual("MM/DD/YYYY");
    v[SET_EPOCH] = Usual(1900);
    v[SET_PATH] = Usual("");
    v[SET_DEFAULT] = Usual("");
    v[SET_EXCLUSIVE] = Usual(false);
    v[SET_SOFTSEEK] = Usual(false);
    v[SET_UNIQUE] = Usual(false);
    v[SET_DELETED] = Usual(false);
    v[SET_DIGITS] = Usual(10);
    v[SET_HPLOCKING] = Usual(false);
    v[SET_ANSI] = Usual(true);
    v[SET_LOCKTRIES] = Usual(1);
    v[SET_COLLATION] = Usual(1);
    v[SET_INTL] = Usual(1);
    v[SET_CENTURY] = Usual(true);
    v[SET_TIMESEP] = Usual(":");
    v[SET_AMPM] = Usual(false);
    v[SET_AMEXT] = Usual("AM");
    v[SET_AUTOOPEN] = Usual(true);
    v[SET_PMEXT] = Usual("PM");
    v[SET_DECIMALSEP] = Usual(".");
    v[SET_THOUSANDSEP] = Usual(",");
    v[SET_DEFAULTRDD] = Usual("DBFCDX");
    v[SET_AUTOORDER] = Usual(0);
}

SettingsTable& table() {
    // Function-local static initialisation runs this once even when first calls come from several
    // threads.
    static SettingsTable* t = [] {
        auto* s = new SettingsTable;
        fillDefaults(s->values);
        s->mirrorAll();
        return s;
    }();
    return *t;
}

}  // namespace

Usual Set(int number) {
    // Numbers outside 0..SET_COUNT-1 answer NIL without raising, e.g. Set(200).
    if (number < 0 || number >= SET_COUNT) return Usual();
    SettingsTable& t = table();
    std::lock_guard lk(t.mu);
    return t.values[size_t(number)];
}

Usual Set(int number, const Usual& value) {
    if (number < 0 || number >= SET_COUNT) return Usual();
    SettingsTable& t = table();
    std::lock_guard lk(t.mu);
    Usual old = t.values[size_t(number)];
    // NIL only reads, so no setting can be set back to NIL through Set; resetSettings restores the
    // defaults.
    if (!value.isNil()) {
        t.values[size_t(number)] = value;
        t.mirror(size_t(number));
    }
    return old;
}

void resetSettings() {
    SettingsTable& t = table();
    std::lock_guard lk(t.mu);
    fillDefaults(t.values);
    t.mirrorAll();
}

namespace {
bool getLogic(int n) { return table().logic[size_t(n)].load(std::memory_order_relaxed); }
int getInt(int n) { return table().number[size_t(n)].load(std::memory_order_relaxed); }
}  // namespace

bool setExact() { return getLogic(SET_EXACT); }
namespace {
// Per thread: 0 or 1 forces SET DELETED off or on for this thread only.
thread_local int8_t t_deletedOverride = -1;  // -1: the process-wide setting
}

// Saving the previous value and restoring it in the destructor makes nested scopes unwind in
// order.
ThreadDeletedScope::ThreadDeletedScope(bool on) : previous_(t_deletedOverride) { t_deletedOverride = on ? 1 : 0; }
ThreadDeletedScope::~ThreadDeletedScope() { t_deletedOverride = previous_; }

bool setDeleted() { return t_deletedOverride >= 0 ? t_deletedOverride == 1 : getLogic(SET_DELETED); }
bool setSoftSeek() { return getLogic(SET_SOFTSEEK); }
bool setExclusive() { return getLogic(SET_EXCLUSIVE); }
bool setCentury() { return getLogic(SET_CENTURY); }
bool setFixed() { return getLogic(SET_FIXED); }
int setDecimals() { return getInt(SET_DECIMALS); }
int setDigits() { return getInt(SET_DIGITS); }
int setEpoch() { return getInt(SET_EPOCH); }
std::string setDateFormat() {
    // Upper-cased on every read, so a lower-case format stored through Set(SET_DATEFORMAT, ...)
    // still reads upper case.
    std::string f = Set(SET_DATEFORMAT).string();
    for (char& c : f) c = upperChar(c);
    return f;
}
std::string setDefaultPath() { return Set(SET_DEFAULT).string(); }
std::string setDefaultRdd() { return Set(SET_DEFAULTRDD).string(); }
bool setAutoOpen() { return getLogic(SET_AUTOOPEN); }
bool setAmPm() { return getLogic(SET_AMPM); }
std::string setTimeSep() { return Set(SET_TIMESEP).string(); }
std::string setAmExt() { return Set(SET_AMEXT).string(); }
std::string setPmExt() { return Set(SET_PMEXT).string(); }
std::string setDecimalSep() { return Set(SET_DECIMALSEP).string(); }
std::string setThousandSep() { return Set(SET_THOUSANDSEP).string(); }

}  // namespace rt
