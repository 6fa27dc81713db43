/*
 * Exercises the database classes through the runtime's instance-variable reads and message sends.
 * It covers field specs that describe a column and validate values, data fields built on a spec,
 * and DbError as an instance of the runtime error class. It also covers a DataServer subclass's
 * clients, field access, status and error handling, and fieldPosition's lookup of fields by number
 * or name in a work area.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/db/data_field.h"
#include "platform/db/data_server.h"
#include "platform/db/database_classes.h"
#include "platform/db/db_error.h"
#include "platform/db/field_position.h"
#include "platform/db/field_format.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

using rt::Symbol;
using rt::Usual;

namespace {

Usual get(const Usual& o, const char* name) { return rt::IVarGet(o, Symbol(name)); }
Usual send(const Usual& o, const char* m, std::initializer_list<Usual> args = {}) {
    std::vector<Usual> a(args);
    return rt::Send(o, Symbol(m), a);
}

TEST(FieldSpec, DescribesAndValidatesValues) {
    Usual spec(db::makeFieldSpec("Amount", "n", 6, 2));
    EXPECT_EQ(get(spec, "Name").str(), "AMOUNT");
    EXPECT_EQ(get(spec, "ValType").str(), "N");
    EXPECT_EQ(get(spec, "UsualType").asInt(), int(rt::Kind::Float));
    EXPECT_EQ(get(spec, "Length").asInt(), 6);
    EXPECT_EQ(get(spec, "Decimals").asInt(), 2);
    struct Case {
        const char* type;
        int length;
        Usual value;
        bool ok;
    } cases[] = {
        {"N", 6, Usual(123.45), true},   {"N", 6, Usual(1234.5), false}, {"N", 6, Usual("1"), false},
        {"C", 3, Usual("abc"), true},    {"C", 3, Usual("abcd"), false}, {"M", 3, Usual("abcd"), true},
        {"D", 8, Usual::date(1), true},  {"D", 8, Usual("x"), false},    {"L", 1, Usual(true), true},
        {"L", 1, Usual(1), false},       {"C", 3, Usual(), true},
    };
    for (const auto& c : cases) {
        Usual s(db::makeFieldSpec("F", c.type, c.length, 2));
        EXPECT_EQ(send(s, "PerformValidations", {c.value}).asLogic(), c.ok) << c.type << " " << rt::asStringText(c.value);
        // Status is nil after a value passes and is set after it fails.
        EXPECT_EQ(get(s, "Status").isNil(), c.ok) << c.type;
    }
}

// Name and NameSym are upper-cased, the spec is the very object passed in, and the hyper label
// caption keeps the given case.
TEST(DataField, NamesItsFieldSpec) {
    Usual spec(db::makeFieldSpec("City", "C", 20, 0));
    Usual field(db::makeDataField("City", spec));
    EXPECT_EQ(get(field, "Name").str(), "CITY");
    EXPECT_EQ(get(field, "NameSym").asSymbol(), Symbol("CITY"));
    EXPECT_EQ(get(field, "FieldSpec").identity(), spec.identity());
    EXPECT_EQ(get(get(field, "HyperLabel"), "Caption").str(), "City");
}

// The function symbol, description, argument name and value land in the standard error slots; the
// subsystem reads DBSERVER and the severity is error.
TEST(DbError, IsAnErrorOfTheClassLibrary) {
    Usual e(db::makeDbError(Usual(), Symbol("FieldSpec"), rt::EG_ARG, "bad column", Usual(9), "uField"));
    EXPECT_TRUE(rt::IsInstanceOf(e, Symbol(rt::kErrorClass)));
    EXPECT_EQ(get(e, "GenCode").asInt(), rt::EG_ARG);
    EXPECT_EQ(get(e, "Description").str(), "bad column");
    EXPECT_EQ(get(e, "FuncSym").asSymbol(), Symbol("FieldSpec"));
    EXPECT_EQ(get(e, "SubSystem").str(), "DBSERVER");
    EXPECT_EQ(get(e, "Arg").str(), "uField");
    EXPECT_EQ(get(e, "Args").array()[0].asInt(), 9);
    EXPECT_EQ(get(e, "Severity").asInt(), int(rt::ES_ERROR));
}

TEST(DataServer, ClientsStatusErrorsAndFieldNames) {
    db::registerDatabaseClasses();
    // The static's initialiser runs only on the first call, so DBTESTSERVER is defined once. Its
    // FIELDGET echoes the field name and its FIELDPUT returns the value.
    static const bool defined = [] {
        rt::ClassBuilder("DBTESTSERVER", "DATASERVER")
            .method("FIELDGET", [](rt::Object&, rt::Args a) { return Usual("got " + rt::asStringText(a[0])); })
            .method("FIELDPUT", [](rt::Object&, rt::Args a) { return a[1]; });
        return true;
    }();
    (void)defined;
    Usual s = rt::CreateInstance(Symbol("DBTESTSERVER"));
    db::DataServer* ds = db::dataServerOf(s);
    ASSERT_NE(ds, nullptr);
    Usual client = rt::CreateInstance(Symbol("DBTESTSERVER"));
    // A second registration of the same client still succeeds but adds no entry; unregistering
    // fails once the client is gone.
    EXPECT_TRUE(send(s, "RegisterClient", {client}).asLogic());
    EXPECT_TRUE(send(s, "RegisterClient", {client}).asLogic());
    EXPECT_EQ(ds->clients.size(), 1u);
    EXPECT_TRUE(send(s, "UnRegisterClient", {client}).asLogic());
    EXPECT_FALSE(send(s, "UnRegisterClient", {client}).asLogic());

    // An unknown property is a field.
    EXPECT_EQ(get(s, "CITY").str(), "got CITY");
    rt::IVarPut(s, Symbol("CITY"), Usual("Roma"));

    send(s, "__SetStatusHL", {Usual(Symbol("FieldSpec")), Usual(1), Usual("no such field")});
    EXPECT_EQ(get(get(s, "Status"), "NameSym").asSymbol(), Symbol("FieldSpec"));
    EXPECT_EQ(get(get(s, "Status"), "Caption").str(), "no such field");

    // Error passes the DbError to the current error block and returns the block's result; the
    // previous block is restored right after. Status takes the error's description, and a
    // generated label is named after the error's function symbol.
    Usual e(db::makeDbError(s, Symbol("FieldValidate"), rt::EG_ARG, "wrong", Usual(), "uField"));
    Usual seen;
    Usual prev = rt::ErrorBlock(Usual(rt::makeBlock([&](rt::Args a) {
        seen = a[0];
        return Usual(7);
    }, 1)));
    EXPECT_EQ(send(s, "Error", {e, Usual(Symbol("FieldValidate"))}).asInt(), 7);
    rt::ErrorBlock(prev);
    EXPECT_EQ(seen.identity(), e.identity());
    EXPECT_EQ(get(get(s, "Status"), "Caption").str(), "wrong");
    EXPECT_EQ(get(send(s, "__GenerateStatusHL", {e}), "NameSym").asSymbol(), Symbol("FieldValidate"));
}

// Results are 1-based positions or 0. A number above the count, zero, or any name with work area 0
// gives 0.
TEST(FieldPosition, NumbersInRangeAndNamesOfAWorkArea) {
    EXPECT_EQ(db::fieldPosition(Usual(2), 0, 3), 2u);
    EXPECT_EQ(db::fieldPosition(Usual(4), 0, 3), 0u);
    EXPECT_EQ(db::fieldPosition(Usual(0), 0, 3), 0u);
    EXPECT_EQ(db::fieldPosition(Usual("NAME"), 0, 3), 0u);

    std::string tmpl = (std::filesystem::temp_directory_path() / "db-test-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    rt::Array structure{Usual(rt::Array{Usual("ID"), Usual("N"), Usual(8), Usual(0)}),
                        Usual(rt::Array{Usual("NAME"), Usual("C"), Usual(10), Usual(0)})};
    ASSERT_TRUE(rdd::DbCreate(tmpl + "/t.dbf", Usual(structure), "CAVODBF", true, true, "T"));
    uint32_t area = rdd::Select();
    // Selecting area 0 moves away from the new table, so the lookups below must use the area
    // passed in, not the current one.
    uint32_t other = rdd::DbSetSelect(0);
    EXPECT_EQ(db::fieldPosition(Usual("name"), area, 2), 2u);
    EXPECT_EQ(db::fieldPosition(Usual(Symbol("ID")), area, 2), 1u);
    // NAME is field 2, so a count of 1 excludes it; the lookup ignores case and also takes
    // symbols.
    EXPECT_EQ(db::fieldPosition(Usual("NAME"), area, 1), 0u);
    EXPECT_EQ(db::fieldPosition(Usual("NOPE"), area, 2), 0u);
    EXPECT_EQ(rdd::DbSetSelect(area), other);
    rdd::DbCloseArea();
    std::filesystem::remove_all(tmpl);
}

}  // namespace
