// Local look-ups and seek helpers: the generated row texts as one table (the
// 240-character split among them), rows of a remote area equal to the local
// look-up on the same table, record arrays no reply can carry, the walk's
// positioning and what it puts back, the edge cases of SeekAndGet, SeekAny,
// ArrayAppend and the record-data decoders.
#include <cstdio>

#include "driver_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/macro.h"
#include "zorcdx/extensions/lookups.h"
#include "zorcdx/extensions/queries.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// Order numbers in the fixture's CUSTOMER table: ID is 1, BORN is 5 and CITY is 8.
constexpr uint32_t kOrderId = 1;
// The IDs of records 1 to 3.
const rt::Usual kId1(76299607), kId2(1851107), kId3(53993332);
// The BORN order starts with 96 records whose date is empty, which the unique walk below relies
// on.
constexpr uint32_t kOrderBornDate = 5;  // 96 empty dates
constexpr uint32_t kOrderCity = 8;

// Values as text (numbers by value: the wire keeps no display format).
std::string lookupText(const rt::Usual& v) {
    // Numbers are printed with %.15g so a value that came over the wire and the same value read
    // locally give the same text whatever their decimals.
    if (v.isNumeric()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", v.asDouble());
        return buf;
    }
    if (!v.isArray()) return zor40::valueText(v);
    std::string out = "{";
    // Arrays are shown recursively as "{a, b}", so nested record arrays compare as one string.
    for (size_t i = 0; i < v.array().size(); ++i) out += (i ? ", " : "") + lookupText(v.array().at(i));
    return out + "}";
}

rt::Array specs(std::initializer_list<rt::Usual> items) {
    rt::Array a;
    for (const rt::Usual& v : items) a.push_back(v);
    return a;
}

class LookUps : public DriverTest {
protected:
    // The fixture's customer table, locally, selected, on its first record.
    rdd::WorkArea* openCustomer(const char* alias = "CUST") {
        // Opens the fixture's CUSTOMER table with the local driver and moves to record 1, so each
        // look-up starts from a known record.
        rdd::WorkArea* a = openLocal("customer.dbf", alias);
        if (a) rdd::DbGoto(rt::Usual(1));
        return a;
    }
    // The client log lives in the work directory, where the look-up functions record texts that
    // fail to compile.
    std::string clientLog() { return zct::readFile(work->path() / "ZorClient.Log"); }
};

