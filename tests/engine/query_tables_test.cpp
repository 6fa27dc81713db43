// Query tables over the wire: the result table's fields and records, its
// place in the session's private folder (gone with CLOSE, with the object and
// with the session), read-only, a refresh that runs the query again, record
// arrays read from a query, and queries that fail their open with the SQL
// engine's message and leave nothing behind.
#include <algorithm>
#include <fstream>

#include "table_fixture.h"
#include "zor40/diag/value_text.h"
#include "zor40/wire/table_format.h"

namespace fs = std::filesystem;
using tb::fieldSpec;
using tb::sym;
namespace tf = zor40::table;

namespace {

class QueryTablesWire : public tb::TableServerTest {
protected:
    void SetUp() override {
        TableServerTest::SetUp();
        rt::Array structure{fieldSpec("NAME", "C", 8, 0), fieldSpec("AGE", "N", 3, 0), fieldSpec("BORN", "D", 8, 0),
                            fieldSpec("NOTE", "M", 10, 0)};
        makeTable("people.dbf", structure, [] {
            for (int i = 1; i <= 10; ++i) {
                ASSERT_TRUE(rdd::DbAppend());
                rdd::FieldPut(1, rt::Usual("P" + std::to_string(i)));
                rdd::FieldPut(2, rt::Usual(20 + i));
                rdd::FieldPut(3, rt::Usual::date(2460000 + i));
                rdd::FieldPut(4, rt::Usual("note " + std::to_string(i)));
            }
        });
        fs::create_directories(root / "sub");
        fs::copy_file(root / "people.dbf", root / "sub" / "people.dbf");
        fs::copy_file(root / "people.fpt", root / "sub" / "people.fpt");
        std::ofstream(root / "sub" / "older.qry", std::ios::binary) << "SELECT NAME, AGE FROM people WHERE AGE > 25";
        privateRoot = top / "private";
        fs::create_directories(privateRoot);
        options.privateRoot = privateRoot.string();
        startTables();
    }
    size_t resultFiles() {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(privateRoot)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    static rt::Array navigation(const rt::Array& created) {
        rt::Array nav;
        for (size_t i = 2; i < created.size(); ++i) nav.push_back(created[i]);
        return nav;
    }
    // The values of field n of the records a walk from the top visits, and
    // from the bottom up (reversed back), read with BLOBGET on each record.
    std::vector<std::string> column(uint16_t id, uint32_t n, bool up = false) {
        std::vector<std::string> out;
        rt::Array nav = run(*client, id, rt::Array{sym(up ? "GOBOTTOM" : "GOTOP")});
        const uint32_t end = up ? tf::kFlagBof : tf::kFlagEof;
        while (!(nav.at(1 + tf::kReplyFlags).toInt64() & end) && nav.at(1 + tf::kReplyRecno).toInt64() > 0) {
            rt::Usual recno = nav.at(1 + tf::kReplyRecno);
            out.push_back(zor40::valueText(run(*client, id, rt::Array{sym("BLOBGET"), recno, rt::Usual(int32_t(n))}).at(1)));
            nav = run(*client, id, rt::Array{sym("SKIPFROM"), recno, rt::Usual(up ? -1 : 1), rt::Usual()});
        }
        if (up) std::reverse(out.begin(), out.end());
        return out;
    }

    fs::path privateRoot;
};

TEST_F(QueryTablesWire, ASelectTextGivesAReadOnlyResultTableInThePrivateFolder) {
    rt::Array created = openTable(*client, "C:\\SELECT NAME, AGE * 2, UPPER(NAME), BORN, AGE > 25, NOTE FROM people "
                                           "WHERE AGE > 22 ORDERBY AGE DESC",
                                  "Q", 3);
    ASSERT_EQ(created.at(0).toInt64(), 0) << created.at(1).array().at(5).string();
    const uint16_t id = uint16_t(created.at(1).toInt64());
    rt::Array nav = navigation(created);
    EXPECT_EQ(nav.at(tf::kReplyCount).toInt64(), 8);
    rt::Array fields = nav.at(tf::kReplyResult).array().at(tf::kInitFields).array();
    std::string shape;
    for (const rt::Usual& f : fields)
        shape += f.array().at(0).string() + " " + f.array().at(1).string() + std::to_string(f.array().at(2).toInt64()) +
                 "." + std::to_string(f.array().at(3).toInt64()) + ";";
    EXPECT_EQ(shape, "NAME C8.0;AGE2 N2.0;UPPERNAME C8.0;BORN D8.0;AGE25 L1.0;NOTE M10.0;");
    // Its path names the result alone: where the private folder lies stays unseen.
    std::string path = nav.at(tf::kReplyResult).array().at(tf::kInitFullPath).string();
    EXPECT_TRUE(path.starts_with("\\q") && path.ends_with(".dbf") && path.find('\\', 1) == std::string::npos) << path;
    EXPECT_EQ(column(id, 1), (std::vector<std::string>{"P10     ", "P9      ", "P8      ", "P7      ", "P6      ",
                                                         "P5      ", "P4      ", "P3      "}));
    EXPECT_EQ(column(id, 2).front(), "60");
    EXPECT_EQ(column(id, 6).back(), "note 3");
    EXPECT_EQ(resultFiles(), 2u);  // the table and its memo file
    EXPECT_EQ(column(id, 1, true), column(id, 1));
    // Read-only: a write fails and changes nothing.
    rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual("X")})};
    EXPECT_EQ(run(*client, id, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(1), rt::Usual(false), rt::Usual(changes),
                                         rt::Usual()}).at(0).toInt64(), -1);
    EXPECT_EQ(column(id, 1).front(), "P10     ");
    EXPECT_TRUE(run(*client, id, rt::Array{sym("CLOSE")}).at(1).asLogic());
    EXPECT_EQ(resultFiles(), 0u);
}

