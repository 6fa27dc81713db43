// Field values and record writes on the types and customer tables: every field
// type written remotely and read back through the local driver, the writes a
// field refuses, going hot without a lock, deferred memo reading and a memo
// edit in that mode, field values to and from files, and the local append
// (forced on: the server appends at once otherwise). A commit changes on disk
// exactly what the local driver's write of the same fields changes, and an
// append keeps the file lock and clears the found flag.
#include <fstream>

#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/ops.h"
#include "platform/rdd/core/info_codes.h"
#include "tests/zorcdx/driver_fixture.h"
#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/records/local_locks.h"
#include "zorcdx/records/writes.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// The types table's fields by 0-based index.
constexpr uint32_t kChr = 0, kChr1 = 1, kStamp = 3, kNum = 4, kNumDec = 5, kTiny = 6, kBig = 7, kDat = 8, kLog = 9,
                   kMemo = 10;
// kTypesRecords is the types table's record count, so an append lands on record 15. kCustomerNote
// is the 0-based index of the customer memo field; BLOBGET and commit changes name it as
// kCustomerNote + 1.
constexpr uint32_t kTypesRecords = 14, kCustomerNote = 7;

// A string matches only another string with the same bytes, so a string never equals a number or
// date. All other values go through rt::exactEquals.
bool sameValue(const rt::Usual& x, const rt::Usual& y) {
    if (x.isString() || y.isString()) return x.isString() && y.isString() && x.str() == y.str();
    return rt::exactEquals(x, y);
}

// Date from "YYYYMMDD" text through SToD.
rt::Usual date(const char* yyyymmdd) { return rt::SToD(rt::Usual(yyyymmdd)); }

class Writes : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
    }
    void TearDown() override {
        // deferBlobGet lives on the driver, not the area, so it is turned off here even when a
        // test stops before turning it off itself.
        driver().deferBlobGet = false;
        DriverTest::TearDown();
    }
    // get, put, go and cold call the area's driver slots directly, whatever area is selected. get
    // expects success, while put returns the slot result for the caller to check.
    static rt::Usual get(rdd::WorkArea* a, uint32_t field) {
        rt::Usual v;
        EXPECT_EQ(rdd::dispatch<rdd::Slot::GetValue>(a, field, &v), rdd::SUCCESS);
        return v;
    }
    static int put(rdd::WorkArea* a, uint32_t field, const rt::Usual& v) {
        return rdd::dispatch<rdd::Slot::PutValue>(a, field, v);
    }
    static void go(rdd::WorkArea* a, uint32_t n) { ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(a, n), rdd::SUCCESS); }
    static void cold(rdd::WorkArea* a) { ASSERT_EQ(rdd::dispatch<rdd::Slot::GoCold>(a), rdd::SUCCESS); }
    // Field `field` of local record `n` of `file`, opened and closed again.
    rt::Usual localValue(const std::string& file, uint32_t n, uint32_t field) {
        // Opens under alias "L", so it can't be called while a test holds another area named L
        // open.
        rdd::WorkArea* l = openLocal(file, "L");
        EXPECT_NE(l, nullptr);
        if (!l) return {};
        go(l, n);
        rt::Usual v = get(l, field);
        closeArea(l);
        return v;
    }
    rt::Array lastCommit() {
        // The command array of the newest recorded COMMIT, or an empty array if none was recorded.
        // Its element 4 is the list of [1-based field, value] changes.
        auto r = recorded("COMMIT");
        return r.empty() ? rt::Array() : r.back().command;
    }
    // The bytes of record n in the table file on disk.
    std::string rawRecord(const std::string& file, uint32_t n) {
        // A DBF header holds its own length at bytes 8–9 and the record length at bytes 10–11, low
        // byte first. Record n starts at header + (n−1)·size: with header 610 and size 100, record
        // 3 starts at 810. The result is empty when the file is under 12 bytes or the record runs
        // past the end.
        std::string bytes = zct::readFile(root / file);
        if (bytes.size() < 12) return {};
        const uint32_t header = uint8_t(bytes[8]) | uint32_t(uint8_t(bytes[9])) << 8;
        const uint32_t size = uint8_t(bytes[10]) | uint32_t(uint8_t(bytes[11])) << 8;
        const uint64_t at = header + uint64_t(n - 1) * size;
        return at + size <= bytes.size() ? bytes.substr(at, size) : std::string();
    }
    // A copy of a table with its memo and index files under another name.
    void copyTable(const std::string& from, const std::string& to) {
        // Copies each of the three files that exists. copy_file with default options fails when
        // the target exists, so each target name must still be free.
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            if (zct::fs::exists(root / (from + ext))) zct::fs::copy_file(root / (from + ext), root / (to + ext));
    }
};

