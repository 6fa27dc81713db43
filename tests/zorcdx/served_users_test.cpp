// Users of a served table as they meet it, against the zor-engine program in a
// child process, beside the local driver on a copy of the same files: each
// case runs the same steps once on a remote area and once on a local one and
// writes down what the program can observe (results, errors raised, flags,
// record, controlling order, key positions); the two accounts must be equal.
// Key positions (OrdKeyGoto, OrdKeyNo, OrdKeyCount) in orders and in natural
// order, destroyed tags, pack and zap on a shared area, filters given only as
// a codeblock, the flags a refresh or a child's filter keeps, a filter text
// that names no field, a descending tag that another user made while the
// table was open, relations into a child without an order and appends in
// their parent, and a skip back from an end of file that another's append
// moved.
#include <functional>
#include <sstream>

#include "engine_program.h"
#include "local_refresh.h"
#include "nav_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/macro.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using namespace zorcdx;

constexpr uint32_t kRecords = 20;
// T fields, 1-based: N N(4,0), K C(4), NAME C(10).
constexpr uint32_t kFieldN = 1, kFieldK = 2, kFieldName = 3;
// The children: C (K C(4), V N(4,0)), records "K00".."K07"; tag K.
constexpr uint32_t kChildren = 8;

std::string childKey(uint32_t n) { return zct::numberedKey(n, 2) + " "; }

// T: N = 7n mod 23 - 8 (9 above 0), K "K00".."K11" by n mod 12, NAME "name n";
// tags N, ND (N descending) and NAME; records 5 and 12 deleted.
void makeTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), zct::structure({{"N", "N", 4, 0}, {"K", "C", 4, 0}, {"NAME", "C", 10, 0}}),
                              "DBFCDX", true, false, "TMAKE"));
    for (uint32_t n = 1; n <= kRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(kFieldN, rt::Usual(int32_t((7 * n) % 23) - 8));
        rdd::FieldPut(kFieldK, rt::Usual(childKey(n % 12)));
        rdd::FieldPut(kFieldName, rt::Usual("name " + std::to_string(n)));
    }
    zct::createTags({{"N", "N", false}, {"ND", "N", true}, {"NAME", "NAME", false}});
    for (uint32_t n : {5u, 12u}) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(n))));
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbCloseArea());
}

void makeChildren(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), zct::structure({{"K", "C", 4, 0}, {"V", "N", 4, 0}}), "DBFCDX", true, false,
                              "CMAKE"));
    for (uint32_t n = 0; n < kChildren; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(childKey(n)));
        rdd::FieldPut(2, rt::Usual(int32_t(100 + n)));
    }
    zct::createTags({{"K", "K", false}});
    ASSERT_TRUE(rdd::DbCloseArea());
}

std::string flag(bool b) { return b ? "T" : "F"; }
std::string shown(const rt::Usual& v) { return zor40::valueText(v); }

