// Read-only opens after a process was killed (SIGKILL, at seeded random
// moments) in the middle of an update that marks the bag: a PACK of an
// exclusive table (the bag marked before the records move until every tag is
// built again; the table itself perhaps half way through its redo file),
// appends to an exclusive table (marked from the first change to the flush),
// and appends and edits on a shared one. Whatever the kill left, a read-only
// open, exclusive or shared, walks every tag as a fresh build from the records
// on disk would order them, reads the records as they are, leaves the files as
// it found them, and leaves nothing in the temporary folder once it closed.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/dbf/pack_redo.h"
#include "platform/runtime/trace.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

namespace fs = std::filesystem;

uint32_t fromEnvironment(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? uint32_t(std::strtoul(v, nullptr, 10)) : fallback;
}

// The writer mark's bytes of a bag header; empty when the file is too short.
std::string markBytes(const std::string& bag) {
    std::ifstream in(bag, std::ios::binary);
    std::string bytes(24, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return in.gcount() == 24 ? bytes.substr(16) : std::string();
}

// Whether the child ended, leaving it to be reaped by finishChild.
bool hasEnded(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool isMarked(const std::string& bag) {
    const std::string mark = markBytes(bag);
    return !mark.empty() && mark != std::string(8, '\0');
}

// The records' ID fields and deletion marks in natural order.
std::vector<std::pair<int64_t, bool>> storedRecords() {
    std::vector<std::pair<int64_t, bool>> rows;
    for (uint32_t r = 1; r <= RecCount(); ++r) {
        DbGoto(rt::Usual(int32_t(r)));
        rows.emplace_back(FieldGet(1).toInt64(), Deleted());
    }
    return rows;
}

class KilledUpdate : public RddTest {
protected:
    enum class Work { Pack, ExclusiveAppends, SharedWork };

    void SetUp() override {
        RddTest::SetUp();
        path = dir / "t.dbf";
        bagPath = dir / "t.cdx";
        tempFolder = dir / "tmp";
        fs::create_directories(tempFolder);
        const char* old = std::getenv("TMPDIR");
        savedTmp = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tempFolder.c_str(), 1);
    }
    void TearDown() override {
        RddTest::TearDown();
        if (savedTmp)
            ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The table every round starts from: `rows` records (ID 1.., every third
    // deleted) with the tags NAME, ID and LIVE (FOR !DELETED()).
    void makeTable(uint32_t rows) {
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 12, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
        for (uint32_t i = 1; i <= rows; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(int32_t(i)));
            FieldPut(2, rt::Usual("n" + std::to_string(i * 7919 % 10007)));
            if (i % 3 == 0) {
                ASSERT_TRUE(DbDelete());
            }
        }
        ASSERT_TRUE(cdxdriver::createSharedWorkTags());
        ASSERT_TRUE(DbCloseAll());
        rddtest::copyFile(path, path + ".start");
        rddtest::copyFile(bagPath, bagPath + ".start");
    }
    void restoreTable() {
        rddtest::copyFile(path + ".start", path);
        rddtest::copyFile(bagPath + ".start", bagPath);
        fs::remove(dbf::packRedoPath(path));
    }

    // The child that does the work, with READY created once it is under way.
    int startWork(Work work, const std::string& ready, int seed) {
        switch (work) {
        case Work::Pack: return startChild({"pack", path, ready});
        case Work::ExclusiveAppends: return startChild({"appendx", path, "200000", ready});
        case Work::SharedWork: return startChild({"cdxwork", path, "100000", std::to_string(seed), ready});
        }
        return -1;
    }
    // Waits for READY, and for a pack until it marked the bag: the kills then
    // fall inside the work. On a loaded machine a pack can be over before the
    // mark was seen; the wait ends with it.
    void awaitReady(Work work, const std::string& ready, int child) {
        for (int i = 0; i < 60000 && !ostest::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ostest::exists(ready));
        if (work != Work::Pack) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!isMarked(bagPath) && !hasEnded(child) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

    // Opens the table read-only and checks every tag against the records;
    // answers the records read.
    std::vector<std::pair<int64_t, bool>> checkReadOnlyOpen(bool shared) {
        SCOPED_TRACE(shared ? "read-only shared" : "read-only exclusive");
        std::vector<std::pair<int64_t, bool>> rows;
        const std::string bagBefore = rddtest::readFile(bagPath);
        ++readOnlyOpens;
        rddtest::ErrorCapture errors;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(DbUseArea(true, "DBFCDX", path, "T", shared, true));
        longestOpenMs = std::max(longestOpenMs, uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             std::chrono::steady_clock::now() - start).count()));
        for (const auto& e : errors.errors()) ADD_FAILURE() << e.description;
        EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 3);
        for (const char* tag : {"NAME", "ID", "LIVE"}) {
            OrdSetFocus(rt::Usual(tag));
            if (OrdName() != tag) {
                ADD_FAILURE() << "no order " << tag;
                continue;
            }
            const std::vector<uint32_t> expected = cdxdriver::rebuiltOrder(tag);
            EXPECT_EQ(cdxdriver::walkForward(), expected) << tag;
            EXPECT_EQ(cdxdriver::walkBackward(), expected) << tag;
        }
        OrdSetFocus(rt::Usual(0));
        rows = storedRecords();
        EXPECT_TRUE(DbCloseAll());
        EXPECT_EQ(rddtest::readFile(bagPath), bagBefore) << "a read-only open wrote the index";
        EXPECT_TRUE(fs::is_empty(tempFolder)) << "files left in the temporary folder";
        return rows;
    }

    // Rounds of work killed at random moments, each followed by read-only
    // opens (exclusive, then shared) and a read-write open that rebuilds.
    // A round whose work was over before the kill is checked too, but does
    // not count: on a loaded machine a short pack can finish first, and the
    // rounds go on (a bounded number of times) until `rounds` kills fell
    // inside the work.
    void killRounds(Work work, uint32_t rounds, uint32_t spanUs, std::mt19937& rng) {
        const uint32_t before = killedInside;
        for (uint32_t round = 1; killedInside - before < rounds && round <= rounds * 5; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            restoreTable();
            const std::string ready = dir / ("ready" + std::to_string(round));
            int child = startWork(work, ready, int(rng() % 1000));
            awaitReady(work, ready, child);
            // The first kill at once, the others anywhere in the span.
            const uint32_t delay = rng() % spanUs;
            if (round > 1) std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            const int code = finishChild(child, 60000);
            ++kills;
            killedInside += code == 128 + SIGKILL;
            const bool marked = isMarked(bagPath);
            markedBags += marked;
            redoLeft += ostest::exists(dbf::packRedoPath(path));

            std::vector<std::pair<int64_t, bool>> read = checkReadOnlyOpen(false);
            if (work == Work::Pack) expectStartOrPacked(read);
            EXPECT_EQ(checkReadOnlyOpen(true), read);
            EXPECT_EQ(isMarked(bagPath), marked) << "a read-only open cleared the mark";
            EXPECT_FALSE(ostest::exists(dbf::packRedoPath(path)));

            ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
            EXPECT_FALSE(isMarked(bagPath));
            for (const char* tag : {"NAME", "ID", "LIVE"}) {
                OrdSetFocus(rt::Usual(tag));
                EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
            }
            ASSERT_TRUE(DbCloseAll());
            if (HasFatalFailure() || HasFailure()) return;
        }
    }

    // A pack leaves the records as they were or packed, nothing between.
    void expectStartOrPacked(const std::vector<std::pair<int64_t, bool>>& read) {
        std::vector<std::pair<int64_t, bool>> start, packed;
        for (uint32_t i = 1; i <= rows; ++i) {
            start.emplace_back(i, i % 3 == 0);
            if (i % 3 != 0) packed.emplace_back(i, false);
        }
        EXPECT_TRUE(read == start || read == packed) << read.size() << " records read";
    }

    // How long a pack that nobody kills keeps the bag marked, in microseconds.
    uint32_t measure() {
        restoreTable();
        const std::string ready = dir / "ready0";
        int child = startWork(Work::Pack, ready, 1);
        awaitReady(Work::Pack, ready, child);
        auto t0 = std::chrono::steady_clock::now();
        while (isMarked(bagPath) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) std::this_thread::yield();
        const auto span = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(finishChild(child, 120000), 0);
        return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    }

    // The packed table, as a pack of a copy writes it, with the redo file's
    // trailer after it.
    std::string packedRedo() {
        const std::string copy = dir / "p.dbf";
        rddtest::copyFile(path, copy);
        EXPECT_TRUE(DbUseArea(true, "DBFCDX", copy, "P", false));
        EXPECT_TRUE(DbPack());
        EXPECT_TRUE(DbCloseAll());
        return withTrailer(rddtest::readFile(copy));
    }
    static std::string withTrailer(std::string image) {
        const uint64_t length = image.size();
        image += "DBFPACK1";
        for (int i = 0; i < 8; ++i) image += char(uint8_t(length >> (8 * i)));
        return image;
    }

    void report(const char* what) {
        std::printf("[ killed %s ] %u kills (%u inside the work), bag left marked %u times, pack redo file left %u "
                    "times; %u read-only opens checked, the longest took %u ms\n",
                    what, kills, killedInside, markedBags, redoLeft, readOnlyOpens, longestOpenMs);
    }

    std::string path, bagPath, tempFolder;
    std::optional<std::string> savedTmp;
    uint32_t rows = 0;
    uint32_t kills = 0, killedInside = 0, markedBags = 0, redoLeft = 0, readOnlyOpens = 0, longestOpenMs = 0;
};

