/*
 * Supplies the fixture and free helpers that the driver's tests share. LumTest::SetUp runs the
 * base fixture, saves the working directory, moves into the fixture's temporary folder, clears the
 * key variable and resets the driver's journal and lock tracking. TearDown undoes these in reverse
 * order. While a test runs, relative names and the driver's log resolve inside that folder. Table
 * helpers go through rdd calls with the driver's name, while the byte helpers read the file
 * straight from disk and parse the DBF header themselves, so they see what was stored rather than
 * what the driver hands back.
 */
#include "driver_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>

#include "lumcdx/driver/journal.h"
#include "platform/os/environment.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/convert.h"
#include "zor40/wire/pg_crypt.h"

namespace lumtest {

namespace {

// No transaction and no lock tracking carry over from one test to the next.
void resetModule() {
    // Zeroes the journal's level and empties it and both of its lock collections, so a test that
    // ended inside a transaction leaves nothing behind for the next one.
    lumcdx::driver::Journal& j = lumcdx::driver::currentJournal();
    j.level = 0;
    j.clear();
    j.recordedLocks.clear();
    j.fileLocks.clear();
    // Lock tracking is a module-wide flag that a settings file can turn on when a table opens, so
    // it is switched off here as well.
    lumcdx::driver::moduleState().trackLocks = false;
}

}  // namespace

void LumTest::SetUp() {
    RddTest::SetUp();
    // The old directory is saved before the change so that TearDown can return to it; bare names
    // such as "T" in the open tests then resolve against the temporary folder.
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Clearing the key before any table is opened means each test starts without a key unless it
    // sets one itself.
    setKey(std::nullopt);
    resetModule();
}

void LumTest::TearDown() {
    // The order mirrors SetUp in reverse: module state first, then the base fixture, then the key
    // and the working directory.
    resetModule();
    RddTest::TearDown();
    setKey(std::nullopt);
    std::filesystem::current_path(oldCwd_);
}

void LumTest::setKey(std::optional<std::string_view> key) { os::SetEnv("LUMCDX_ENCRYPTKEY", key); }

void LumTest::create(const std::string& file, const rt::Usual& st) {
    // ASSERT_TRUE in a void helper only returns from this helper, so createAndOpen goes on after a
    // failed create and its open then fails too.
    ASSERT_TRUE(rdd::DbCreate(file, st, kDriver));
}

bool LumTest::open(const std::string& file, bool shared, std::string_view alias) {
    // The leading true asks for a new area, so each call adds an area beside those already open,
    // as the test with aliases FIRST and SECOND relies on.
    return rdd::DbUseArea(true, kDriver, file, alias, shared, false);
}

void LumTest::createAndOpen(const std::string& file, const rt::Usual& st, bool shared) {
    create(file, st);
    ASSERT_TRUE(open(file, shared));
}

void LumTest::appendRow(std::initializer_list<rt::Usual> values) {
    ASSERT_TRUE(rdd::DbAppend());
    // Values are written in list order to successive positions. A shorter list leaves the
    // remaining fields as appended, and a longer list is handed to FieldPut without any check.
    uint32_t pos = 1;
    for (const rt::Usual& v : values) rdd::FieldPut(pos++, v);
}

std::string LumTest::filledTable(const std::string& name, int rows, const char* column, int width,
                                 const std::string& prefix) {
    const std::string file = path(name);
    createAndOpen(file, structure({{column, "C", width, 0}}));
    // Each row holds the prefix and the decimal row number; for example, rows = 9 gives "r1" to
    // "r9", padded to the field width.
    for (int i = 1; i <= rows; ++i) appendRow({rt::Usual(prefix + std::to_string(i))});
    // All areas are closed before the index file is removed, so no area still holds it.
    rdd::DbCloseAll();
    // The ".CDX" name is built by dropping the last four characters, so the name must end in a
    // four-character extension; "P.DBF" loses "P.CDX", and the next open starts without an index.
    std::filesystem::remove(file.substr(0, file.size() - 4) + ".CDX");
    return file;
}

rdd::WorkArea* LumTest::area() { return rdd::areaRecord(rdd::currentAreaNumber()); }

// Both helpers look up the selected area number; state() is null once that area has been closed.
lumcdx::driver::LumArea* LumTest::state() { return lumcdx::driver::lumArea(rdd::currentAreaNumber()); }

std::string LumTest::log() const { return rddtest::readFile(path("LUMCDX.RDD.LOG")); }

std::vector<uint8_t> fileBytes(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector because
    // the stream has nothing to read.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> headerBytes(const std::string& file, size_t from, size_t n) {
    std::vector<uint8_t> all = fileBytes(file);
    // A file shorter than from + n yields an empty vector rather than a partial one.
    if (all.size() < from + n) return {};
    return std::vector<uint8_t>(all.begin() + long(from), all.begin() + long(from + n));
}

uint32_t headerCounter(const std::string& file) {
    std::vector<uint8_t> b = headerBytes(file, 16, 4);
    // Bytes 16 to 19 are read as a little-endian value; for example, {0x05, 0x01, 0, 0} gives 261.
    // A file too short to hold them gives 0.
    return b.size() == 4 ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24 : 0;
}

std::string rawRecord(const std::string& file, uint32_t recno) {
    std::vector<uint8_t> all = fileBytes(file);
    if (all.size() < 12) return {};
    // The DBF header stores its own length at bytes 8 and 9 and the record length at bytes 10 and
    // 11, both little-endian.
    uint32_t headerLen = all[8] | all[9] << 8;
    uint32_t recLen = all[10] | all[11] << 8;
    // Records follow the header back to back; record 3 with a header of 98 bytes and records of 11
    // bytes starts at 98 + 2 × 11 = 120. The string includes the leading deletion-flag byte.
    size_t at = size_t(headerLen) + size_t(recno - 1) * recLen;
    // A record that would run past the end of the file yields an empty string.
    if (all.size() < at + recLen) return {};
    return std::string(all.begin() + long(at), all.begin() + long(at + recLen));
}

bool waitForFile(const std::string& file) {
    // Polls every 10 ms, up to 2000 times, and returns true as soon as the file exists.
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> fieldNames() {
    std::vector<std::string> names;
    // Positions run from 1 to FCount inclusive, matching the 1-based field numbering of rdd.
    for (uint32_t i = 1; i <= rdd::FCount(); ++i) names.push_back(rdd::FieldName(i));
    return names;
}

namespace {

// What a tag holds, in its order: key and record number.
std::vector<std::pair<std::string, uint32_t>> tagWalk(const char* order) {
    std::vector<std::pair<std::string, uint32_t>> keys;
    // The focus stays on this order afterwards, so callers must set it again if they need another.
    rdd::OrdSetFocus(rt::Usual(order));
    // Walks from the top of the focused order, taking each key as text so that both tags compare
    // as strings.
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) keys.emplace_back(rt::asStringText(rdd::OrdKeyVal()), rdd::RecNo());
    return keys;
}

}  // namespace

void expectTagsAsBuiltAfresh(const std::string& file, const std::string& where) {
    struct Tag {
        const char* name;
        const char* fresh;
        const char* key;
        const char* condition;
    } tags[] = {
        {"LUMUID_KEY", "F_UID", "__ROW_UID", nullptr},
        {"LUMROW_UPD", "F_UPD", "DBINFO(2280,__ROW_UPD)", nullptr},
        {"LUMROW_INS", "F_INS", "DBINFO(2280,__ROW_INS)", nullptr},
        {"LUMROW_DEL", "F_DEL", "DELETED()", "DELETED()"},
    };
    // Deleted rows must stay visible so that the walks reach every record, including those the
    // LUMROW_DEL tag holds; the old setting is restored at the end.
    const bool deleted = rdd::SetDeleted(false);
    // Fresh tags go into a separate bag whose name adds "F" before ".CDX"; for example, "T.DBF"
    // gives "TF.CDX".
    const std::string fresh = file.substr(0, file.size() - 4) + "F.CDX";
    for (const Tag& t : tags) {
        // Tags the table lacks are skipped, so a table with none of them compares nothing.
        if (rdd::OrdNumber(rt::Usual(t.name)) == 0) continue;
        rdd::DbOrderCondInfo cond;
        // fAll builds the tag over every record, and fAdditive keeps the open orders, so the tag
        // under test stays open beside the fresh one.
        cond.fAll = true;
        cond.fAdditive = true;
        // Only the tag of deleted rows has a FOR condition, which matches its key DELETED().
        if (t.condition) cond.abFor = t.condition;
        ASSERT_TRUE(rdd::OrdCondSet(cond));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(fresh), rt::Usual(t.fresh), rt::Usual(t.key))) << t.name;
        // Equal vectors mean the same keys on the same record numbers, in the same order.
        EXPECT_EQ(tagWalk(t.name), tagWalk(t.fresh)) << where << ": tag " << t.name;
    }
    rdd::SetDeleted(deleted);
}