class ServedUsers : public zct::EngineProgramTest {
public:
    // One side of a case: remote (the served T and C) or local (their copies).
    struct Side {
        bool remote;
        std::string table() const { return remote ? "T" : "tl.dbf"; }
        std::string children() const { return remote ? "C" : "cl.dbf"; }
    };
    using Steps = std::function<void(ServedUsers&, const Side&, std::ostringstream&)>;

protected:
    void SetUp() override {
        zct::EngineProgramTest::SetUp();
        if (HasFatalFailure()) return;
        makeTable(root / "t.dbf");
        makeChildren(root / "c.dbf");
        for (const char* name : {"t", "c"})
            for (const char* ext : {".dbf", ".cdx"})
                zct::fs::copy_file(root / (std::string(name) + ext), root / (std::string(name) + "l" + ext));
    }

public:
    // Opens a table of the side in a new area, selected.
    rdd::WorkArea* open(const Side& side, const std::string& name, const std::string& alias, bool shared = true) {
        return side.remote ? openRemote(name, alias, shared) : openLocal(name, alias, shared);
    }
    void shut(rdd::WorkArea* a) { closeArea(a); }
    static std::string where() { return zct::where(); }
    // The error raised since the last look ("" none): its codes.
    std::string raised() {
        size_t now = raisedCount();
        if (now == seen_) return "";
        seen_ = now;
        rt::Usual e = lastRaised();
        int sub = e.isObject() ? int(rt::errGet(e.objectRef(), "SUBCODE").toInt64()) : 0;
        return " raised " + std::to_string(lastRaisedGenCode()) + "/" + std::to_string(sub) + " ";
    }
    // The records a walk meets from the top down, then from the bottom up.
    static std::string walks() {
        std::string s = "down";
        uint32_t guard = 0;
        for (rdd::DbGoTop(); !rdd::Eof() && ++guard < 100; rdd::DbSkip(1)) s += " " + std::to_string(rdd::RecNo());
        s += " up";
        guard = 0;
        for (rdd::DbGoBottom(); !rdd::Bof() && !rdd::Eof() && ++guard < 100; rdd::DbSkip(-1))
            s += " " + std::to_string(rdd::RecNo());
        return s + "; ";
    }
    // OrdKeyNo and OrdKeyCount where the area stands.
    static std::string keys() {
        return "keyno " + shown(rdd::OrdKeyNo()) + " of " + shown(rdd::OrdKeyCount()) + "; ";
    }

protected:
    // Runs the steps on a fresh area of T on each side; the accounts must be equal.
    void expectSame(const std::string& what, const Steps& steps, bool deleted = false) {
        SCOPED_TRACE(what);
        std::string seen[2];
        for (bool remote : {false, true}) {
            rdd::SetDeleted(deleted);
            Side side{remote};
            rdd::WorkArea* a = open(side, side.table(), "T1");
            ASSERT_NE(a, nullptr) << lastRaisedDescription();
            seen_ = raisedCount();
            std::ostringstream out;
            steps(*this, side, out);
            out << raised();
            seen[remote] = out.str();
            for (uint32_t n = rdd::firstFreeArea() - 1; n >= a->uiArea && n > 0; --n) {
                if (!rdd::usedArea(n)) continue;
                rdd::AreaSelection selection(n);
                rdd::DbCloseArea();
            }
            rdd::SetDeleted(false);
        }
        EXPECT_EQ(seen[1], seen[0]) << "remote, then local";
    }

    size_t seen_ = 0;
};

using U = ServedUsers;
using Side = ServedUsers::Side;

TEST_F(ServedUsers, KeyGotoMovesToTheNthKey) {
    for (bool deleted : {false, true}) {
        for (const char* order : {"N", "ND", "NAME"}) {
            for (bool scoped : {false, true}) {
                const std::string what = std::string(order) + (scoped ? " scoped" : "") + (deleted ? " deleted" : "");
                expectSame(what, [&](U&, const Side&, std::ostringstream& seen) {
                    rdd::OrdSetFocus(rt::Usual(order));
                    if (scoped && std::string(order) == "NAME") {
                        rdd::OrdScope(0, rt::Usual("name 12"));
                        rdd::OrdScope(1, rt::Usual("name 4"));
                    } else if (scoped) {
                        const bool desc = std::string(order) == "ND";
                        rdd::OrdScope(0, rt::Usual(int32_t(desc ? 10 : -5)));
                        rdd::OrdScope(1, rt::Usual(int32_t(desc ? -5 : 10)));
                    }
                    rdd::DbGoTop();
                    seen << U::keys();
                    for (uint32_t n : {1u, 3u, 7u, 2u, 11u, 17u, 18u, 20u, 25u, 0u, 4u}) {
                        seen << "goto " << n << " " << flag(rdd::OrdKeyGoto(n)) << " " << U::where() << U::keys();
                        rdd::DbSkip(1);
                        seen << U::where();
                    }
                }, deleted);
            }
        }
    }
}

