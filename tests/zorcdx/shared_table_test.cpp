// What a user of a shared remote table sees, step by step, against what the
// local driver shows over a copy of the same files: each case runs the same
// steps once on a remote area and once on a local one and writes down what the
// program can observe (results, the error raised, flags, record, controlling
// order, values, what the file holds afterwards); the two accounts must be
// equal. Writes of values of another type, F fields, writes at end of file,
// SET DELETED changed after the open, refreshes and transactions at end of file
// while another user appends, file locks after seeks, and the controlling
// order set at end of file.
#include <sstream>

#include "driver_fixture.h"
#include "local_refresh.h"
#include "nav_fixture.h"
#include "platform/runtime/dates.h"
#include "zorcdx/extensions/space_commands.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

constexpr uint32_t kShared = 12;
// SH fields, 1-based: K C(6), N N(5,0), D D, L L, C C(10), F F(8,2), M M(10).
constexpr uint32_t fK = 1, fN = 2, fD = 3, fL = 4, fC = 5, fF = 6, fM = 7;

// SH: K "K01".."K12", N = 10 n, D = 2024-01-01 + n, L every other, C "c n",
// F = 1.50 n, M "memo n"; tag K on K; records 1 and 12 deleted.
void makeSharedTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(),
                              zct::structure({{"K", "C", 6, 0}, {"N", "N", 5, 0}, {"D", "D", 8, 0}, {"L", "L", 1, 0},
                                              {"C", "C", 10, 0}, {"F", "F", 8, 2}, {"M", "M", 10, 0}}),
                              "DBFCDX", true, false, "SHMAKE"));
    const int32_t day = rt::SToD(rt::Usual("20240101")).asDate();
    for (uint32_t n = 1; n <= kShared; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        char key[8];
        std::snprintf(key, sizeof key, "K%02u", n);
        rdd::FieldPut(fK, rt::Usual(key));
        rdd::FieldPut(fN, rt::Usual(int32_t(10 * n)));
        rdd::FieldPut(fD, rt::Usual::date(day + int32_t(n)));
        rdd::FieldPut(fL, rt::Usual(n % 2 == 0));
        rdd::FieldPut(fC, rt::Usual("c " + std::to_string(n)));
        rdd::FieldPut(fF, rt::Usual::flt(1.5 * n, 8, 2));
        rdd::FieldPut(fM, rt::Usual("memo " + std::to_string(n)));
    }
    zct::createTags({{"K", "K", false}});
    for (uint32_t n : {1u, kShared}) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(n))));
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbCloseArea());
}

class SharedTable : public DriverTest {
protected:
    // One side of a case: the area its steps run on (selected) and the file it shows.
    struct Side {
        bool remote;
        std::string file;  // "sh.dbf" (served) or "shl.dbf" (the copy)
    };
    struct Case {
        const char* what;
        bool deletedAtOpen;
        std::function<void(SharedTable&, const Side&, std::ostringstream&)> steps;
    };

    void SetUp() override {
        DriverTest::SetUp();
        makeSharedTable(root / "sh.dbf");
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            zct::fs::copy_file(root / (std::string("sh") + ext), root / (std::string("shl") + ext));
        connect();
    }

public:
    static std::string where() { return zct::where(); }
    static std::string value(uint32_t field) { return zor40::valueText(rdd::FieldGet(field)); }
    // The records the selected area holds locked, as its lock list has them.
    static std::string locks() {
        const rdd::WorkArea* a = rdd::areaRecord(rdd::currentAreaNumber());
        std::string s = "{";
        for (uint32_t i = 0; a && a->lplRlock && i < a->ulRlockCount; ++i) s += " " + std::to_string(a->lplRlock[i]);
        return s + " }";
    }
    // The error the last step raised ("" none), then forgotten.
    std::string raised() {
        size_t now = raisedCount();
        if (now == seen_) return "";
        seen_ = now;
        return " raised " + std::to_string(lastRaisedGenCode()) + "/" + std::to_string(lastRaisedSubCode()) + " ";
    }
    static std::string flag(bool b) { return b ? "T" : "F"; }
    // Record n's field as the side's file holds it, read through a fresh local area.
    std::string onDisk(const Side& side, uint32_t n, uint32_t field) {
        struct Reselect {
            uint32_t area = rdd::DbGetSelect();
            ~Reselect() { rdd::DbSetSelect(area); }
        } reselect;
        rdd::WorkArea* l = openLocal(side.file, "DISK");
        if (!l) return "?";
        rdd::DbGoto(rt::Usual(int32_t(n)));
        std::string v = value(field);
        closeArea(l);
        return v;
    }
    // A user's refresh: ZorDbCacheRefresh() on the remote area; the local area
    // reads its record, the table's size and its bags again (local_refresh.h).
    static void refresh(const Side& side) {
        if (side.remote)
            ZorDbCacheRefresh();
        else
            zct::localRefresh();
    }
    // Another user appends a record with key `key` to the side's file, through
    // the side's driver (the engine serves the remote side's users).
    void otherAppends(const Side& side, const char* key) {
        struct Reselect {
            uint32_t area = rdd::DbGetSelect();
            ~Reselect() { rdd::DbSetSelect(area); }
        } reselect;
        rdd::WorkArea* l = side.remote ? openRemote("SH", "OTHER") : openLocal(side.file, "OTHER");
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(fK, rt::Usual(key));
        ASSERT_TRUE(rdd::DbCommit());
        closeArea(l);
    }