// What a pack killed between its redo file and the table leaves: the packed
// image with its trailer ("DBFPACK1" and the image's length, 8 bytes little
// endian) beside the table as it was, and the bag marked. A redo file without
// its trailer never reached the table.
TEST_F(KilledUpdate, AReadOnlyOpenFinishesAPackLeftInItsRedoFile) {
    EXPECT_EQ(withTrailer(std::string(0x0123, 'x')).substr(0x0123), std::string("DBFPACK1\x23\x01\0\0\0\0\0\0", 16));
    rows = 60;
    makeTable(rows);
    const std::string redo = packedRedo();
    const std::string image = redo.substr(0, redo.size() - 16);
    // The bag as the pack marked it before the records moved.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
    ASSERT_TRUE(DbGoto(rt::Usual(4)));
    FieldPut(2, rt::Usual("marked"));
    ASSERT_TRUE(DbSkip(1));
    rddtest::copyFile(bagPath, bagPath + ".marked");
    ASSERT_TRUE(DbCloseAll());
    ASSERT_TRUE(isMarked(bagPath + ".marked"));

    for (bool complete : {true, false}) {
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(complete ? "complete" : "without trailer") + (shared ? ", shared" : ", exclusive"));
            restoreTable();
            rddtest::copyFile(bagPath + ".marked", bagPath);
            ostest::writeFile(dbf::packRedoPath(path), complete ? redo : image.substr(0, image.size() / 2));
            const std::vector<std::pair<int64_t, bool>> read = checkReadOnlyOpen(shared);
            EXPECT_FALSE(ostest::exists(dbf::packRedoPath(path)));
            if (complete) {
                EXPECT_EQ(rddtest::readFile(path), image);
                EXPECT_EQ(read.size(), 40u);
            } else {
                EXPECT_EQ(rddtest::readFile(path), rddtest::readFile(path + ".start"));
                EXPECT_EQ(read.size(), 60u);
            }
            expectStartOrPacked(read);
        }
    }
}