TEST_F(Writes, EveryFieldTypeReadsBackThroughTheLocalDriver) {
    struct Case {
        uint32_t record, field;
        rt::Usual value, expected;
    };
    // Built with an explicit length of 8 so the leading NUL and the other non-text bytes stay in
    // the string.
    const std::string stamp("\x00\x1A\xFF\x01" "AB\x7F ", 8);
    const Case cases[] = {
        {1, kChr, rt::Usual("abc"), rt::Usual("abc" + std::string(17, ' '))},
        {2, kChr, rt::Usual("abcdefghijklmnopqrstuvwxy"), rt::Usual("abcdefghijklmnopqrst")},
        {3, kChr1, rt::Usual("Z"), rt::Usual("Z")},
        {4, kStamp, rt::Usual(stamp), rt::Usual(stamp)},
        {5, kNum, rt::Usual(int32_t(1234567890)), rt::Usual(int32_t(1234567890))},
        {6, kNum, rt::Usual(-7), rt::Usual(-7)},
        {7, kNumDec, rt::Usual::flt(-12.345, 10, 3), rt::Usual::flt(-12.345, 10, 3)},
        {8, kNumDec, rt::Usual(0), rt::Usual(0)},
        {9, kBig, rt::Usual::flt(-12345678.1234, 20, 4), rt::Usual::flt(-12345678.1234, 20, 4)},
        {10, kDat, date("20240229"), date("20240229")},
        {11, kDat, rt::Usual::date(0), rt::Usual::date(0)},
        {12, kLog, rt::Usual(true), rt::Usual(true)},
        {13, kLog, rt::Usual(false), rt::Usual(false)},
        {14, kMemo, rt::Usual(std::string("memo\x00\xFF text", 11)), rt::Usual(std::string("memo\x00\xFF text", 11))},
        {1, kMemo, rt::Usual(""), rt::Usual("")},
        {2, kTiny, rt::Usual(7), rt::Usual(7)},
    };
    rdd::WorkArea* r = openRemote("TYPES", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    uint64_t commits = counted("COMMIT");
    // All of a record's cases are put before moving on. The GoTo to the next record commits the
    // hot one and cold(r) commits record 14, so records 1 and 2, with two cases each, still cost
    // one commit each: 14 in all.
    for (uint32_t n = 1; n <= kTypesRecords; ++n) {
        go(r, n);
        for (const Case& c : cases) {
            if (c.record != n) continue;
            ASSERT_EQ(put(r, c.field, c.value), rdd::SUCCESS) << n << ":" << c.field;
            // While hot, the read already shows the field's stored form, e.g. "abc" padded to 20
            // and the 25-letter string cut to 20.
            EXPECT_TRUE(sameValue(get(r, c.field), c.expected)) << "while hot " << n << ":" << c.field;
        }
    }
    cold(r);
    EXPECT_EQ(counted("COMMIT"), commits + kTypesRecords) << "one commit per record";
    for (const Case& c : cases) {
        go(r, c.record);
        EXPECT_TRUE(sameValue(get(r, c.field), c.expected))
            << "remote " << c.record << ":" << c.field << " " << zor40::valueText(get(r, c.field));
    }
    closeArea(r);
    // The remote area is closed first, so the local driver reads what the commits put on disk.
    rdd::WorkArea* l = openLocal("types.dbf", "L");
    ASSERT_NE(l, nullptr);
    for (const Case& c : cases) {
        go(l, c.record);
        EXPECT_TRUE(sameValue(get(l, c.field), c.expected))
            << "local " << c.record << ":" << c.field << " " << zor40::valueText(get(l, c.field));
    }
}

TEST_F(Writes, AValueTheFieldCannotHoldIsRefusedAndTheFieldKeptAsItWas) {
    struct Case {
        uint32_t field;
        rt::Usual value;
        int genCode;
    };
    const Case cases[] = {
        // A value of another kind, NIL included, as the local driver refuses it.
        {kNumDec, rt::Usual("12.5"), rt::EG_DATATYPE},
        {kNumDec, rt::Usual(true), rt::EG_DATATYPE},
        {kNumDec, rt::Usual(), rt::EG_DATATYPE},
        {kNum, rt::Usual("x"), rt::EG_DATATYPE},
        {kChr1, rt::Usual(5), rt::EG_DATATYPE},
        {kChr, rt::Usual(), rt::EG_DATATYPE},
        {kDat, rt::Usual(), rt::EG_DATATYPE},
        {kDat, rt::Usual("20240101"), rt::EG_DATATYPE},
        {kLog, rt::Usual(), rt::EG_DATATYPE},
        {kLog, rt::Usual(1), rt::EG_DATATYPE},
        {kMemo, rt::Usual(), rt::EG_DATATYPE},
        {kMemo, rt::Usual(7), rt::EG_DATATYPE},
        {kNumDec, rt::Usual(1000000000), rt::EG_DATAWIDTH},
        {kNum, rt::Usual::flt(12345678901.0, 11, 0), rt::EG_DATAWIDTH},
        {kTiny, rt::Usual(10), rt::EG_DATAWIDTH},
        {kTiny, rt::Usual(-1), rt::EG_DATAWIDTH},
        {kBig, rt::Usual::flt(std::numeric_limits<double>::infinity(), 20, 4), rt::EG_DATAWIDTH},
    };
    rdd::WorkArea* r = openRemote("TYPES", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    go(r, 5);
    // Record 5's kTiny before any refused write. After cold and close, the local read of it must
    // still match, showing that nothing refused reached the file.
    const rt::Usual tiny = get(r, kTiny);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + zor40::valueText(c.value));
        // Each refusal must raise the listed gencode and leave the field reading exactly what it
        // held before.
        const rt::Usual before = get(r, c.field);
        EXPECT_EQ(put(r, c.field, c.value), rdd::FAILURE);
        EXPECT_EQ(lastRaisedGenCode(), c.genCode);
        EXPECT_TRUE(sameValue(get(r, c.field), before));
    }
    cold(r);
    closeArea(r);
    EXPECT_TRUE(sameValue(localValue("types.dbf", 5, kTiny), tiny));
}

