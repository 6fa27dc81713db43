// Positions in an order after the area's own writes, against the local driver
// on a copy of the same table: a key change that moves a record, an append and
// a delete or recall that the order sees renumber the records between, so the
// positions the area cached before must not serve the movements that follow.
// Setting and clearing a filter keep the record the area stands on, also after
// a walk that the caches served (the server's table object stood elsewhere).
#include "nav_fixture.h"
#include "platform/runtime/macro.h"
#include "zorcdx/extensions/lookups.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

constexpr uint32_t kKeyRecords = 200;

// KEYS: K C(5) "A000" to "A199" in record order, N N(4) the record number; tag K.
void makeKeyTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), zct::structure({{"K", "C", 5, 0}, {"N", "N", 4, 0}}), "DBFCDX", true,
                              false, "KEYMAKE"));
    for (uint32_t n = 1; n <= kKeyRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        char key[8];
        std::snprintf(key, sizeof key, "A%03u", n - 1);
        rdd::FieldPut(1, rt::Usual(std::string(key)));
        rdd::FieldPut(2, rt::Usual(int32_t(n)));
    }
    ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("K"), rt::Usual("K")));
    ASSERT_TRUE(rdd::DbCloseArea());
}

class Positions : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        makeKeyTable(root / "keys.dbf");
        for (const char* ext : {".dbf", ".cdx"}) zct::fs::copy_file(root / (std::string("keys") + ext), root / (std::string("keysl") + ext));
        connect();
    }
    void openBoth(bool deleted) {
        rdd::SetDeleted(deleted);
        remote = openRemote("KEYS", "R", false);
        ASSERT_NE(remote, nullptr) << lastRaisedDescription();
        local = openLocal("keysl.dbf", "L", false);
        ASSERT_NE(local, nullptr);
        for (rdd::WorkArea* a : {remote, local}) {
            rdd::AreaSelection selection(a->uiArea);
            rdd::OrdSetFocus(rt::Usual(1));
        }
    }
    // Runs `step` on both areas; "" when they then agree.
    std::string both(const std::function<void()>& step) {
        for (rdd::WorkArea* a : {remote, local}) {
            rdd::AreaSelection selection(a->uiArea);
            step();
        }
        return zct::sameRecord(remote, local);
    }

    rdd::WorkArea* remote = nullptr;
    rdd::WorkArea* local = nullptr;
};

TEST_F(Positions, AfterTheAreasOwnWriteEveryMovementEqualsTheLocalDriver) {
    struct Case {
        const char* what;
        bool deleted;
        std::function<void()> write;  // on the selected area
    };
    auto putKey = [](uint32_t recno, const char* key) {
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        rdd::FieldPut(1, rt::Usual(key));
        rdd::DbCommit();
    };
    const Case cases[] = {
        {"a key moved forwards", false, [&] { putKey(10, "A066Z"); }},
        {"a key moved backwards", false, [&] { putKey(60, "A005Z"); }},
        {"a key moved past the cached positions", false, [&] { putKey(5, "A150Z"); }},
        {"an append inside the cached positions", false,
         [] {
             rdd::DbAppend();
             rdd::FieldPut(1, rt::Usual("A030Z"));
             rdd::FieldPut(2, rt::Usual(999));
             rdd::DbCommit();
         }},
        {"a delete hidden by SET DELETED", true,
         [] {
             rdd::DbGoto(rt::Usual(20));
             rdd::DbDelete();
         }},
        {"a recall seen by SET DELETED", true,
         [] {
             rdd::DbGoto(rt::Usual(20));
             rdd::DbDelete();
             rdd::DbSkip(1);
             rdd::DbGoto(rt::Usual(20));
             rdd::DbRecall();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openBoth(c.deleted);
        std::string history;
        auto step = [&](const std::string& what, const std::function<void()>& f) {
            history += what + "; ";
            std::string diff = both(f);
            ASSERT_EQ(diff, "") << history;
        };
        step("top", [] { rdd::DbGoTop(); });
        for (int i = 0; i < 33; ++i) step("skip 1", [] { rdd::DbSkip(1); });
        step("write", c.write);
        const std::pair<const char*, std::function<void()>> after[] = {
            {"goto 66", [] { rdd::DbGoto(rt::Usual(66)); }}, {"skip 1", [] { rdd::DbSkip(1); }},
            {"skip 1", [] { rdd::DbSkip(1); }},             {"skip -3", [] { rdd::DbSkip(-3); }},
            {"skip 5", [] { rdd::DbSkip(5); }},             {"skip -40", [] { rdd::DbSkip(-40); }},
            {"goto 4", [] { rdd::DbGoto(rt::Usual(4)); }},   {"skip 1", [] { rdd::DbSkip(1); }},
            {"skip 30", [] { rdd::DbSkip(30); }},           {"skip -1", [] { rdd::DbSkip(-1); }},
            {"top", [] { rdd::DbGoTop(); }},                {"skip 70", [] { rdd::DbSkip(70); }},
            {"bottom", [] { rdd::DbGoBottom(); }},          {"skip -150", [] { rdd::DbSkip(-150); }},
        };
        for (const auto& [what, f] : after) step(what, f);
        closeArea(remote);
        closeArea(local);
        for (const char* ext : {".dbf", ".cdx"}) {
            zct::fs::copy_file(root / (std::string("keys") + ext), root / (std::string("keysl") + ext),
                               zct::fs::copy_options::overwrite_existing);
        }
    }
}

rt::Array lookUpSpecs(std::initializer_list<const char*> names) {
    rt::Array a;
    for (const char* n : names) a.push_back(rt::Usual(n));
    return a;
}

TEST_F(Positions, SettingAndClearingAFilterKeepTheRecord) {
    remote = openRemote("CUSTOMER", "R");
    ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    std::string history;
    auto step = [&](const std::string& what, const std::function<void()>& f) {
        history += what + "; ";
        ASSERT_EQ(both(f), "") << history;
    };
    step("goto 40", [] { rdd::DbGoto(rt::Usual(40)); });
    for (int i = 0; i < 45; ++i) step("skip 1", [] { rdd::DbSkip(1); });
    step("filter", [] { rdd::DbSetFilter(rt::MacroCompile("BALANCE > 0"), rt::Usual("BALANCE > 0")); });
    EXPECT_EQ(remote->lRecno, 85u);
    step("skip 3", [] { rdd::DbSkip(3); });
    step("skip -1", [] { rdd::DbSkip(-1); });
    step("clear", [] { rdd::DbClearFilter(); });
    step("skip 1", [] { rdd::DbSkip(1); });
    // A look-up with a FOR text sets its filter for the walk and puts it back:
    // the area stays where the walk ended.
    rt::Array rows[2];
    int i = 0;
    step("look-up", [&] {
        rows[i++] = LocalLookUpTable(rt::Usual(int32_t(rdd::DbGetSelect())), lookUpSpecs({"=RECNO()"}), rt::Usual(73), {},
                                     {}, rt::Usual("RECNO() >= 29"), false, {});
    });
    ASSERT_EQ(rows[0].size(), rows[1].size());
    for (size_t r = 0; r < rows[0].size(); ++r)
        EXPECT_EQ(rows[0].at(r).array().at(0).toInt64(), rows[1].at(r).array().at(0).toInt64()) << r;
    EXPECT_EQ(rows[0].at(0).array().at(0).toInt64(), 29);
    EXPECT_EQ(remote->lRecno, 102u);
    step("skip -1", [] { rdd::DbSkip(-1); });
}

}  // namespace