// Processes that open the table read-only at the same moment after a pack
// that left its redo file: one of them finishes the pack, and none reads the
// table while it is written.
TEST_F(KilledUpdate, ReadOnlyOpensAtOnceAllReadThePackedTable) {
    rows = fromEnvironment("ZOR_CDX_KILL_ROWS", 6000) * 3;
    makeTable(rows);
    const std::string redo = packedRedo();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        restoreTable();
        ostest::writeFile(dbf::packRedoPath(path), redo);
        const std::string go = dir / ("go" + std::to_string(round));
        std::vector<int> children;
        for (int i = 0; i < 4; ++i) children.push_back(startChild({"packed", path, std::to_string(rows), go}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ostest::writeFile(go, "go");
        for (int child : children) EXPECT_EQ(finishChild(child, 120000), 0);
        EXPECT_FALSE(ostest::exists(dbf::packRedoPath(path)));
    }
}

TEST_F(KilledUpdate, AReadOnlyOpenAfterAKilledPackWalksNoStaleTag) {
    rows = fromEnvironment("ZOR_CDX_KILL_ROWS", 6000);
    makeTable(rows);
    std::mt19937 rng(cdxtest::testSeed(20250741));
    const uint32_t span = measure();
    killRounds(Work::Pack, fromEnvironment("ZOR_CDX_KILL_ROUNDS", 4), span + 1, rng);
    report("pack");
    EXPECT_GT(markedBags, 0u) << "no kill landed inside the pack";
}

TEST_F(KilledUpdate, AReadOnlyOpenAfterKilledAppendsWalksNoStaleTag) {
    rows = fromEnvironment("ZOR_CDX_KILL_ROWS", 6000) / 5;
    makeTable(rows);
    std::mt19937 rng(cdxtest::testSeed(20250742));
    const uint32_t rounds = fromEnvironment("ZOR_CDX_KILL_ROUNDS", 4);
    killRounds(Work::ExclusiveAppends, rounds, 100000, rng);
    killRounds(Work::SharedWork, rounds, 100000, rng);
    report("appends");
    EXPECT_GT(markedBags, 0u) << "no kill left a marked bag";
}

}  // namespace