TEST_F(ServedUsers, KeyNoInNaturalOrderIsTheRecordNumber) {
    for (bool deleted : {false, true}) {
        expectSame(deleted ? "deleted" : "all", [](U&, const Side&, std::ostringstream& seen) {
            for (uint32_t n : {1u, 4u, 6u, 12u, 13u, 20u}) {
                rdd::DbGoto(rt::Usual(int32_t(n)));
                seen << U::where() << U::keys();
            }
            rdd::DbGoBottom();
            rdd::DbSkip(1);
            seen << U::where() << U::keys();
            rdd::OrdSetFocus(rt::Usual("N"));
            rdd::OrdSetFocus(rt::Usual(0));
            rdd::DbGoto(rt::Usual(13));
            seen << U::where() << U::keys();
        }, deleted);
    }
}

// In natural order a filter counts: the position among the records it shows
// (0 for one it hides) and their count, as in an order.
TEST_F(ServedUsers, KeyNoAndCountInNaturalOrderUnderAFilter) {
    for (bool deleted : {false, true}) {
        expectSame(deleted ? "deleted" : "all", [](U&, const Side&, std::ostringstream& seen) {
            seen << "filter " << flag(rdd::DbSetFilter(rt::MacroCompile("N > 0"), rt::Usual("N > 0")));
            rdd::DbGoTop();
            seen << U::where() << U::keys();
            for (uint32_t n : {1u, 2u, 4u, 6u, 8u, 12u, 19u, 20u}) {
                rdd::DbGoto(rt::Usual(int32_t(n)));
                seen << U::where() << U::keys();
            }
            seen << "goto 3 " << flag(rdd::OrdKeyGoto(3)) << " " << U::where() << U::keys();
            rdd::DbClearFilter();
            seen << U::keys();
        }, deleted);
    }
}

TEST_F(ServedUsers, DestroyedTagsAreGone) {
    int pass = 0;
    for (bool shared : {true, false}) {
        for (bool remote : {false, true}) {
            SCOPED_TRACE(std::string(shared ? "shared " : "exclusive ") + (remote ? "remote" : "local"));
            // A table of its own for each pass.
            const std::string name = "dt" + std::to_string(++pass);
            makeTable(root / (name + ".dbf"));
            auto openIt = [&] { return remote ? openRemote(name, "T1", shared) : openLocal(name + ".dbf", "T1", shared); };
            ASSERT_NE(openIt(), nullptr) << lastRaisedDescription();
            // An old tag, then one made now.
            rdd::OrdSetFocus(rt::Usual("ND"));
            EXPECT_TRUE(rdd::OrdDestroy(rt::Usual("N")));
            EXPECT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("NEW"), rt::Usual("NAME")));
            EXPECT_TRUE(rdd::OrdDestroy(rt::Usual("NEW")));
            std::string account = "orders " + shown(rdd::OrdInfo(rdd::DBOI_ORDERCOUNT)) + " N " +
                                  std::to_string(rdd::OrdNumber(rt::Usual("N"))) + " NEW " +
                                  std::to_string(rdd::OrdNumber(rt::Usual("NEW"))) + " ND " +
                                  std::to_string(rdd::OrdNumber(rt::Usual("ND"))) + " " + where();
            rdd::DbCloseArea();
            ASSERT_NE(openIt(), nullptr) << lastRaisedDescription();
            account += "reopened " + shown(rdd::OrdInfo(rdd::DBOI_ORDERCOUNT)) + " " + rdd::OrdName(rt::Usual(1)) + " " +
                       rdd::OrdName(rt::Usual(2)) + " N " + std::to_string(rdd::OrdNumber(rt::Usual("N")));
            rdd::DbCloseArea();
            EXPECT_EQ(account, "orders 2 N 0 NEW 0 ND 1 rec 1 ord 0; reopened 2 ND NAME N 0");
            EXPECT_EQ(raisedCount(), 0u) << lastRaisedDescription();
        }
    }
}