    // Another user of the side's file (through the side's driver) locks the
    // file, or record n, and keeps the lock until otherLeaves.
    rdd::WorkArea* otherLocks(const Side& side, uint32_t n = 0) {
        struct Reselect {
            uint32_t area = rdd::DbGetSelect();
            ~Reselect() { rdd::DbSetSelect(area); }
        } reselect;
        rdd::WorkArea* o = side.remote ? openRemote("SH", "OTHER") : openLocal(side.file, "OTHER");
        if (o) {
            EXPECT_TRUE(n ? rdd::DbRLock(rt::Usual(int32_t(n))) : rdd::FLock());
        }
        return o;
    }
    void otherLeaves(rdd::WorkArea* o) {
        if (o) closeArea(o);
    }

protected:
    std::string run(const Case& c, bool remote) {
        rdd::SetDeleted(c.deletedAtOpen);
        Side side{remote, remote ? "sh.dbf" : "shl.dbf"};
        rdd::WorkArea* a = remote ? openRemote("SH", "R") : openLocal(side.file, "L");
        if (!a) return "not opened: " + lastRaisedDescription();
        seen_ = raisedCount();
        std::ostringstream seen;
        c.steps(*this, side, seen);
        seen << raised();
        closeArea(a);
        rdd::SetDeleted(false);
        return seen.str();
    }

    int lastRaisedSubCode();
    size_t seen_ = 0;
};

int SharedTable::lastRaisedSubCode() {
    rt::Usual e = lastRaised();
    return e.isObject() ? int(rt::errGet(e.objectRef(), "SUBCODE").toInt64()) : 0;
}

using Sh = SharedTable;