TEST_F(LookUps, RowTextsFollowTheirRules) {
    rdd::WorkArea* a = openCustomer();
    ASSERT_NE(a, nullptr);
    // The area number as text, expected wherever _FIELD-> is replaced, as in "<n>->CODE".
    const std::string n = std::to_string(a->uiArea);
    rt::Usual block = rt::MacroCompile("{|| {RECNO()} }");
    struct Case {
        const char* name;
        rt::Array specs;
        std::vector<std::string> texts;  // "#" stands for the block
    };
    // NAME is field 3, so "NAME" and 3 both give _Fg(3). An "=" entry is uppercased outside
    // literals, and an entry without "=" keeps its first character. Numbers above the field count,
    // unknown names, 0, negatives and "<" entries add nothing, while the symbol CITY gives _Fg(4).
    const Case cases[] = {
        {"name, number, expression",
         specs({"NAME", 3, "=upper(name) + 'x'"}),
         {"{|| { _Fg(3), _Fg(3), UPPER(NAME) + 'x'} }"}},
        {"no marker keeps the first character",
         specs({" ID ", "left(name, 2)"}),
         {"{|| { _Fg(1), LEFT(NAME, 2)} }"}},
        {"_FIELD-> in any case, literals untouched",
         specs({"=_Field->code + \"_field->a\" + [b] + 'c'"}),
         {"{|| { " + n + "->CODE + \"_field->a\" + [b] + 'c'} }"}},
        {"a < entry adds nothing, not even a separator",
         specs({"<any(thing)", "ID", "<x"}),
         {"{|| { _Fg(1)} }"}},
        {"unknown names, numbers above the count and 0 add nothing",
         specs({99, "NOSUCH", 0, rt::Usual(rt::Symbol("CITY")), -1}),
         {"{|| { _Fg(4)} }"}},
        {"a block comes before the text being built",
         specs({"ID", block, "NAME"}),
         {"#", "{|| { _Fg(1), _Fg(3)} }"}},
        {"an empty list is every field",
         specs({}),
         {"{|| { _Fg(1), _Fg(2), _Fg(3), _Fg(4), _Fg(5), _Fg(6), _Fg(7), _Fg(8)} }"}},
        {"nothing at all", specs({rt::Usual(true)}), {"{|| { } }"}},
    };
    for (const Case& c : cases) {
        // The specs are copied because lookUpRowTexts rewrites its list in place, as the check
        // after the loop shows.
        rt::Array s = c.specs;
        rt::Array blocks = lookUpRowTexts(s, a->uiArea);
        ASSERT_EQ(blocks.size(), c.texts.size()) << c.name;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (c.texts[i] == "#") {
                EXPECT_TRUE(blocks[i].isBlock()) << c.name;
            } else {
                EXPECT_EQ(blocks[i].str(), c.texts[i]) << c.name;
            }
        }
    }

    // Resolved in place: positions for names, prepared expressions.
    rt::Array s = specs({"NAME", "NOSUCH", "=_field->id"});
    // Resolution in place turns NAME into 3 and NOSUCH into 0, and rewrites the expression's
    // _field-> as the area number.
    lookUpRowTexts(s, a->uiArea);
    EXPECT_EQ(lookupText(rt::Usual(s)), "{3, 0, =" + n + "->ID}");

    // 30 names: 29 fit in 240 characters with the closing "} }", the 30th opens
    // a second text; an item longer than a text stays whole in a text of its own.
    rt::Array thirty;
    // Thirty NAME entries, then a 251-character expression, then ID.
    for (int i = 0; i < 30; ++i) thirty.push_back(rt::Usual("NAME"));
    const std::string long1 = "=" + std::string(250, '1');
    thirty.push_back(rt::Usual(long1));
    thirty.push_back(rt::Usual("ID"));
    rt::Array split = lookUpRowTexts(thirty, a->uiArea);
    ASSERT_EQ(split.size(), 4u);
    std::string first = "{|| { _Fg(3)";
    for (int i = 1; i < 29; ++i) first += ", _Fg(3)";
    EXPECT_EQ(split[0].str(), first + "} }");
    // 239 characters: "{|| { " (6) plus "_Fg(3)" (6) plus 28 × ", _Fg(3)" (224) plus "} }" (3).
    // Another 8 would reach 247, past 240.
    EXPECT_EQ(split[0].str().size(), 239u);
    EXPECT_EQ(split[1].str(), "{|| { _Fg(3)} }");
    // The oversized expression stands alone in its own text, with its "=" dropped, and ID starts
    // the next text.
    EXPECT_EQ(split[2].str(), "{|| { " + long1.substr(1) + "} }");
    EXPECT_EQ(split[3].str(), "{|| { _Fg(1)} }");

    // The split row is the concatenation of its parts.
    rt::Array names;
    // Thirty entries alternating between CITY (field 4) and ID (field 1). They span more than one
    // text, yet each of the two rows comes back as one 30-value array.
    for (int i = 0; i < 30; ++i) names.push_back(rt::Usual(i % 2 ? "ID" : "CITY"));
    rt::Array rows = LocalLookUpTable(rt::Usual(int32_t(a->uiArea)), names, rt::Usual(2), {}, {}, {}, false, {});
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].array().size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        // The goto is inside the loop so that every value is compared with record 2, the second
        // row.
        rdd::DbGoto(rt::Usual(2));
        EXPECT_EQ(lookupText(rows[1].array().at(i)), lookupText(rdd::FieldGet(i % 2 ? 1 : 4))) << i;
    }
}

