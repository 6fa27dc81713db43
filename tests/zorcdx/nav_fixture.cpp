/*
 * Builds the NAV table through the local driver, with names, amounts, dates and memos all derived
 * from the record number, two tags and deleted records at chosen spots, and supplies the helpers
 * the navigation tests share. sameRecord reads position flags and field values from both areas
 * through the driver's dispatch slots and returns the first mismatch as text, or an empty string
 * when they agree. NavTest::SetUp writes the table before connecting. openPair sets SET DELETED
 * before opening either area, then focuses both on the same order.
 */
#include "nav_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/dates.h"

namespace zct {

// The modulus is 10^digits, so numberedKey(1234, 3) keeps 234 and gives "K234", and numberedKey(7,
// 3) gives "K007".
std::string numberedKey(uint32_t n, int digits) {
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    char key[16];
    std::snprintf(key, sizeof key, "K%0*u", digits, n % modulus);
    return key;
}

// For "5-8", strtoul on the whole string stops at the dash, so the range is 5 to 8. An unset or
// empty variable keeps 1 to `last`. A first above the last gives no seeds, and at most 100000
// seeds are ever returned.
std::vector<uint32_t> seedsFromEnv(const char* env, uint32_t last) {
    const char* s = std::getenv(env);
    uint32_t first = 1;
    if (s && *s) {
        if (const char* dash = std::strchr(s, '-')) {
            first = uint32_t(std::strtoul(s, nullptr, 10));
            last = uint32_t(std::strtoul(dash + 1, nullptr, 10));
        } else {
            last = uint32_t(std::strtoul(s, nullptr, 10));
        }
    }
    std::vector<uint32_t> seeds;
    for (uint32_t n = first; n <= last && seeds.size() < 100000; ++n) seeds.push_back(n);
    return seeds;
}

// The order condition is set before each OrdCreate, so every tag is created with its own
// direction.
void createTags(std::initializer_list<std::tuple<const char*, const char*, bool>> tags) {
    for (auto [tag, key, descending] : tags) {
        rdd::DbOrderCondInfo c;
        c.fDescending = descending;
        c.fAdditive = true;
        ASSERT_TRUE(rdd::OrdCondSet(c));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key)));
    }
}

void makeNavTable(const fs::path& file) {
    rt::Usual fields = structure({{"ID", "N", 6, 0}, {"NAME", "C", 12, 0}, {"DAY", "D", 8, 0},
                                  {"AMOUNT", "N", 10, 2}, {"NOTE", "M", 10, 0}});
    // The table is created and filled in the first free area, so the current area is not used for
    // it.
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), fields, "DBFCDX", true, false, "NAVMAKE"));
    static const char* syllables[] = {"ba", "Co", "di", "FE", "gu", "Lo", "ma", "NE", "pi", "Ru"};
    const int32_t day = rt::SToD(rt::Usual("20240101")).asDate();
    for (uint32_t n = 1; n <= kNavRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        // Both decimal digits of r pick a syllable. For n = 1, r = 7919 mod 1009 = 856, so the
        // name is "ma" + "Lo". Only 100 names exist, so the NAME tag holds many equal keys, and
        // the mixed case is what UPPER() folds.
        uint32_t r = (n * 7919u) % 1009u;
        std::string name = std::string(syllables[r % 10]) + syllables[(r / 10) % 10];
        // For n = 1 the amount is 37 / 4 - 100 = -90.75. Amounts stay between -100 and 149.75
        // except for records 600 and 601.
        double amount = double((n * 37u) % 1000u) / 4.0 - 100.0;
        if (n == 500) name = "aaaa";
        if (n == 501) name = "zzzz";
        if (n == 600) amount = 99999.99;
        if (n == 601) amount = -9999.99;
        rdd::FieldPut(1, rt::Usual(int32_t(n)));
        rdd::FieldPut(2, rt::Usual(name));
        rdd::FieldPut(3, rt::Usual::date(day + int32_t(n % 400)));
        rdd::FieldPut(4, rt::Usual::flt(amount, 10, 2));
        // Every third record gets a memo; the others get an empty one.
        rdd::FieldPut(5, rt::Usual(n % 3 == 0 ? "note " + std::to_string(n) : std::string()));
    }
    // The tags are built after all records are appended, so they cover every record.
    createTags({{"NAME", "UPPER(NAME)", false}, {"AMTDESC", "AMOUNT", true}});
    for (uint32_t n = 1; n <= kNavRecords; ++n) {
        // Deletes records 1, 2, 999, 1000, 500, 501, 600 and 601, plus the ten multiples of 97 up
        // to 970: 18 records in all.
        if (n > 2 && n < 999 && n != 500 && n != 501 && n != 600 && n != 601 && n % 97 != 0) continue;
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(n))));
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbCloseArea());
}

