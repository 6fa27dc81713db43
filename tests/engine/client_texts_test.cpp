// Client texts against the allow-list: every command that runs a text from the
// client (filters, EVALDB, LOCATE, record arrays' columns, FOR and WHILE,
// order keys and conditions, SQL) with a table of allowed and refused texts.
// Refused texts fail their command naming what they reached, leave a log line,
// and run nothing: the files they would write stay absent.
#include "table_fixture.h"
#include "zor40/diag/value_text.h"

namespace fs = std::filesystem;
using tb::sym;

namespace {

class ClientTexts : public tb::TableServerTest {
protected:
    void SetUp() override {
        // Two tables with the same structure, ten rows each: the names P1 to P10 and the ages 21
        // to 30.
        TableServerTest::SetUp();
        rt::Array structure{tb::fieldSpec("NAME", "C", 8, 0), tb::fieldSpec("AGE", "N", 3, 0)};
        for (const char* table : {"people.dbf", "other.dbf"}) {
            makeTable(table, structure, [] {
                for (int i = 1; i <= 10; ++i) {
                    ASSERT_TRUE(rdd::DbAppend());
                    rdd::FieldPut(1, rt::Usual("P" + std::to_string(i)));
                    rdd::FieldPut(2, rt::Usual(20 + i));
                }
            });
        }
        startTables();
    }
    // Opens a table in the given client area. A 0 first in the reply means success, and the second
    // element is the handle for later commands.
    uint16_t openOk(tb::RawClient& c, const char* name, const char* alias, int clientArea) {
        rt::Array reply = openTable(c, name, alias, clientArea);
        EXPECT_EQ(reply.at(0).toInt64(), 0) << "the table did not open";
        return uint16_t(reply.at(1).toInt64());
    }
};

TEST_F(ClientTexts, AllowedTextsRunAndRefusedOnesFailNamingWhatTheyReachAndRunNothing) {
    const uint16_t table = openOk(*client, "people", "PEOPLE", 7);
    const uint16_t space = create(*client, "RDDSPACE");
    // The SQL engine is created with an empty string as its only argument.
    const uint16_t sql = create(*client, "SQLENGINE", {rt::Usual("")});
    // A table of another session: its alias is out of this session's reach.
    tb::RawClient stranger(port());
    loginLI(stranger, "clerk1", "secret");
    openOk(stranger, "other", "OTHER", 3);

    struct Text {
        std::string text;
        const char* refused;  // null: allowed
        bool inKeys = true;   // allowed in an order's key or FOR text, which the table's driver runs
    };
    int n = 0;
    // Builds a text that calls the given function with a new file under outside. n counts up, so
    // each use names its own file, f1, f2 and so on.
    auto writes = [&](const char* how) {
        return std::string(how) + "(\"" + (outside / ("f" + std::to_string(++n) + ".txt")).string() + "\", \"x\")";
    };
    // Each text is paired with the name its refusal must mention, or null when it is allowed. Only
    // the row with an alias and FIELD-> is kept out of the key commands.
    const std::vector<Text> texts = {
        {"AGE > 25", nullptr},
        {"UPPER(NAME) = 'P1' .OR. SUBSTR(NAME, 2, 1) == '2'", nullptr},
        {"IIF(EMPTY(NAME), .F., RECNO() > 2 .AND. !DELETED())", nullptr},
        {"DTOS(DATE()) > '2000' .AND. STR(AGE, 3) $ ' 25 26 27'", nullptr},
        {"PEOPLE->AGE > 0 .AND. FIELD->AGE < 99", nullptr, false},
        {writes("MEMOWRIT") + " .OR. .T.", "MEMOWRIT()"},
        {"&('" + writes("MEMOWRIT") + "') .OR. .T.", "&"},
        {"M->ANYTHING == NIL .OR. .T.", "M->"},
        {"ANYTHING == NIL .OR. .T.", "ANYTHING"},
        {"ERRORBLOCK() == NIL .OR. .T.", "ERRORBLOCK()"},
        {"SETDELETED(.T.) .OR. .T.", "SETDELETED()"},
        {"DBINFO(1, 'x') == NIL .OR. .T.", "DBINFO()"},
        {"EVAL({|| .T.})", "EVAL()"},
        {"CREATEINSTANCE(#RDDSPACE) == NIL .OR. .T.", "CREATEINSTANCE()"},
        {"OTHER->AGE > 0", "OTHER->"},
        {"NAME:LEN > 0", ":LEN"},
    };
    struct Command {
        const char* what;
        uint16_t object;
        bool key;
        std::function<rt::Array(const std::string&)> make;
    };
    const rt::Usual nil;
    // Each command builds the message for one server method, with the text in the argument under
    // test and nil elsewhere. Commands marked key are given only texts allowed in keys.
    const std::vector<Command> commands = {
        {"filter", table, false, [](const std::string& t) { return rt::Array{sym("SETFILTER"), rt::Usual(t)}; }},
        {"EVALDB block", table, false,
         [&](const std::string& t) { return rt::Array{sym("EVALDB"), rt::Usual(t), nil, nil, nil, nil, nil}; }},
        {"EVALDB FOR", table, false,
         [&](const std::string& t) { return rt::Array{sym("EVALDB"), rt::Usual("AGE"), rt::Usual(t), nil, nil, nil, nil}; }},
        {"EVALDB WHILE", table, false,
         [&](const std::string& t) { return rt::Array{sym("EVALDB"), rt::Usual("AGE"), nil, rt::Usual(t), nil, nil, nil}; }},
        {"LOCATE", table, false, [](const std::string& t) { return rt::Array{sym("LOCATE"), rt::Usual(t)}; }},
        {"order FOR", table, true,
         [&](const std::string& t) {
             return rt::Array{sym("SETORDERCONDITION"), rt::Usual(t), nil, nil, nil, nil, nil, nil, nil, nil, nil};
         }},
        {"order key", table, true,
         [&](const std::string& t) { return rt::Array{sym("CREATEORDER"), rt::Usual("T"), nil, rt::Usual(t), nil}; }},
        {"column", space, false,
         [&](const std::string& t) {
             // The text goes in as a column entry with "=" in front of it.
             return rt::Array{sym("GETARRAYOFRECORDSEXSYNCH"), rt::Usual("people"), rt::Usual(rt::Array{rt::Usual("=" + t)}),
                              nil, nil, nil, nil};
         }},
        {"record-array FOR", space, false,
         [&](const std::string& t) {
             return rt::Array{sym("GETARRAYOFRECORDSEXSYNCH"), rt::Usual("people"), rt::Usual(rt::Array{}), nil, nil, nil,
                              rt::Usual(t)};
         }},
        {"record-array WHILE", space, false,
         [&](const std::string& t) {
             // 7 is the client area where this test opened people.
             return rt::Array{sym("GETARRAYOFRECORDSSYNCH"), rt::Usual(7), rt::Usual(rt::Array{}), nil, nil, rt::Usual(t),
                              nil, nil};
         }},
        {"count FOR", space, false,
         [&](const std::string& t) {
             return rt::Array{sym("GETRECORDSCOUNT"), rt::Usual("PEOPLE"), rt::Usual(rt::Array{}), nil, nil, nil, rt::Usual(t)};
         }},
        {"indexes", space, true,
         [&](const std::string& t) {
             rt::Array order{rt::Usual("X"), rt::Usual("NAME"), rt::Usual(t), rt::Usual(false)};
             // Builds the index on other_copy, the copy made from other.dbf just below.
             return rt::Array{sym("DBMAKEINDEXES"), rt::Usual("other_copy"), rt::Usual(rt::Array{rt::Usual(order)}), nil};
         }},
        {"SQL", sql, false,
         [&](const std::string& t) {
             return rt::Array{sym("EXECUTE"), rt::Usual("SELECT NAME FROM people WHERE " + t), nil};
         }},
    };
    fs::copy_file(root / "other.dbf", root / "other_copy.dbf");
    for (const Command& c : commands) {
        for (const Text& t : texts) {
            if (c.key && !t.inKeys) continue;
            SCOPED_TRACE(std::string(c.what) + ": " + t.text);
            // A reply starting with 0 means the command ran. A reply starting with -1 carries an
            // error array as its second element, whose element 5 is the description.
            rt::Array reply = run(*client, c.object, c.make(t.text));
            if (!t.refused) {
                EXPECT_EQ(reply.at(0).toInt64(), 0) << zor40::valueText(rt::Usual(reply));
                continue;
            }
            ASSERT_EQ(reply.at(0).toInt64(), -1);
            std::string description = reply.at(1).array().at(5).string();
            EXPECT_NE(description.find(std::string(t.refused) + " is not allowed"), std::string::npos) << description;
            // The refusal must also leave a log line naming what the text reached.
            EXPECT_TRUE(logged(std::string(t.refused) + " is not allowed")) << t.refused;
        }
        // The filter is cleared after each command, so an allowed filter cannot narrow what the
        // next command sees.
        run(*client, table, rt::Array{sym("CLEARFILTER")});
    }
    // Nothing a refused text asked for ran.
    EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
