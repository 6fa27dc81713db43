// The record cipher: what is stored on disk, the two layers, the deciphered
// copy against changes by another process, whole-record reads and writes.
#include <cstring>

#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/record_cipher.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/crypt.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/wallclock.h"
#include "zor40/wire/pg_crypt.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

constexpr const char* kKey = "table key";

class Cipher : public LumTest {
protected:
    void SetUp() override {
        LumTest::SetUp();
        // The replaced clock is kept for TearDown; the fixed time is 45296000 ms past midnight,
        // i.e. 12 h 34 min 56 s, which the records' stamps then carry.
        previous_ = rt::setLocalClock([] { return rt::LocalTime{rt::julianFromYmd(2025, 6, 1), 45296000}; });
        setKey(kKey);
    }
    void TearDown() override {
        // Restores the clock taken in SetUp so that later tests see the clock they had before.
        rt::setLocalClock(previous_);
        LumTest::TearDown();
    }
    // The clear record of a {A C 5} table (L = 30) under the fixed clock.
    static std::string clearRecord(const std::string& a, int64_t id) {
        const int32_t day = rt::julianFromYmd(2025, 6, 1);
        // The day goes in four bytes high first, then the seconds of the day in four more: 45296
        // is 0x0000B0F0, hence 0, 0, 0xB0, 0xF0.
        const std::string stamp = {char(day >> 24), char(day >> 16), char(day >> 8), char(day), 0, 0, char(0xB0), char(0xF0)};  // 12:34:56
        std::string idText = std::to_string(id);
        // Pads the id to 8 characters on the left, so id 7 gives seven spaces and "7".
        return " " + a + stamp + stamp + std::string(8 - idText.size(), ' ') + idText;
    }
    rt::LocalClock previous_;
};

TEST(CipherLayers, RowKeyOfThirtyBytesAndRowSeven) {
    // The key is the record length times the id: 30 * 7 = 210.
    EXPECT_EQ(rowKey(30, 7), 210u);
    EXPECT_EQ(rowKey(30, -7), 210u) << "a negative id keys as its absolute value";
    EXPECT_EQ(rowKey(65535, 99999999), uint32_t(uint64_t(65535) * 99999999u)) << "wraps to 32 bits";
    std::vector<uint8_t> region(21, 0x55), before = region;
    // Only every fourth byte changes, by 210, so the key acts as 210, 0, 0, 0 repeated over the
    // region; of 21 bytes, offsets 0, 4, ..., 20 change.
    XorString(region.data(), region.size(), rowKey(30, 7));
    for (size_t i = 0; i < region.size(); ++i)
        EXPECT_EQ(region[i], i % 4 == 0 ? uint8_t(0x55 ^ 210) : uint8_t(0x55)) << i;
    // A zero length must touch nothing, even with a key whose bytes are all set.
    XorString(region.data(), 0, 0xFFFFFFFFu);
    // XOR with the same key undoes itself, so the region is back as it was.
    XorString(region.data(), region.size(), rowKey(30, 7));
    EXPECT_EQ(region, before);
}

TEST(CipherLayers, ScramblerRules) {
    // The client library's generator for keys of one byte and more.
    std::string data = "record bytes", copy = data;
    // The driver's scrambler must give the same bytes as the client library for a one-byte key.
    PgCryptBA(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), "k");
    EXPECT_EQ(copy, zor40::pgcrypt::scramble(data, "k"));
    PgCryptBA(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), "k");
    EXPECT_EQ(copy, data) << "applying it twice restores the data";
    // An empty key scrambles with key byte 0 (the client library's form leaves the data alone).
    copy = data;
    PgCryptBA(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), "");
    std::string expected = data;
    const uint8_t zero = 0;
    // The expected bytes come from the library's generator fed a single zero byte, which is how
    // the driver treats an empty key.
    zor40::pgcrypt::apply(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &zero, 0,
                          reinterpret_cast<uint8_t*>(expected.data()));
    EXPECT_EQ(copy, expected);
    EXPECT_NE(copy, data);
    // Below 2 bytes of data and of key nothing changes.
    struct Case {
        std::string data, key;
        bool changes;
    } cases[] = {{"x", "", false}, {"x", "k", false}, {"", "k", false}, {"x", "kk", true}, {"xy", "", true}};
    for (const auto& c : cases) {
        std::string d = c.data;
        PgCryptBA(reinterpret_cast<uint8_t*>(d.data()), d.size(), c.key);
        // The sizes of data and key name the failing case.
        EXPECT_EQ(d != c.data, c.changes) << c.data.size() << "/" << c.key.size();
    }
}