TEST_F(QueryTablesWire, QueryFilesRefreshesRecordArraysAndTheSessionsEnd) {
    // A query file whose tables lie beside it, with the client's parameters.
    rt::Array created = openTable(*client, "WHERE=AGE < 29;ORDERBY=NAME DESC;ASYNC=Y;TABLE=C:\\SUB\\OLDER.QRY;", "Q", 4);
    ASSERT_EQ(created.at(0).toInt64(), 0) << created.at(1).array().at(5).string();
    const uint16_t id = uint16_t(created.at(1).toInt64());
    EXPECT_EQ(column(id, 1), (std::vector<std::string>{"P8      ", "P7      ", "P6      "}));
    // The table changes; a refresh runs the query again, with the parameters it is given.
    {
        rdd::AreaSelection sel(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", (root / "sub" / "people.dbf").string(), "EDIT", false));
        rdd::DbGoto(rt::Usual(1));
        rdd::FieldPut(2, rt::Usual(27));
        rdd::DbCloseArea();
    }
    rt::Array refreshed = run(*client, id, rt::Array{sym("INFOEX"), rt::Usual(2101), rt::Usual(), rt::Usual(2)});
    ASSERT_EQ(refreshed.at(0).toInt64(), 0);
    EXPECT_TRUE(refreshed.at(1 + tf::kReplyResult).asLogic());
    EXPECT_EQ(refreshed.at(1 + tf::kReplyRecno).toInt64(), 2);  // the client's record
    EXPECT_EQ(column(id, 1), (std::vector<std::string>{"P8      ", "P7      ", "P6      ", "P1      "}));
    run(*client, id, rt::Array{sym("INFOEX"), rt::Usual(2101), rt::Usual("ORDERBY=AGE;TABLE=\\sub\\older.qry;"),
                               rt::Usual(1)});
    EXPECT_EQ(column(id, 1), (std::vector<std::string>{"P6      ", "P1      ", "P7      ", "P8      ", "P9      ",
                                                         "P10     "}));
    // A refresh that cannot run keeps the result served.
    rt::Array failed = call(*client, id, 1, rt::Array{sym("INFOEX"), rt::Usual(2101), rt::Usual("GROUPBY=AGE;"),
                                                      rt::Usual(1)}).at(1).array();
    EXPECT_EQ(failed.at(0).toInt64(), -1);
    EXPECT_EQ(column(id, 1).size(), 6u);

    // Record arrays and counts read from a query as from a table.
    const uint16_t space = create(*client, "RDDSPACE");
    rt::Array rows = run(*client, space, rt::Array{sym("GETARRAYOFRECORDSEXSYNCH"),
                                                   rt::Usual("SELECT NAME, AGE FROM people ORDERBY AGE DESC"),
                                                   rt::Usual(rt::Array{rt::Usual("AGE")}), rt::Usual(2), rt::Usual(),
                                                   rt::Usual(), rt::Usual()});
    ASSERT_EQ(rows.at(1).array().size(), 2u);
    EXPECT_EQ(rows.at(1).array().at(0).array().at(0).toInt64(), 30);
    EXPECT_EQ(rows.at(1).array().at(1).array().at(0).toInt64(), 29);
    rt::Array counted = run(*client, space, rt::Array{sym("GETRECORDSCOUNTEX"), rt::Usual("TABLE=sub\\older.qry;"),
                                                      rt::Usual(rt::Array{}), rt::Usual(), rt::Usual(), rt::Usual(),
                                                      rt::Usual("AGE > 27")});
    EXPECT_EQ(counted.at(1).toInt64(), 3);
    EXPECT_EQ(resultFiles(), 1u);  // the open query table's only

    // Queries that cannot run fail the open with the SQL engine's message and leave nothing.
    struct Failing {
        const char* source;
        const char* message;
    } failing[] = {
        {"SELECT NAME FROM people GROUP BY NAME", "The SQL text is not understood: one table is expected"},
        {"SELECT NAME FROM ..\\people", "The table name leaves the served folder"},
        {"TABLE=..\\escape.qry;", "The query file does not exist"},
        {"GROUPBY=NAME;TABLE=sub\\older.qry;", "The SQL engine cannot run the query parameter GROUPBY"},
        {"SELECT MEMOWRIT('x', NAME) FROM people", "MEMOWRIT() is not allowed"},
    };
    for (const Failing& f : failing) {
        rt::Array r = openTable(*client, f.source, "F", 5);
        ASSERT_EQ(r.at(0).toInt64(), -1) << f.source;
        EXPECT_NE(r.at(1).array().at(5).string().find(f.message), std::string::npos) << r.at(1).array().at(5).string();
    }
    EXPECT_EQ(resultFiles(), 1u);

    // The object's release drops its result; the session's end its folder.
    EXPECT_EQ(values(*client, id, 1, rt::Array{sym("AXIT")}).at(0).asLogic(), true);
    EXPECT_EQ(resultFiles(), 0u);
    EXPECT_FALSE(fs::is_empty(privateRoot));
    client->request(tb::makeLong(0, 1 + 4), rt::Array{sym("QUIT_SESSION")});
    EXPECT_TRUE(eventually([&] { return fs::is_empty(privateRoot); }));
}

}  // namespace