TEST_F(SharedTable, EveryCaseEqualsTheLocalDriver) {
    const auto typeCase = [](uint32_t field, rt::Usual v) {
        return [field, v](Sh& t, const Side& side, std::ostringstream& seen) {
            rdd::DbGoto(rt::Usual(5));
            seen << flag(rdd::RLock()) << " before " << Sh::value(field);
            rt::Usual r = rdd::FieldPut(field, v);
            seen << t.raised() << " put " << zor40::valueText(r) << " now " << Sh::value(field);
            seen << " commit " << flag(rdd::DbCommit()) << t.raised();
            seen << " unlock " << flag(rdd::DbUnlock()) << " then " << Sh::value(field) << " disk " << t.onDisk(side, 5, field);
        };
    };
    const Case cases[] = {
        // A value of another type: the data type error, and the field keeps its value.
        {"text into N(5,0)", false, typeCase(fN, rt::Usual("12"))},
        {"NIL into N(5,0)", false, typeCase(fN, rt::Usual())},
        {"NIL into D", false, typeCase(fD, rt::Usual())},
        {"text into D", false, typeCase(fD, rt::Usual("20240101"))},
        {"NIL into L", false, typeCase(fL, rt::Usual())},
        {"number into L", false, typeCase(fL, rt::Usual(1))},
        {"number into C", false, typeCase(fC, rt::Usual(7))},
        {"NIL into C", false, typeCase(fC, rt::Usual())},
        {"number into M", false, typeCase(fM, rt::Usual(7))},
        {"date into N", false, typeCase(fN, rt::Usual::date(10))},
        {"a number into N(5,0) that does not fit", false, typeCase(fN, rt::Usual(123456))},
        // F fields read and write as numbers with their decimals.
        {"F read and written", false, typeCase(fF, rt::Usual::flt(2.25, 8, 2))},
        {"text into F", false, typeCase(fF, rt::Usual("2.25"))},
        // A write at end of file is nothing written; the locks still go.
        {"write at end of file under a file lock", false,
         [](Sh& t, const Side& side, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             seen << "flock " << flag(rdd::FLock()) << " seek " << flag(rdd::DbSeek(rt::Usual("ZZ"))) << Sh::where();
             rdd::FieldPut(fC, rt::Usual("lost"));
             seen << t.raised() << " commit " << flag(rdd::DbCommit()) << t.raised();
             seen << " unlock " << flag(rdd::DbUnlock()) << t.raised();
             rdd::DbGoTop();
             seen << Sh::where() << Sh::value(fC);
             seen << " count " << std::to_string(rdd::LastRec()) << " disk " << t.onDisk(side, kShared, fC);
         }},
        {"delete and recall at end of file", false,
         [](Sh& t, const Side&, std::ostringstream& seen) {
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             seen << Sh::where() << "flock " << flag(rdd::FLock()) << " delete " << flag(rdd::DbDelete()) << t.raised();
             seen << " recall " << flag(rdd::DbRecall()) << t.raised() << " unlock " << flag(rdd::DbUnlock());
             rdd::DbGoBottom();
             seen << Sh::where();
         }},
        // SET DELETED changed after the open, both ways, with the caches filled.
        {"SET DELETED on after the open", false,
         [](Sh&, const Side&, std::ostringstream& seen) {
             for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) seen << std::to_string(rdd::RecNo()) << " ";
             rdd::DbGoBottom();
             rdd::SetDeleted(true);
             ZorSyncEnvSettings();
             rdd::DbGoTop();
             seen << Sh::where();
             rdd::DbGoBottom();
             seen << Sh::where();
             for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) seen << std::to_string(rdd::RecNo()) << " ";
             for (rdd::DbGoBottom(); !rdd::Bof(); rdd::DbSkip(-1)) seen << std::to_string(rdd::RecNo()) << " ";
         }},
        {"SET DELETED off after the open", true,
         [](Sh&, const Side&, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) seen << std::to_string(rdd::RecNo()) << " ";
             rdd::SetDeleted(false);
             ZorSyncEnvSettings();
             rdd::DbGoTop();
             seen << Sh::where();
             rdd::DbGoBottom();
             seen << Sh::where();
             rdd::DbGoTop();
             rdd::DbSkip(1);
             seen << Sh::where();
             for (rdd::DbGoBottom(); !rdd::Bof(); rdd::DbSkip(-1)) seen << std::to_string(rdd::RecNo()) << " ";
         }},
        // At end of file while another user appends: a refresh or a transaction
        // leaves the area at end of file.
        {"refresh at end of file", false,
         [](Sh& t, const Side& side, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             t.otherAppends(side, "K13");
             Sh::refresh(side);
             seen << Sh::where();
             // The order's end is where the other's record now is.
             rdd::DbSkip(-1);
             seen << Sh::where();
         }},
        {"transactions at end of file", false,
         [](Sh& t, const Side& side, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             t.otherAppends(side, "K14");
             StBegin();
             seen << Sh::where();
             StRollBack();
             seen << Sh::where();
             t.otherAppends(side, "K15");
             StBegin();
             seen << Sh::where();
             StCommit();
             seen << Sh::where();
         }},
        // A file lock keeps Found and BOF.
        {"file lock after a seek and at the top", false,
         [](Sh&, const Side&, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             seen << "seek " << flag(rdd::DbSeek(rt::Usual("K05"))) << Sh::where();
             seen << "flock " << flag(rdd::FLock()) << Sh::where();
             seen << "rlock " << flag(rdd::RLock()) << Sh::where();
             rdd::DbUnlock();
             rdd::DbGoTop();
             rdd::DbSkip(-1);
             seen << Sh::where();
             seen << "flock " << flag(rdd::FLock()) << Sh::where();
             rdd::DbUnlock();
             seen << Sh::where();
         }},
        // An append, then a refresh: the order stays the controlling one.
        {"refresh after an append", false,
         [](Sh&, const Side& side, std::ostringstream& seen) {
             rdd::OrdSetFocus(rt::Usual("K"));
             rdd::DbGoTop();
             rdd::DbSkip(1);
             seen << "append " << flag(rdd::DbAppend());
             rdd::FieldPut(fK, rt::Usual("K00"));
             seen << " commit " << flag(rdd::DbCommit()) << " unlock " << flag(rdd::DbUnlock()) << Sh::where();
             rdd::DbSkip(-1);
             seen << Sh::where();
             Sh::refresh(side);
             seen << Sh::where();
         }},
        // Without a controlling order a seek is refused where the area stands.
        {"seek in natural order", false,
         [](Sh& t, const Side&, std::ostringstream& seen) {
             rdd::DbGoto(rt::Usual(5));
             seen << "seek " << flag(rdd::DbSeek(rt::Usual("K03"))) << t.raised() << Sh::where() << Sh::value(fK);
             seen << "soft " << flag(rdd::DbSeek(rt::Usual("K"), rt::Usual(true))) << t.raised() << Sh::where();
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             seen << "at eof " << flag(rdd::DbSeek(rt::Usual("K03"))) << t.raised() << Sh::where();
         }},
        // At end of file a record lock is the lock of the record past the
        // last: another's lock of it or of the file refuses it, and an
        // exclusive one lets the area's other locks go all the same.
        {"record locks at end of file while another holds the file or that record", false,
         [](Sh& t, const Side& side, std::ostringstream& seen) {
             seen << "rlock 3 " << flag(rdd::DbRLock(rt::Usual(3))) << " rlock 4 " << flag(rdd::DbRLock(rt::Usual(4)));
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             const uint32_t past = rdd::RecNo();
             rdd::WorkArea* other = t.otherLocks(side, past);
             seen << Sh::where() << "rlock " << flag(rdd::RLock()) << t.raised() << " locks " << Sh::locks();
             seen << " rlock past " << flag(rdd::DbRLock(rt::Usual(int32_t(past)))) << " locks " << Sh::locks();
             rdd::FieldPut(fC, rt::Usual("lost"));
             seen << t.raised() << " commit " << flag(rdd::DbCommit()) << t.raised() << Sh::where();
             t.otherLeaves(other);
             other = t.otherLocks(side);
             seen << "rlock " << flag(rdd::RLock()) << " locks " << Sh::locks();
             t.otherLeaves(other);
             seen << " rlock " << flag(rdd::RLock()) << " locks " << Sh::locks();
             seen << " unlock " << flag(rdd::DbUnlock()) << Sh::where() << "disk " << t.onDisk(side, kShared, fC);
         }},
        // At end of file after another's append the record number past the
        // old end is that record now: skips still go from the end of file.
        {"skips from end of file after another's append", false,
         [](Sh& t, const Side& side, std::ostringstream& seen) {
             for (const char* order : {"", "K"}) {
                 rdd::OrdSetFocus(rt::Usual(order));
                 for (const char* key : {"K00", "K99"}) {
                     for (int32_t count : {1, -1, -3}) {
                         rdd::DbGoBottom();
                         rdd::DbSkip(1);
                         t.otherAppends(side, key);
                         Sh::refresh(side);
                         seen << "[" << order << "] " << key << " skip " << count << " " << flag(rdd::DbSkip(count))
                              << Sh::where() << Sh::value(fK);
                     }
                 }
             }
         }},
        // The controlling order set at end of file is the order at once.
        {"order set at end of file", false,
         [](Sh&, const Side&, std::ostringstream& seen) {
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             rt::Usual old = rdd::OrdSetFocus(rt::Usual("K"));
             seen << zor40::valueText(old) << Sh::where();
             rdd::DbSkip(-1);
             seen << Sh::where();
             rdd::DbGoBottom();
             rdd::DbSkip(1);
             rdd::OrdSetFocus(rt::Usual(0));
             seen << Sh::where();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string local = run(c, false);
        std::string remote = run(c, true);
        EXPECT_EQ(remote, local);
    }
}

}  // namespace