TEST_F(LookUps, RemoteRowsEqualTheLocalLookUp) {
    connect();
    rdd::WorkArea* local = openCustomer("ORACLE");
    ASSERT_NE(local, nullptr);
    rdd::WorkArea* remote = openRemote("CUSTOMER");
    ASSERT_NE(remote, nullptr);
    struct Case {
        const char* name;
        rt::Array specs;
        uint32_t order;
        rt::Usual maximum, seek, whileText;
    };
    // Order 0 is natural order. The seek cases use an order and a key, and the while text stops
    // the walk.
    const Case cases[] = {
        {"names from the first record", specs({"ID", "NAME", "BORN", "NOTE"}), 0, rt::Usual(25), {}, {}},
        {"numbers and an expression", specs({2, 6, 7, "=RECNO() * 2"}), 0, rt::Usual(10), {}, {}},
        {"a seek with a while", specs({"ID", "CITY"}), kOrderId, {}, rt::Usual(1000000), rt::Usual("ID < 2000000")},
        {"a seek without a while", specs({"ID"}), kOrderId, rt::Usual(5), rt::Usual(kId2), {}},
        {"every field", specs({}), 0, rt::Usual(3), {}, {}},
        // The client's record lies outside the scope: a scope seek drops it.
        {"a scope from a key to the while text", specs({"ID", "CITY"}), kOrderCity, {}, rt::Usual("<$>B"), rt::Usual("C")},
        {"a negative maximum reads to the end", specs({"ID"}), kOrderId, rt::Usual(-1), rt::Usual(kId2), {}},
    };
    for (const Case& c : cases) {
        // The same order is set on both areas so the local look-up and the remote call walk the
        // same sequence.
        focusLocal(local, c.order);
        focusRemote(remote, c.order);
        rdd::AreaSelection sel(local->uiArea);
        // Both areas start from record 1 before their look-ups.
        rdd::DbGoto(rt::Usual(1));
        rt::Usual wanted(LocalLookUpTable(rt::Usual(int32_t(local->uiArea)), c.specs, c.maximum, c.seek,
                                          c.whileText, {}, false, {}));
        rdd::DbSelectArea(rt::Usual(int32_t(remote->uiArea)));
        rdd::DbGoto(rt::Usual(1));
        rt::Usual rows = zorGetArrayOfRecords(c.specs, c.maximum, c.seek, c.whileText);
        EXPECT_EQ(lookupText(rows), lookupText(wanted)) << c.name;
        // The local answer must not be empty, so the equality is not between two empty results.
        EXPECT_FALSE(wanted.array().empty()) << c.name;
    }
    // Through the by-name fallback of a local area too.
    rdd::DbSelectArea(rt::Usual(int32_t(local->uiArea)));
    focusLocal(local, 0);
    rdd::DbGoto(rt::Usual(1));
    // On a local area zorGetArrayOfRecords falls back to the look-up by name, and it returns the
    // IDs of records 1 to 3.
    rt::Usual byName = zorGetArrayOfRecords(specs({"ID"}), rt::Usual(3), {}, {});
    EXPECT_EQ(lookupText(byName), lookupText(rt::Usual(specs({rt::Usual(specs({kId1})), rt::Usual(specs({kId2})),
                                                       rt::Usual(specs({kId3}))}))));
}

TEST_F(LookUps, RecordArraysNoReplyCanCarryRaiseAnError) {
    // 64,001 one-field records, one more than a value blob's array holds.
    constexpr int32_t kRows = 64001;
    {
        // A single numeric field N, six digits wide, holds the numbers 1 to 64,001.
        rdd::AreaSelection sel(rdd::firstFreeArea());
        rt::Usual st(rt::Array{rt::Usual(rt::Array{rt::Usual("N"), rt::Usual("N"), rt::Usual(6), rt::Usual(0)})});
        ASSERT_TRUE(rdd::DbCreate((root / "many.dbf").string(), st, "DBFCDX", true, false, "MANY"));
        for (int32_t i = 1; i <= kRows; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(i));
        }
        rdd::DbCloseArea();
    }
    connect();
    ASSERT_NE(openRemote("MANY"), nullptr);
    rt::Array specsN = specs({"N"});
    // The raised-error count before the calls, so each check can count exactly one new error.
    const size_t raised = raisedCount();
    // A maximum of −1 reads to the end, which is 64,001 rows. The call raises once and returns an
    // empty array.
    EXPECT_TRUE(zorGetArrayOfRecords(specsN, rt::Usual(-1), {}, {}).array().empty());
    ASSERT_EQ(raisedCount(), raised + 1);
    EXPECT_NE(lastRaisedDescription().find("more than 64000 rows"), std::string::npos) << lastRaisedDescription();
    // The variant that takes a table name raises the same way, which makes two errors.
    EXPECT_TRUE(zorGetArrayOfRecordsEx("many", specsN, {}, {}, {}, {}).array().empty());
    ASSERT_EQ(raisedCount(), raised + 2);
    // As many as one reply carries come whole, the last one included.
    rt::Usual most = zorGetArrayOfRecords(specsN, rt::Usual(64000), {}, {});
    ASSERT_EQ(most.array().size(), 64000u);
    // The 64,000th row holds 64000, so the last row that fits is not dropped.
    EXPECT_EQ(most.array().at(63999).array().at(0).toInt64(), 64000);
    // 70,000 field specifications: the server is never asked with a list it would read as NIL.
    rt::Array wide;
    // Seventy thousand entries of the field N, more than one value list can carry.
    for (int i = 0; i < 70000; ++i) wide.push_back(rt::Usual("N"));
    EXPECT_TRUE(zorGetArrayOfRecords(wide, rt::Usual(2), {}, {}).array().empty());
    ASSERT_EQ(raisedCount(), raised + 3);
    EXPECT_NE(lastRaisedDescription().find("more than 64000 values"), std::string::npos) << lastRaisedDescription();
    // The connection goes on.
    EXPECT_EQ(zorGetArrayOfRecords(specsN, rt::Usual(2), {}, {}).array().size(), 2u);
    EXPECT_EQ(raisedCount(), raised + 3);
}