TEST(CipherLayers, DcDataIsTheRuntimesCryptInPlace) {
    std::string data("block\0of bytes", 14), copy = data;
    // The driver's block cipher must equal the runtime's cryptBytes, and a second pass restores
    // the data.
    __DCDATA(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), "key");
    EXPECT_EQ(copy, rt::cryptBytes(data, "key"));
    EXPECT_NE(copy, data);
    __DCDATA(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), "key");
    EXPECT_EQ(copy, data);
}

TEST_F(Cipher, OnDiskTheDeletionFlagAndRowIdStayClear) {
    const std::string file = path("C.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    // Seven equal rows, so only their ids differ.
    for (int i = 0; i < 7; ++i) appendRow({rt::Usual("hello")});
    rdd::DbGoto(rt::Usual(3));
    ASSERT_TRUE(rdd::DbDelete());
    rdd::DbCloseAll();
    for (int64_t id = 1; id <= 7; ++id) {
        const std::string stored = rawRecord(file, uint32_t(id));
        ASSERT_EQ(stored.size(), 30u);
        std::string clear = clearRecord("hello", id);
        // The deleted row's clear image carries '*' in its flag byte.
        if (id == 3) clear[0] = '*';
        // Each row is enciphered under its own id.
        EXPECT_EQ(stored, encipher(clear, kKey, id)) << id;
        EXPECT_EQ(stored[0], id == 3 ? '*' : ' ');
        EXPECT_EQ(stored.substr(22), clear.substr(22)) << "the row id in clear";
        // Bytes 1..21, the field A and both stamps, are enciphered.
        EXPECT_NE(stored.substr(1, 21), clear.substr(1, 21));
    }
    // Rows 6 and 7 hold the same clear data, so the difference comes only from the id-based key.
    EXPECT_NE(rawRecord(file, 6).substr(1, 21), rawRecord(file, 7).substr(1, 21)) << "equal rows, other ids";
}

TEST_F(Cipher, TheRowIdKeysTheRecordAndAWriteOfItReenciphers) {
    const std::string file = path("ID.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    appendRow({rt::Usual("hello")});
    ASSERT_TRUE(rdd::DbCommit());
    // With automatic updating off, field 4, the row id, can be written directly.
    state()->LAUTOUPDATEFIELDS = false;
    ASSERT_EQ(rdd::FieldPut(4, rt::Usual(int32_t(42))).toInt64(), 42);
    rdd::DbCommit();
    EXPECT_EQ(rdd::FieldGet(1).string(), "hello");
    rdd::DbCloseAll();
    // The record on disk is now enciphered under 42, not 1, so changing the id rewrites the whole
    // record under the new key.
    EXPECT_EQ(rawRecord(file, 1), encipher(clearRecord("hello", 42), kKey, 42));
}

TEST_F(Cipher, WholeRecordsGoOutAndComeBackInClear) {
    const std::string file = path("REC.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    appendRow({rt::Usual("first")});
    appendRow({rt::Usual("other")});
    rdd::DbCommit();
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    rdd::WorkArea* a = area();
    uint8_t* buffer = nullptr;
    // GetRec hands out the deciphered copy, not the stored bytes.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GetRec>(a, &buffer), rdd::SUCCESS);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 30), clearRecord("first", 1));
    // The buffer pointer from record info shows the same clear bytes.
    rt::Usual viaInfo = rdd::DbRecordInfo(rdd::DBRI_BUFFPTR);
    ASSERT_TRUE(viaInfo.isPointer());
    EXPECT_EQ(std::string(static_cast<char*>(viaInfo.asPointer()), 30), clearRecord("first", 1));

    std::string image = clearRecord("put  ", 1);
    // DbPutRec takes a clear image; the driver enciphers it on write.
    ASSERT_TRUE(rdd::DbPutRec(image));
    EXPECT_EQ(rdd::FieldGet(1).string(), "put  ");
    ASSERT_TRUE(rdd::DbCommit());
    rdd::DbCloseAll();
    EXPECT_EQ(rawRecord(file, 1), encipher(clearRecord("put  ", 1), kKey, 1));
    // Row 2 is left exactly as it was written.
    EXPECT_EQ(rawRecord(file, 2), encipher(clearRecord("other", 2), kKey, 2));
    ASSERT_TRUE(open(file));
    EXPECT_EQ(rdd::FieldGet(1).string(), "put  ");
}

TEST_F(Cipher, ARowChangedByAnotherProcessIsReadAndWrittenAsItIsNow) {
    const std::string file = path("SHARED.DBF");
    create(file, structure({{"NAME", "C", 8, 0}, {"QTY", "N", 5, 0}}));
    // The second argument opens the table shared, so the child process can lock and change row 1.
    ASSERT_TRUE(open(file, true));
    appendRow({rt::Usual("mine"), rt::Usual(1)});
    ASSERT_TRUE(rdd::DbCommit());
    ASSERT_TRUE(rdd::DbUnlock());
    EXPECT_EQ(rdd::FieldGet(1).string(), "mine    ");

    // The child rewrites NAME of row 1 to "child" and exits with 0.
    EXPECT_EQ(finishChild(startChild({"edit", file, "1", "child"}), 20000), 0);

    ASSERT_TRUE(rdd::RLock());
    // Locking rereads the row, so the deciphered copy made before the child ran is replaced.
    EXPECT_EQ(rdd::FieldGet(1).string(), "child   ") << "the copy of the old row is not used";
    // Writing QTY must keep the child's NAME, since the whole record is enciphered again from the
    // fresh copy.
    rdd::FieldPut(2, rt::Usual(7));
    ASSERT_TRUE(rdd::DbCommit());
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file));
    EXPECT_EQ(rdd::FieldGet(1).string(), "child   ");
    EXPECT_EQ(rdd::FieldGet(2).toInt64(), 7);
}

TEST_F(Cipher, AWriteThatCannotMakeTheRecordHotWritesNothing) {
    const std::string file = path("HOT.DBF");
    create(file, structure({{"A", "C", 5, 0}}));
    ASSERT_TRUE(open(file, true));
    appendRow({rt::Usual("keep")});
    ASSERT_TRUE(rdd::DbCommit());
    ASSERT_TRUE(rdd::DbUnlock());
    // The stored bytes are kept to prove that the failed writes leave the file alone.
    const std::string before = rawRecord(file, 1);
    {
        ErrorCapture errors;  // the record is not locked
        // The shared row is unlocked after DbUnlock, so neither a delete nor a field write may go
        // through.
        EXPECT_FALSE(rdd::DbDelete());
        EXPECT_EQ(rdd::dispatch<rdd::Slot::PutValue>(area(), 0u, rt::Usual("lost")), rdd::FAILURE);
        EXPECT_FALSE(errors.empty());
    }
    EXPECT_FALSE(rdd::Deleted());
    EXPECT_EQ(rdd::FieldGet(1).string(), "keep ");
    rdd::DbCloseAll();
    // Byte for byte the same: nothing, not even a re-encipherment, reached the disk.
    EXPECT_EQ(rawRecord(file, 1), before);
}

TEST_F(Cipher, ARowWithoutIdIsStoredInClearAndStillStamped) {
    const std::string file = path("NOID.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    appendRow({rt::Usual("first")});
    state()->LAUTOUPDATEFIELDS = false;
    // An id of 0 means the row has no id and is stored in clear.
    rdd::FieldPut(4, rt::Usual(int32_t(0)));
    rdd::DbCommit();
    state()->LAUTOUPDATEFIELDS = true;
    // The next day, so the update stamp must change to show that stamping still runs.
    rt::setLocalClock([] { return rt::LocalTime{rt::julianFromYmd(2025, 6, 2), 45296000}; });
    rdd::FieldPut(1, rt::Usual("again"));
    rdd::DbCommit();
    rdd::DbCloseAll();
    std::string stored = rawRecord(file, 1);
    // Readable text in the file shows that no cipher was applied.
    EXPECT_EQ(stored.substr(0, 6), " again");
    const int32_t day = rt::julianFromYmd(2025, 6, 2);
    EXPECT_EQ(stored.substr(14, 8), std::string({char(day >> 24), char(day >> 16), char(day >> 8), char(day), 0, 0,
                                                 char(0xB0), char(0xF0)}))
        << "the update stamp in the record";
    // The id field holds 0 right-aligned in 8 characters.
    EXPECT_EQ(stored.substr(22), "       0");
}

TEST_F(Cipher, EndOfFileAndRowsWithoutIdReadRaw) {
    const std::string file = path("EOF.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    appendRow({rt::Usual("row")});
    rdd::DbCommit();
    rdd::DbGoBottom();
    // Skipping past the last row reaches end of file, where there is no record to decipher.
    rdd::DbSkip(1);
    ASSERT_TRUE(rdd::Eof());
    EXPECT_EQ(rdd::FieldGet(1).string(), "     ");
    // At end of file the driver reports that no deciphering is needed and keeps no copy.
    EXPECT_EQ(__DecryptRec(area()), Decrypt::NotNeeded);
    EXPECT_FALSE(state()->hasCopy());
}

}  // namespace
}  // namespace lumtest

namespace lumtest {
namespace {

// A function of the driver by its exported name.
rt::Usual callDriver(const char* name, std::vector<rt::Usual> args) {
    // The function is looked up in the driver's own table by symbol; if it is missing the test
    // fails and NIL is returned.
    const rt::FunctionEntry* e = rt::findFunction("LUMCDX", rt::Symbol(name));
    EXPECT_NE(e, nullptr) << name;
    return e ? e->fn(rt::Args(args)) : rt::Usual();
}

TEST_F(Cipher, ASavedRecordIsTakenBackOnceAndNothingElseIs) {
    const std::string file = path("SAVED.DBF");
    createAndOpen(file, structure({{"A", "C", 5, 0}}));
    appendRow({rt::Usual("hello")});
    ASSERT_TRUE(rdd::DbCommit());
    const std::string stored = rawRecord(file, 1);
    // The current work area number is passed to each driver function.
    const rt::Usual here(int32_t(rdd::Select()));
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"__SwapRead1", "__SwapRead2"}, {"__SwapBuffer1", "__SwapBuffer2"}};
    for (const auto& c : cases) {
        // The first function of each pair saves the current record and returns a pointer handle to
        // it.
        const rt::Usual saved = callDriver(c.first, {here});
        ASSERT_TRUE(saved.isPointer()) << c.first;
        {
            ErrorCapture errors;
            // Handing the saved record back once raises no error.
            callDriver(c.second, {here, saved});
            EXPECT_TRUE(errors.empty()) << c.second;
        }
        uint8_t* foreign = nullptr;
        ASSERT_EQ(lumGetRec(area(), &foreign), rdd::SUCCESS);
        // Handles that must be refused: the one already taken back, a pointer that was never
        // saved, and a number.
        const rt::Usual given[] = {saved, rt::Usual::pointer(foreign), rt::Usual(5)};
        ErrorCapture none;
        // NIL as the handle is accepted quietly.
        callDriver("__SwapRead2", {here, rt::Usual()});
        EXPECT_TRUE(none.empty()) << "NIL: nothing was saved";
        for (const rt::Usual& handle : given) {
            ErrorCapture errors;
            callDriver(c.second, {here, handle});
            // Each refused handle raises an argument error.
            EXPECT_EQ(errors.lastGenCode(), rt::EG_ARG) << c.second << " " << rt::asStringText(handle);
        }
        // None of the refused handles changed the field.
        EXPECT_EQ(rdd::FieldGet(1).string(), "hello") << c.second;
    }
    rdd::DbCommit();
    // After all the saves and restores, the committed record is byte for byte the one stored
    // before.
    EXPECT_EQ(rawRecord(file, 1), stored);
}

}  // namespace
}  // namespace lumtest