// Pack and zap need the table to themselves: on a shared area without the
// file lock they raise the error, and an error handler sees it.
TEST_F(ServedUsers, PackAndZapOnASharedAreaRaiseTheError) {
    expectSame("shared", [](U& t, const Side& side, std::ostringstream& seen) {
        // Another user has the table open.
        rdd::WorkArea* other = t.open(side, side.table(), "OTHER");
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbGoto(rt::Usual(7));
        seen << "pack " << flag(rdd::DbPack()) << t.raised() << U::where();
        seen << "zap " << flag(rdd::DbZap()) << t.raised() << U::where() << rdd::LastRec();
        t.shut(other);
        rdd::DbSelectArea(rt::Usual("T1"));
        seen << " flock " << flag(rdd::FLock()) << " pack " << flag(rdd::DbPack()) << t.raised() << U::where()
             << rdd::LastRec() << " zap " << flag(rdd::DbZap()) << t.raised() << U::where() << rdd::LastRec();
    });
}

// A filter given only as a codeblock hides the records it refuses, in every
// movement and every count.
TEST_F(ServedUsers, AFilterGivenOnlyAsABlockHidesItsRecords) {
    for (bool deleted : {false, true}) {
        for (const char* order : {"", "N", "ND", "NAME"}) {
            expectSame(std::string(order) + (deleted ? " deleted" : ""), [&](U& t, const Side&, std::ostringstream& seen) {
                rdd::OrdSetFocus(rt::Usual(order));
                rdd::DbGoto(rt::Usual(3));
                seen << "filter " << flag(rdd::DbSetFilter(rt::MacroCompile("N > 0"))) << U::where();
                seen << "text [" << rdd::DbFilter() << "] " << U::walks() << U::keys();
                rdd::DbGoTop();
                seen << U::where() << U::keys();
                rdd::DbSkip(3);
                seen << U::where() << U::keys();
                rdd::DbSkip(-2);
                seen << U::where();
                rdd::DbSkip(-5);
                seen << U::where();
                rdd::DbGoBottom();
                seen << U::where();
                rdd::DbSkip(1);
                seen << U::where();
                rdd::DbSkip(-1);
                seen << U::where();
                seen << "keygoto " << flag(rdd::OrdKeyGoto(4)) << " " << U::where() << U::keys();
                if (*order) {
                    for (const rt::Usual& key : {rt::Usual(int32_t(-3)), rt::Usual(int32_t(7)), rt::Usual("name 1")}) {
                        if ((std::string(order) == "NAME") != key.isString()) continue;
                        for (bool soft : {false, true})
                            for (bool last : {false, true})
                                seen << "seek " << shown(key) << " " << flag(rdd::DbSeek(key, rt::Usual(soft), last)) << " "
                                     << U::where();
                    }
                }
                rdd::DbGoto(rt::Usual(4));
                seen << "goto 4 " << U::where() << U::keys();
                seen << "eval";
                rdd::DbEval(rt::Usual(rt::makeBlock([&](rt::Args) {
                    seen << " " << rdd::RecNo();
                    return rt::Usual();
                })));
                seen << "; " << t.raised();
                ZorDbCacheRefresh();
                seen << U::walks();
                rdd::DbClearFilter();
                seen << "cleared " << U::walks() << U::keys();
            }, deleted);
        }
    }
}