TEST_F(Writes, GoingHotOnASharedTableNeedsALock) {
    rdd::WorkArea* r = openRemote("CUSTOMER", "R");
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    go(r, 5);
    // On this shared open, a put without a lock fails with EG_UNLOCKED and the area stays cold.
    EXPECT_EQ(put(r, 1, rt::Usual("X")), rdd::FAILURE);
    EXPECT_EQ(lastRaisedGenCode(), rt::EG_UNLOCKED);
    EXPECT_EQ(lastRaisedDescription(), "Record is not locked.");
    EXPECT_FALSE(r->fHot);
    // The record in the area's lock list: the change may begin.
    LocalRecLock(r, true, 5);
    EXPECT_EQ(rdd::dispatch<rdd::Slot::GoHot>(r), rdd::SUCCESS);
    // The area went hot with no field changed, so the flag is cleared by hand before the next
    // check.
    r->fHot = false;
    LocalRecLock(r, false, 5);
    // Set by hand, with no lock asked for, to show a file lock also lets the change begin. It is
    // cleared again before the area is closed.
    r->fFLocked = true;
    EXPECT_EQ(rdd::dispatch<rdd::Slot::GoHot>(r), rdd::SUCCESS);
    r->fHot = false;
    r->fFLocked = false;
}

TEST_F(Writes, DeferredMemosComeOneReadAtATimeAndAnEditSendsTheNewValue) {
    driver().deferBlobGet = true;
    rdd::WorkArea* r = openRemote("CUSTOMER", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    go(r, 10);
    // Each read in deferred mode is its own BLOBGET, so reading the note twice adds exactly two.
    uint64_t gets = counted("BLOBGET");
    const rt::Usual note = get(r, kCustomerNote);
    EXPECT_EQ(note.str().size(), 55u);
    EXPECT_TRUE(sameValue(get(r, kCustomerNote), note));
    EXPECT_EQ(counted("BLOBGET"), gets + 2);
    auto sent = recorded("BLOBGET").back().command;
    // BLOBGET carries the record number and the 1-based field number: 10 and 8 here.
    EXPECT_EQ(sent.at(1).toInt64(), 10);
    EXPECT_EQ(sent.at(2).toInt64(), int64_t(kCustomerNote) + 1);

    ASSERT_EQ(put(r, kCustomerNote, rt::Usual("edited memo")), rdd::SUCCESS);
    ASSERT_EQ(put(r, 2, rt::Usual("NEW NAME")), rdd::SUCCESS);
    cold(r);
    rt::Array commit = lastCommit();
    // The commit command has six elements. Element 4 holds the changes, each a [1-based field,
    // value] pair.
    ASSERT_EQ(commit.size(), 6u);
    EXPECT_TRUE(commit.at(5).asLogic()) << "the switch goes with the commit";
    rt::Array changes = commit.at(4).array();
    bool noteSent = false;
    for (size_t i = 0; i < changes.size(); ++i) {
        rt::Array pair = changes.at(i).array();
        if (pair.at(0).toInt64() == int64_t(kCustomerNote) + 1) {
            noteSent = true;
            EXPECT_EQ(pair.at(1).str(), "edited memo");
        }
    }
    EXPECT_TRUE(noteSent);
    EXPECT_EQ(get(r, kCustomerNote).str(), "edited memo");
    closeArea(r);
    EXPECT_EQ(localValue("customer.dbf", 10, kCustomerNote).str(), "edited memo");
    // The name field is 30 wide: "NEW NAME" is 8 characters, followed by 22 blanks.
    EXPECT_EQ(localValue("customer.dbf", 10, 2).str(), "NEW NAME" + std::string(22, ' '));
    // The new memo is shorter than record 10's old 55-byte note. Record 17's 56-byte memo must
    // still read back whole.
    EXPECT_EQ(localValue("customer.dbf", 17, kCustomerNote).str().size(), 56u) << "the next memo untouched";
}

TEST_F(Writes, FieldValuesToAndFromFiles) {
    rdd::WorkArea* r = openRemote("TYPES", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    const std::string out = (work->path() / "memo7.bin").string();
    go(r, 7);
    // The slot writes record 7's whole memo to the file: all 256 bytes, equal to the value read
    // through GetValue.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GetValueFile>(r, kMemo, out), rdd::SUCCESS);
    const std::string all = zct::readFile(out);
    EXPECT_EQ(all.size(), 256u);
    EXPECT_EQ(all, std::string(get(r, kMemo).str()));

    go(r, 8);
    // Record 8's memo is loaded from the file just written, and kChr from a text file, which is
    // padded to 20 like any put.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::PutValueFile>(r, kMemo, out), rdd::SUCCESS);
    const std::string text = (work->path() / "name.txt").string();
    std::ofstream(text, std::ios::binary) << "from a file";
    ASSERT_EQ(rdd::dispatch<rdd::Slot::PutValueFile>(r, kChr, text), rdd::SUCCESS);
    const rt::Usual before = get(r, kChr1);
    // A missing source file fails and leaves kChr1 as it was. A target in a directory that does
    // not exist also fails.
    EXPECT_EQ(rdd::dispatch<rdd::Slot::PutValueFile>(r, kChr1, (work->path() / "missing").string()), rdd::FAILURE);
    EXPECT_TRUE(sameValue(get(r, kChr1), before));
    EXPECT_EQ(rdd::dispatch<rdd::Slot::GetValueFile>(r, kMemo, (work->path() / "no/such/dir/f").string()),
              rdd::FAILURE);
    // cold commits record 8's two accepted changes, which the local reads below then find on disk.
    cold(r);
    closeArea(r);
    EXPECT_EQ(localValue("types.dbf", 8, kMemo).str(), all);
    EXPECT_EQ(localValue("types.dbf", 8, kChr).str(), "from a file" + std::string(9, ' '));
}

// Writing fields of a record through the remote driver and, on a copy of the
// table, through the local driver: the two records are the same bytes on disk.
// Writing a field back with its own value changes no byte, not even of a
// number too precise for a double (record 5) or of a record of blanks (record 1).
TEST_F(Writes, ACommitChangesOnDiskWhatTheLocalDriversWriteChanges) {
    struct Case {
        uint32_t record;
        std::vector<uint32_t> fields;  // written back with their own values...
        std::vector<std::pair<uint32_t, rt::Usual>> values;  // ...and these
    };
    const Case cases[] = {
        {5, {kChr}, {}},
        {1, {kChr}, {}},
        {1, {kLog, kNum}, {}},
        {2, {kDat}, {{kChr1, rt::Usual("z")}}},
        {9, {kBig}, {}},
        {5, {}, {{kNum, rt::Usual(7)}}},
        {7, {kMemo}, {{kChr, rt::Usual("memo kept")}}},
        {11, {}, {{kMemo, rt::Usual("short")}}},
    };
    // The local driver writes to the copy, so both drivers start from the same bytes.
    copyTable("types", "typesl");
    rdd::WorkArea* r = openRemote("TYPES", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    rdd::WorkArea* l = openLocal("typesl.dbf", "L", false);
    ASSERT_NE(l, nullptr);
    for (const Case& c : cases) {
        // Each case runs the same steps on both areas, and cold commits it before the next case.
        for (rdd::WorkArea* a : {r, l}) {
            go(a, c.record);
            // Written back with the value just read, so any byte the commit changes shows a
            // difference in how the value was stored.
            for (uint32_t f : c.fields) ASSERT_EQ(put(a, f, get(a, f)), rdd::SUCCESS) << c.record << ":" << f;
            for (const auto& [f, v] : c.values) ASSERT_EQ(put(a, f, v), rdd::SUCCESS) << c.record << ":" << f;
            cold(a);
        }
    }
    closeArea(r);
    closeArea(l);
    for (const Case& c : cases) {
        const std::string written = rawRecord("types.dbf", c.record);
        ASSERT_FALSE(written.empty());
        // Both copies must be byte-for-byte the same, deleted flag and memo block numbers
        // included.
        EXPECT_EQ(written, rawRecord("typesl.dbf", c.record)) << "record " << c.record;
    }
    // The changes carried the written fields only.
    rt::Array commit = lastCommit();
    // The last case, record 11 with a new memo, sent one change: field kMemo + 1 = 11.
    ASSERT_EQ(commit.at(4).array().size(), 1u) << zor40::valueText(commit.at(4));
    EXPECT_EQ(commit.at(4).array().at(0).array().at(0).toInt64(), kMemo + 1);
    rdd::WorkArea* check = openLocal("types.dbf", "C");
    ASSERT_NE(check, nullptr);
    go(check, 11);
    EXPECT_EQ(get(check, kMemo).str(), "short");
    go(check, 7);
    // Record 7's memo, written back with its own value, still holds its 256 bytes.
    EXPECT_EQ(get(check, kMemo).str().size(), 256u);
}

// Deferred memo reading: the memo block is the record's own, so a change of
// another field never carries a memo of the record the area stood on before.
TEST_F(Writes, ADeferredMemoNeverTravelsToAnotherRecord) {
    // The raw bytes and memo of record 2000, read locally before the remote area touches them.
    const std::string before = rawRecord("customer.dbf", 2000);
    const rt::Usual note2000 = localValue("customer.dbf", 2000, kCustomerNote);
    rdd::WorkArea* r = openRemote("CUSTOMER", "R", false);
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    go(r, 10);
    // With deferral still off, this read loads record 10's memo into the area; deferral is
    // switched on only afterwards.
    EXPECT_EQ(get(r, kCustomerNote).str().size(), 55u);
    driver().deferBlobGet = true;
    for (uint32_t target : {2000u, 2001u}) {
        // For each target the name is edited and committed, then the area goes back to record 10,
        // so each target is entered straight from the record whose memo was loaded.
        go(r, target);
        ASSERT_EQ(put(r, 2, rt::Usual("DEFERRED " + std::to_string(target))), rdd::SUCCESS);
        cold(r);
        rt::Array changes = lastCommit().at(4).array();
        ASSERT_EQ(changes.size(), 1u) << zor40::valueText(rt::Usual(changes));
        // Only the name field, 1-based 3, was sent: no memo from record 10 went with it.
        EXPECT_EQ(changes.at(0).array().at(0).toInt64(), 3);
        go(r, 10);
    }
    driver().deferBlobGet = false;
    closeArea(r);
    const std::string after = rawRecord("customer.dbf", 2000);
    ASSERT_EQ(after.size(), before.size());
    rdd::WorkArea* l = openLocal("customer.dbf", "L");
    ASSERT_NE(l, nullptr);
    // Offset and width of the name field come from the local area, so only those bytes of record
    // 2000 may differ.
    const uint32_t name = l->lpuiOffsets[2], width = l->lpFields[2].uiLen;
    EXPECT_EQ(after.substr(0, name), before.substr(0, name));
    EXPECT_EQ(after.substr(name + width), before.substr(name + width)) << "the memo block number stays";
    // 13 is the length of "DEFERRED 2000"; the rest of the field is blanks.
    EXPECT_EQ(after.substr(name, width), "DEFERRED 2000" + std::string(width - 13, ' '));
    go(l, 2000);
    EXPECT_EQ(get(l, kCustomerNote).str(), note2000.str());
}

TEST_F(Writes, AnAppendKeepsTheFileLockAndClearsFound) {
    copyTable("customer", "custl");
    rdd::WorkArea* r = openRemote("CUSTOMER", "R");
    ASSERT_NE(r, nullptr) << lastRaisedDescription();
    rdd::WorkArea* l = openLocal("custl.dbf", "L");
    ASSERT_NE(l, nullptr);
    // The same steps run on the remote area and on a locally opened copy, so the files can be
    // compared at the end.
    for (rdd::WorkArea* a : {r, l}) {
        SCOPED_TRACE(a == r ? "remote" : "local");
        rdd::AreaSelection selection(a->uiArea);
        rdd::OrdSetFocus(rt::Usual(1));
        ASSERT_TRUE(rdd::DbSeek(rt::Usual(0)));  // record 17
        EXPECT_TRUE(rdd::Found());
        ASSERT_TRUE(rdd::FLock());
        ASSERT_TRUE(rdd::DbAppend());
        // The append clears Found, and the commit that follows leaves it cleared.
        EXPECT_FALSE(rdd::Found());
        rdd::FieldPut(2, rt::Usual("APPENDED"));
        ASSERT_TRUE(rdd::DbCommit());
        EXPECT_FALSE(rdd::Found());
        // The file lock taken before the append is still held after its commit, so the next write
        // needs no record lock.
        EXPECT_TRUE(rdd::DbInfo(rdd::DBI_ISFLOCK).asLogic());
        const size_t raised = raisedCount();
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(5)));
        rdd::FieldPut(2, rt::Usual("UNDER FLOCK"));
        ASSERT_TRUE(rdd::DbCommit());
        // The write to record 5 under that file lock raised nothing.
        EXPECT_EQ(raisedCount(), raised) << lastRaisedDescription();
        ASSERT_TRUE(rdd::DbUnlock());
    }
    closeArea(r);
    closeArea(l);
    EXPECT_EQ(rawRecord("customer.dbf", 5), rawRecord("custl.dbf", 5));
    // Both the edited record 5 and record 3001, where the appended record landed, must be the same
    // bytes in both files.
    EXPECT_EQ(rawRecord("customer.dbf", 3001), rawRecord("custl.dbf", 3001));
}

class LocalAppend : public Writes {
protected:
    void SetUp() override {
        Writes::SetUp();
        r = openRemote("TYPES", "R", false);
        ASSERT_NE(r, nullptr) << lastRaisedDescription();
        // lServerAppend sits on the driver's own area info. Turning it off right after the open
        // makes every append in these tests local.
        info(r).lServerAppend = false;
    }
    // Append with false as its argument; every call must succeed.
    void append() { ASSERT_EQ(rdd::dispatch<rdd::Slot::Append>(r, false), rdd::SUCCESS); }
    rdd::WorkArea* r = nullptr;
};

TEST_F(LocalAppend, OneCommitCarriesTheAppendAndOnlyTheValuesThatAreNotEmpty) {
    uint64_t calls = counted("COMMIT") + counted("APPEND");
    append();
    // A local append sends neither APPEND nor COMMIT. It only moves the area to record 15 and
    // raises the count to 15.
    EXPECT_EQ(counted("COMMIT") + counted("APPEND"), calls) << "nothing sent yet";
    EXPECT_EQ(r->lRecno, kTypesRecords + 1);
    EXPECT_EQ(r->lRecCount, kTypesRecords + 1);
    EXPECT_EQ(get(r, kChr).str(), std::string(20, ' ')) << "blanks, not zero bytes";
    ASSERT_EQ(put(r, kChr, rt::Usual("new")), rdd::SUCCESS);
    ASSERT_EQ(put(r, kNum, rt::Usual(42)), rdd::SUCCESS);
    // false is an empty value for a logical field, so it is not sent: the changes are kChr, kNum
    // and kMemo, fields 1, 5 and 11.
    ASSERT_EQ(put(r, kLog, rt::Usual(false)), rdd::SUCCESS);
    ASSERT_EQ(put(r, kMemo, rt::Usual("appended memo")), rdd::SUCCESS);
    cold(r);
    EXPECT_EQ(counted("COMMIT"), calls + 1);
    rt::Array commit = lastCommit();
    // Element 3 of the commit marks it as the one that carries the append.
    EXPECT_TRUE(commit.at(3).asLogic());
    rt::Array changes = commit.at(4).array();
    ASSERT_EQ(changes.size(), 3u) << zor40::valueText(rt::Usual(changes));
    EXPECT_EQ(changes.at(0).array().at(0).toInt64(), kChr + 1);
    EXPECT_EQ(changes.at(1).array().at(0).toInt64(), kNum + 1);
    EXPECT_EQ(changes.at(2).array().at(0).toInt64(), kMemo + 1);
    // After the commit the pending append is gone: fAppend is clear, lAppendRecno is 0, and the
    // area stays on record 15.
    EXPECT_FALSE(r->fAppend);
    EXPECT_EQ(info(r).lAppendRecno, 0u);
    EXPECT_EQ(r->lRecno, kTypesRecords + 1);
    closeArea(r);
    EXPECT_EQ(localValue("types.dbf", kTypesRecords + 1, kChr).str(), "new" + std::string(17, ' '));
    EXPECT_TRUE(sameValue(localValue("types.dbf", kTypesRecords + 1, kNum), rt::Usual(42)));
    EXPECT_EQ(localValue("types.dbf", kTypesRecords + 1, kMemo).str(), "appended memo");
}

TEST_F(LocalAppend, ASecondAppendCancelsAnUntouchedOneAndCommitsAChangedOne) {
    append();
    // The first append was never changed, so the second cancels it and reuses record 15: the count
    // stays 15.
    append();
    EXPECT_EQ(r->lRecno, kTypesRecords + 1) << "the first was cancelled";
    EXPECT_EQ(r->lRecCount, kTypesRecords + 1);
    uint64_t commits = counted("COMMIT");
    ASSERT_EQ(put(r, kChr, rt::Usual("first")), rdd::SUCCESS);
    // This append finds record 15 changed, so it commits it first and then opens record 16.
    append();
    EXPECT_EQ(counted("COMMIT"), commits + 1) << "the changed append is written first";
    EXPECT_EQ(r->lRecno, kTypesRecords + 2);
    EXPECT_TRUE(r->fAppend);
    // Drops the pending record 16 unsent, so the count falls back to 15.
    __CANCELAPPEND(r);
    EXPECT_EQ(r->lRecCount, kTypesRecords + 1);
    closeArea(r);
    EXPECT_EQ(localValue("types.dbf", kTypesRecords + 1, kChr).str(), "first" + std::string(15, ' '));
}

TEST_F(LocalAppend, DeletingAPendingAppendSendsNothing) {
    append();
    ASSERT_EQ(put(r, kChr, rt::Usual("gone")), rdd::SUCCESS);
    uint64_t calls = counted("DELETE") + counted("COMMIT");
    // The deleted record was never sent: no DELETE and no COMMIT go out. The area ends at end of
    // file, cold, and the count is back to 14.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::DeleteRecord>(r), rdd::SUCCESS);
    EXPECT_EQ(counted("DELETE") + counted("COMMIT"), calls);
    EXPECT_TRUE(r->fEof);
    EXPECT_TRUE(r->fDeleted);
    EXPECT_FALSE(r->fAppend);
    EXPECT_FALSE(r->fHot);
    EXPECT_EQ(r->lRecCount, kTypesRecords);
    closeArea(r);
    rdd::WorkArea* l = openLocal("types.dbf", "L");
    ASSERT_NE(l, nullptr);
    // Reopened locally, the file still has 14 records, so the cancelled append left nothing on
    // disk.
    EXPECT_EQ(l->lRecCount, kTypesRecords);
}

}  // namespace