namespace {

enum class Flag { Eof, Bof, Found, Deleted };

bool flagOf(rdd::WorkArea* a, Flag which) {
    bool v = false;
    switch (which) {
        case Flag::Eof: rdd::dispatch<rdd::Slot::Eof>(a, &v); break;
        case Flag::Bof: rdd::dispatch<rdd::Slot::Bof>(a, &v); break;
        case Flag::Found: rdd::dispatch<rdd::Slot::Found>(a, &v); break;
        case Flag::Deleted: rdd::dispatch<rdd::Slot::Deleted>(a, &v); break;
    }
    return v;
}

int64_t recnoOf(rdd::WorkArea* a) {
    rt::Usual n;
    rdd::dispatch<rdd::Slot::Recno>(a, &n);
    return n.toInt64();
}

}  // namespace

std::string sameRecord(rdd::WorkArea* r, rdd::WorkArea* l) {
    const int64_t recno = recnoOf(l);
    const std::string where = " on " + std::to_string(recno);
    if (flagOf(r, Flag::Eof) != flagOf(l, Flag::Eof)) return "EOF differs" + where;
    // Record numbers are compared only off EOF, so two areas past the end match whatever numbers
    // they hold there.
    if (!flagOf(l, Flag::Eof) && recnoOf(r) != recno) return "record " + std::to_string(recnoOf(r)) + where;
    for (auto [name, which] : {std::pair{"BOF", Flag::Bof}, std::pair{"found", Flag::Found}, std::pair{"deleted", Flag::Deleted}})
        if (flagOf(r, which) != flagOf(l, which)) return std::string(name) + " differs" + where;
    // Fields are walked by the local area's count and reported 1-based. A value must match both as
    // valueText and as str().
    for (uint32_t f = 0; f < l->uiFieldCount; ++f) {
        rt::Usual vr, vl;
        if (rdd::dispatch<rdd::Slot::GetValue>(r, f, &vr) != rdd::SUCCESS) return "field " + std::to_string(f + 1) + " unread";
        rdd::dispatch<rdd::Slot::GetValue>(l, f, &vl);
        if (zor40::valueText(vr) != zor40::valueText(vl) || vr.str() != vl.str())
            return "field " + std::to_string(f + 1) + " " + zor40::valueText(vr) + " local " + zor40::valueText(vl) + where;
    }
    return {};
}

void NavTest::SetUp() {
    DriverTest::SetUp();
    makeNavTable(root / "nav.dbf");
    connect();
}

// SET DELETED is set before either open, so both areas start under the same setting.
void NavTest::openPair(bool deleted, uint32_t order) {
    rdd::SetDeleted(deleted);
    remote = openRemote("NAV", "R");
    ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    local = openLocal("nav.dbf", "L");
    ASSERT_NE(local, nullptr);
    focusLocal(local, order);
    focusRemote(remote, order);
}


uint32_t NavTest::positioned() {
    const zorcdx::Pipe* p = info(remote).aOrderPointers;
    // 0 while the remote area has no order pipe yet.
    return p ? p->Last : 0;
}

uint64_t NavTest::roundTrips() {
    uint64_t n = 0;
    // Sums the server's counts of these six table commands. Other commands are not included.
    for (const char* c : {"SKIPFROM", "GOTO", "GOTOP", "GOBOTTOM", "SEEK", "BLOBGET"}) n += counted(c);
    return n;
}

}  // namespace zct