TEST_F(LookUps, TheWalkPositionsAndPutsBackWhatItSet) {
    rdd::WorkArea* a = openCustomer();
    ASSERT_NE(a, nullptr);
    const rt::Usual area(int32_t(a->uiArea));
    rdd::OrdSetFocus(rt::Usual(int32_t(kOrderId)));

    // A maximum of 0 returns no rows and leaves the area on record 1.
    EXPECT_TRUE(LocalLookUpTable(area, specs({"ID"}), rt::Usual(0), {}, {}, {}, false, {}).empty());
    EXPECT_EQ(rdd::RecNo(), 1u);

    // FOR: the filter holds during the walk only; the area stays on the end.
    rdd::DbSetFilter(rt::MacroCompile("ID > 0"), rt::Usual("ID > 0"));
    // The sixth argument is the FOR text. Records 2998 to 3000 pass it, and the user's filter ID >
    // 0 is back once the walk ends.
    rt::Array rows = LocalLookUpTable(area, specs({"=RECNO()"}), {}, {}, {}, rt::Usual("RECNO() > 2997"), false, {});
    EXPECT_EQ(lookupText(rt::Usual(rows)), "{{2998}, {2999}, {3000}}");
    EXPECT_EQ(rdd::DbFilter(), "ID > 0");
    EXPECT_TRUE(rdd::Eof());
    rdd::DbClearFilter();

    // "<$>" sets the scope from the key to the while text (or the key) for the walk.
    rdd::OrdSetFocus(rt::Usual(int32_t(kOrderCity)));
    // The scope runs from key B through the while text C, and the check on each city allows for
    // names starting with C. Both scopes are cleared again afterwards.
    rt::Array cities = LocalLookUpTable(area, specs({"CITY"}), {}, rt::Usual("<$>B"), rt::Usual("C"), {}, false, {});
    ASSERT_FALSE(cities.empty());
    for (const rt::Usual& r : cities.items()) {
        std::string city = r.array().at(0).string();
        EXPECT_TRUE(city >= "B" && city.substr(0, 1) <= "C") << city;
    }
    EXPECT_TRUE(rdd::OrdInfo(rdd::DBOI_SCOPETOP).isNil());
    EXPECT_TRUE(rdd::OrdInfo(rdd::DBOI_SCOPEBOTTOM).isNil());
    // A user's top scope of "A" is set first. Once the look-up ends, the top scope reads "A" again
    // rather than being cleared.
    rdd::OrdScope(0, rt::Usual("A"));
    rt::Array one = LocalLookUpTable(area, specs({"CITY"}), {}, rt::Usual("<$>" + cities[0].array().at(0).string()),
                                     {}, {}, false, {});
    ASSERT_EQ(one.size(), 1u);  // the CITY order is unique
    EXPECT_EQ(rdd::OrdInfo(rdd::DBOI_SCOPETOP).string(), "A");
    rdd::OrdScope(0, {});

    // Unique skips to the next key value of the controlling order.
    rdd::OrdSetFocus(rt::Usual(int32_t(kOrderBornDate)));
    // The first two BORN keys are both empty dates. With unique set, the second row is the first
    // date that is not empty.
    rdd::DbGoTop();
    rt::Array dup = LocalLookUpTable(area, specs({"BORN"}), rt::Usual(2), {}, {}, {}, false, {});
    EXPECT_EQ(lookupText(rt::Usual(dup)), lookupText(rt::Usual(specs({rt::Usual(specs({rt::Usual::date(0)})),
                                                          rt::Usual(specs({rt::Usual::date(0)}))}))));
    rdd::DbGoTop();
    rt::Array uniq = LocalLookUpTable(area, specs({"BORN"}), rt::Usual(2), {}, {}, {}, true, {});
    ASSERT_EQ(uniq.size(), 2u);
    EXPECT_EQ(uniq[0].array().at(0).asDate(), 0);
    EXPECT_NE(uniq[1].array().at(0).asDate(), 0);
    rdd::OrdSetFocus(rt::Usual(int32_t(kOrderId)));

    // A start record, dropped when there is a seek.
    rdd::OrdSetFocus(rt::Usual(0));
    rt::Array fromStart = LocalLookUpTable(area, specs({"=RECNO()"}), rt::Usual(2), {}, {}, {}, false, rt::Usual(50));
    EXPECT_EQ(lookupText(rt::Usual(fromStart)), "{{50}, {51}}");
    rt::Array rec2 = LocalLookUpTable(area, specs({"=RECNO()"}), rt::Usual(1), {}, {}, {}, false, rt::Usual(2));
    EXPECT_EQ(lookupText(rt::Usual(rec2)), "{{2}}");

    // Texts that do not compile give an empty array; WHILE and FOR are logged.
    EXPECT_TRUE(LocalLookUpTable(area, specs({"=ID +"}), {}, {}, {}, {}, false, {}).empty());
    // A seek of 1 with a while text that does not compile returns empty. The log line quotes the
    // text.
    EXPECT_TRUE(LocalLookUpTable(area, specs({"ID"}), {}, rt::Usual(1), rt::Usual("ID <"), {}, false, {}).empty());
    EXPECT_NE(clientLog().find("LOCALLOOKUPTABLE BLOCK ERROR ID <"), std::string::npos);
    EXPECT_TRUE(LocalLookUpTable(area, specs({"ID"}), {}, {}, {}, rt::Usual("ID >"), false, {}).empty());
    EXPECT_NE(clientLog().find("LOCALLOOKUPTABLE BLOCK ERROR ID >"), std::string::npos);
    // The failed FOR text leaves no filter on the area.
    EXPECT_EQ(rdd::DbFilter(), "");

    // Several blocks append their arrays in list order; the area stays selected.
    rdd::DbSelectArea(rt::Usual(0));
    // The block's array comes first, then the text's values, which gives {3, 'b'} followed by {3,
    // 30} on start record 3 with a maximum of 1.
    rt::Array mixed = LocalLookUpTable(area, specs({"=RECNO()", rt::MacroCompile("{|| {RECNO(), 'b'} }"), "=RECNO() * 10"}),
                                       rt::Usual(1), {}, {}, {}, false, rt::Usual(3));
    EXPECT_EQ(lookupText(rt::Usual(mixed)), "{{3, b, 3, 30}}");
    // The area argument names the look-up area, and that area is the one selected once the call
    // returns, although area 0 was selected before it.
    EXPECT_EQ(rdd::DbGetSelect(), a->uiArea);
    // By name, as the driver and the generated texts call it.
    rt::Usual args[] = {area, rt::Usual(specs({"=_Fg(1) - ID"})), rt::Usual(1), {}, {}, {}, {}, rt::Usual(4)};
    // Called through the runtime with eight arguments. At start record 4, _Fg(1) − ID is 0.
    EXPECT_EQ(lookupText(rt::CallFunction(rt::Symbol("LOCALLOOKUPTABLE"), rt::Args(args))), "{{0}}");
}