// A refresh moves nothing: a found seek stays found, the top stays at BOF; a
// filter set or cleared on a child that a relation positioned keeps its flags.
TEST_F(ServedUsers, RefreshesAndAChildsFilterKeepTheFlags) {
    expectSame("refresh", [](U&, const Side& side, std::ostringstream& seen) {
        rdd::OrdSetFocus(rt::Usual("N"));
        seen << "seek " << flag(rdd::DbSeek(rt::Usual(int32_t(6)))) << U::where();
        if (side.remote) ZorDbCacheRefresh();
        seen << U::where();
        rdd::DbGoTop();
        rdd::DbSkip(-1);
        seen << U::where();
        if (side.remote) ZorDbCacheRefresh();
        seen << U::where();
        rdd::DbSetFilter(rt::MacroCompile("N > 0"), rt::Usual("N > 0"));
        seen << "seek " << flag(rdd::DbSeek(rt::Usual(int32_t(6)))) << U::where();
        if (side.remote) ZorDbCacheRefresh();
        seen << U::where();
    });
    expectSame("child", [](U& t, const Side& side, std::ostringstream& seen) {
        ASSERT_NE(t.open(side, side.children(), "C1"), nullptr);
        rdd::OrdSetFocus(rt::Usual("K"));
        rdd::DbSelectArea(rt::Usual("T1"));
        seen << "relation " << flag(rdd::DbSetRelation(rt::Usual("C1"), rt::MacroCompile("K"), rt::Usual("K")));
        rdd::DbGoto(rt::Usual(3));
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        seen << "filter " << flag(rdd::DbSetFilter(rt::MacroCompile("V > 0"), rt::Usual("V > 0"))) << U::where();
        seen << "clear " << flag(rdd::DbClearFilter()) << U::where();
        seen << "block " << flag(rdd::DbSetFilter(rt::MacroCompile("V > 0"))) << U::where();
        seen << "clear " << flag(rdd::DbClearFilter()) << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbGoto(rt::Usual(4));
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << "filter " << flag(rdd::DbSetFilter(rt::MacroCompile("V > 0"), rt::Usual("V > 0"))) << U::where();
        if (side.remote) ZorDbCacheRefresh();
        seen << U::where();
    });
}

// A filter text that names no field of the table cannot be run by the server:
// the program learns of it by an error, and no record is hidden.
TEST_F(ServedUsers, AFilterTextNamingNoFieldRaisesAnError) {
    ASSERT_NE(openRemote("T", "T1"), nullptr) << lastRaisedDescription();
    const size_t before = raisedCount();
    const bool set = rdd::DbSetFilter(rt::MacroCompile("NOFIELD > 0"), rt::Usual("NOFIELD > 0"));
    ASSERT_GT(raisedCount(), before) << "the failure raised an error";
    EXPECT_FALSE(set);
    EXPECT_NE(lastRaisedDescription().find("NOFIELD"), std::string::npos) << lastRaisedDescription();
    EXPECT_EQ(rdd::DbFilter(), "");
    EXPECT_EQ(walks(), "down 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 up 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1; ");
}

// A descending tag that another user made while the table was open walks
// whole once it is focused, both ways, as an ascending one does.
TEST_F(ServedUsers, ATagAnotherUserMadeWalksWhole) {
    for (bool descending : {true, false}) {
        expectSame(descending ? "descending" : "ascending", [&](U& t, const Side& side, std::ostringstream& seen) {
            rdd::OrdSetFocus(rt::Usual("N"));
            rdd::DbGoTop();
            rdd::DbSkip(3);
            seen << U::where();
            {
                rdd::WorkArea* other = t.open(side, side.table(), "OTHER");
                rdd::DbOrderCondInfo c;
                c.fDescending = descending;
                seen << "made " << flag(rdd::OrdCondSet(c) && rdd::OrdCreate(rt::Usual(), rt::Usual("NEWD"), rt::Usual("NAME")));
                t.shut(other);
            }
            rdd::DbSelectArea(rt::Usual("T1"));
            if (side.remote)
                ZorDbCacheRefresh();
            else
                zct::localRefresh();
            rdd::OrdSetFocus(rt::Usual("NEWD"));
            seen << " ord " << rdd::IndexOrd() << " " << U::keys() << U::walks();
            seen << "seek " << flag(rdd::DbSeek(rt::Usual("name 7"))) << U::where();
            rdd::DbSkip(1);
            seen << U::where();
        });
        for (const char* name : {"t", "tl"}) {
            for (const char* ext : {".dbf", ".cdx"}) zct::fs::remove(root / (std::string(name) + ext));
        }
        makeTable(root / "t.dbf");
        for (const char* ext : {".dbf", ".cdx"})
            zct::fs::copy_file(root / (std::string("t") + ext), root / (std::string("tl") + ext));
    }
}