// Written from the record layout, independently of the driver's code.
std::string encipher(std::string clear, std::string_view key, int64_t rowId) {
    // Enciphers bytes 1 to L − 9, leaving the deletion flag and the last eight bytes as they were;
    // a 20-byte record gives n = 11, covering bytes 1 to 11.
    const size_t L = clear.size();
    const size_t n = L - 9;
    auto* region = reinterpret_cast<uint8_t*>(clear.data()) + 1;
    static const uint8_t zero = 0;
    // An empty key points at a static zero byte so that apply never receives a null pointer; the
    // length passed is still 0.
    const uint8_t* k = key.empty() ? &zero : reinterpret_cast<const uint8_t*>(key.data());
    // The cipher runs in place, with the same region as both input and output.
    zor40::pgcrypt::apply(region, n, k, key.size(), region);
    // A negative row id uses its magnitude, so -5 and 5 give the same row key.
    uint64_t absId = rowId < 0 ? uint64_t(-rowId) : uint64_t(rowId);
    // The row key is the record length times the id, truncated to 32 bits; for example, L = 20 and
    // id 3 give 60.
    uint32_t rowKey = uint32_t(uint64_t(L) * absId);
    // Each byte is XORed with one byte of the row key, taken little-endian and cycling every four
    // bytes; with a row key of 60, byte 0 gets 0x3C and bytes 1 to 3 get 0.
    for (size_t i = 0; i < n; ++i) region[i] ^= uint8_t(rowKey >> (8 * (i % 4)));
    return clear;
}

}  // namespace lumtest