TEST_F(LookUps, SeekAndGetAnswersTheValueOrItsEmptyForm) {
    rdd::WorkArea* a = openCustomer();
    ASSERT_NE(a, nullptr);
    rdd::OrdSetFocus(rt::Usual(int32_t(kOrderId)));
    // The record number and name of the record with ID kId2 are what the found cases expect.
    ASSERT_TRUE(rdd::DbSeek(kId2));
    const uint32_t rec2 = rdd::RecNo();
    const rt::Usual name2 = rdd::FieldGet(3);
    // Another area is selected so each SeekAndGet call can be checked for putting that selection
    // back.
    rdd::DbSelectArea(rt::Usual(0));
    const uint32_t other = rdd::DbGetSelect();
    const rt::Usual area(int32_t(a->uiArea));
    struct Case {
        const char* name;
        rt::Usual key, area, field;
        std::string shown;
    };
    // The key may be a value or an "=" expression (1851100 + 7 is kId2). The area may be a number,
    // an alias, an expression or an array. A miss gives the field type's empty value, while an
    // unknown field or field 9 (above the eight fields) gives NIL.
    const Case cases[] = {
        {"found by name", kId2, area, rt::Usual("NAME"), lookupText(name2)},
        {"key expression", rt::Usual("=1851100 + 7"), area, rt::Usual(3), lookupText(name2)},
        {"area by alias text", kId2, rt::Usual("CUST"), rt::Usual(rt::Symbol("NAME")), lookupText(name2)},
        {"area by expression", kId2, rt::Usual("='CU' + 'ST'"), rt::Usual("NAME"), lookupText(name2)},
        {"area by array", kId2, rt::Usual(specs({area})), rt::Usual("NAME"), lookupText(name2)},
        {"field expression", kId2, area, rt::Usual("=RECNO()"), lookupText(rt::Usual(int32_t(rec2)))},
        {"text not found: blanks", rt::Usual(99999999), area, rt::Usual("NAME"), std::string(30, ' ')},
        {"number not found", rt::Usual(99999999), area, rt::Usual("BALANCE"), lookupText(rt::Usual::flt(0, 12, 2))},
        {"date not found", rt::Usual(99999999), area, rt::Usual("BORN"), lookupText(rt::Usual::date(0))},
        {"logic not found", rt::Usual(99999999), area, rt::Usual("ACTIVE"), ".F."},
        {"unknown field", kId2, area, rt::Usual("NOSUCH"), "NIL"},
        {"field above the count", kId2, area, rt::Usual(9), "NIL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookupText(SeekAndGet(c.key, c.area, c.field)), c.shown) << c.name;
        EXPECT_EQ(rdd::DbGetSelect(), other) << c.name;
    }
    rt::Usual args[] = {kId2, area, rt::Usual("NAME")};
    EXPECT_EQ(lookupText(rt::CallFunction(rt::Symbol("SEEKANDGET"), rt::Args(args))), lookupText(name2));
}

TEST_F(LookUps, SeekAnyLooksInTheKeyRangeAndPutsBackWhatItSet) {
    connect();
    rdd::WorkArea* local = openCustomer();
    ASSERT_NE(local, nullptr);
    rdd::WorkArea* remote = openRemote("CUSTOMER", "RCUST");
    ASSERT_NE(remote, nullptr);
    focusLocal(local, kOrderId);
    focusRemote(remote, kOrderId);
    rdd::AreaSelection sel(local->uiArea);
    // NAME and CODE of the kId2 record, read locally, are the values SeekAny must match at that
    // key.
    rdd::DbSeek(kId2);
    const std::string name = rdd::FieldGet(3).string();
    const std::string code = rdd::FieldGet(2).string();
    for (rdd::WorkArea* a : {local, remote}) {
        const rt::Usual area(int32_t(a->uiArea));
        struct Case {
            rt::Usual value, field, key;
            bool found;
        };
        // A case is found only when the record at the key holds the value in the given field. kId1
        // with the kId2 record's name is a miss.
        const Case cases[] = {
            {rt::Usual(name), rt::Usual("NAME"), kId2, true},
            {rt::Usual(name), rt::Usual(3), kId2, true},
            {rt::Usual(code), rt::Usual(rt::Symbol("CODE")), kId2, true},
            {rt::Usual("no such name"), rt::Usual("NAME"), kId2, false},
            {rt::Usual(name), rt::Usual("NAME"), kId1, false},
            {rt::Usual(name), rt::Usual("NOSUCH"), kId2, false},
        };
        // The local area is selected before each case, and every call must leave it selected, even
        // when the remote area is the one searched.
        rdd::DbSelectArea(rt::Usual(int32_t(local->uiArea)));
        for (const Case& c : cases) {
            EXPECT_EQ(SeekAny(c.value, area, c.field, c.key), c.found) << a->uiArea << " " << lookupText(c.field);
            EXPECT_EQ(rdd::DbGetSelect(), local->uiArea);
        }
        rdd::AreaSelection in(a->uiArea);
        // After all the cases the searched area carries no filter and no scope.
        EXPECT_FALSE(a->fFilter);
        EXPECT_TRUE(rdd::OrdInfo(rdd::DBOI_SCOPETOP).isNil());
        EXPECT_TRUE(rdd::OrdInfo(rdd::DBOI_SCOPEBOTTOM).isNil());
    }
}

TEST(LookUpHelpers, DecodersAndArrayAppend) {
    const int32_t day = rt::julianFromYmd(2024, 3, 5);
    // Builds four little-endian bytes, least significant first, which the decoders read.
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    struct DateCase {
        std::string bytes;
        int32_t julian;
    };
    // Blanks and empty input give date 0. Bytes past the fourth are ignored. A single byte is read
    // as the low byte, so "\x01" is day 1.
    const DateCase dates[] = {
        {"    ", 0}, {"", 0}, {le(uint32_t(day)), day}, {le(uint32_t(day)) + "xx", day}, {std::string("\x01", 1), 1},
    };
    for (const DateCase& c : dates) EXPECT_EQ(FBin2Date(c.bytes).asDate(), c.julian) << c.julian;

    struct DwCase {
        std::string bytes;
        uint32_t value;
    };
    // Four 0xFF bytes give 4294967295, and 0x80000000 stays positive, so the value is read as
    // unsigned.
    const DwCase dws[] = {
        {"", 0}, {"    ", 0}, {"\xFF\xFF\xFF\xFF", 4294967295u}, {le(0x80000000u), 0x80000000u}, {le(7), 7},
    };
    for (const DwCase& c : dws) EXPECT_EQ(FBin2DW(c.bytes), c.value) << c.value;
    rt::Usual big[] = {rt::Usual("\xFF\xFF\xFF\xFF")};
    // Called by name, the result is a number that still equals 4294967295.0, not a negative value.
    EXPECT_EQ(rt::CallFunction(rt::Symbol("FBIN2DW"), rt::Args(big)).asDouble(), 4294967295.0);

    struct TimeCase {
        std::string bytes;
        std::string shown;
    };
    // Eight bytes hold a day and then seconds since midnight: 3661 shows as 01:01:01 and 86399 as
    // 23:59:59. Empty or blank input shows the empty date at 00:00:00.
    const TimeCase times[] = {
        {"", rt::dateText(0) + " 00:00:00"},
        {"        ", rt::dateText(0) + " 00:00:00"},
        {le(uint32_t(day)) + le(3661), rt::dateText(day) + " 01:01:01"},
        {le(uint32_t(day)) + le(86399), rt::dateText(day) + " 23:59:59"},
    };
    for (const TimeCase& c : times) EXPECT_EQ(FBin2DateTime(c.bytes), c.shown);

    rt::Usual target(specs({1}));
    struct AppendCase {
        rt::Usual target, source;
        std::string shown;
        // Set when ArrayAppend returned the target array itself rather than a new one.
        bool same;  // the target itself grew
    };
    // A non-empty array target grows in place. An empty array or NIL target gives a new array. A
    // value that is not an array is appended as one element, and a NIL source leaves the target as
    // it was.
    const AppendCase appends[] = {
        {target, rt::Usual(specs({2, 3})), "{1, 2, 3}", true},
        {rt::Usual(rt::Array()), rt::Usual(specs({2})), "{2}", false},
        {rt::Usual(), rt::Usual(specs({2})), "{2}", false},
        {rt::Usual(specs({1})), rt::Usual("x"), "{1, x}", true},
        {rt::Usual(specs({1})), rt::Usual(), "{1}", true},
    };
    for (const AppendCase& c : appends) {
        rt::Usual out = ArrayAppend(c.target, c.source);
        EXPECT_EQ(lookupText(out), c.shown);
        // sameAs compares identity, not contents.
        EXPECT_EQ(c.target.isArray() && out.array().sameAs(c.target.array()), c.same) << c.shown;
    }
    rt::Array self = specs({1, 2});
    // Appending an array to itself gives its items twice, {1, 2, 1, 2}.
    EXPECT_EQ(lookupText(ArrayAppend(rt::Usual(self), rt::Usual(self))), "{1, 2, 1, 2}");
}

}  // namespace