// A relation by a text key into a child without a controlling order finds no
// record: the child goes to the end of file, and the relation is set.
TEST_F(ServedUsers, ARelationByTextIntoAChildWithoutAnOrderFindsNothing) {
    expectSame("relation", [](U& t, const Side& side, std::ostringstream& seen) {
        ASSERT_NE(t.open(side, side.children(), "C1"), nullptr);
        rdd::DbGoto(rt::Usual(2));
        rdd::DbSelectArea(rt::Usual("T1"));
        seen << "relation " << flag(rdd::DbSetRelation(rt::Usual("C1"), rt::MacroCompile("K"), rt::Usual("K")))
             << t.raised();
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbSkip(1);
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where() << t.raised();
    });
}

// An append in a parent leaves its child where it stands until the parent moves.
TEST_F(ServedUsers, AnAppendInAParentLeavesTheChild) {
    expectSame("append", [](U& t, const Side& side, std::ostringstream& seen) {
        ASSERT_NE(t.open(side, side.children(), "C1"), nullptr);
        rdd::OrdSetFocus(rt::Usual("K"));
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbSetRelation(rt::Usual("C1"), rt::MacroCompile("K"), rt::Usual("K"));
        rdd::DbGoto(rt::Usual(3));
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        seen << "append " << flag(rdd::DbAppend());
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::FieldPut(kFieldK, rt::Usual(childKey(5)));
        seen << "commit " << flag(rdd::DbCommit());
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbSkip(0);
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
        rdd::DbSelectArea(rt::Usual("T1"));
        rdd::DbUnlock();
        rdd::DbGoTop();
        rdd::DbSelectArea(rt::Usual("C1"));
        seen << U::where();
    });
}

// A skip back from an end of file starts at the end the table has now, also
// when another user appended after the area went there: Skip(-1) lands on the
// last record, Skip(-n) n - 1 records before it. With or without a refresh.
TEST_F(ServedUsers, ASkipBackFromAnOldEndStartsAtTheEndNow) {
    for (int32_t back : {-1, -2, -4}) {
        for (bool deleted : {false, true}) {
            for (bool refreshed : {false, true}) {
                const std::string what = "skip " + std::to_string(back) + (deleted ? " deleted" : "") +
                                         (refreshed ? " refreshed" : "");
                expectSame(what, [&](U& t, const Side& side, std::ostringstream& seen) {
                    // An empty scope: the area stands at end of file.
                    rdd::OrdSetFocus(rt::Usual("N"));
                    rdd::OrdScope(0, rt::Usual(int32_t(100)));
                    rdd::OrdScope(1, rt::Usual(int32_t(200)));
                    rdd::DbGoTop();
                    seen << U::where();
                    {
                        rdd::WorkArea* other = t.open(side, side.table(), "OTHER");
                        for (int i = 0; i < 2; ++i) {
                            rdd::DbAppend();
                            rdd::FieldPut(kFieldN, rt::Usual(int32_t(50 + i)));
                            rdd::DbCommit();
                        }
                        t.shut(other);
                    }
                    rdd::DbSelectArea(rt::Usual("T1"));
                    if (refreshed && side.remote) ZorDbCacheRefresh();
                    rdd::OrdSetFocus(rt::Usual(0));
                    seen << U::where();
                    seen << "skip " << flag(rdd::DbSkip(back)) << U::where() << shown(rdd::FieldGet(kFieldN));
                    const uint32_t fromEnd = rdd::LastRec() - rdd::RecNo();
                    EXPECT_EQ(fromEnd, uint32_t(-back - 1));
                }, deleted);
            }
        }
    }
}

}  // namespace
