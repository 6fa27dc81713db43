// The extension functions against the engine server: query parameters and
// SQL texts, record arrays equal to the local driver's rows, a remote area
// switched to its snapshot (inline and streamed) on the same alias, order,
// record and values, the #RDDSPACE functions with full and empty replies,
// server-side evaluation with texts and with a codeblock, transactions, table
// keys kept out of traces, local opens of server tables with and without their
// folder key, and the checks of decoded server folders.
#include "driver_fixture.h"
#include "platform/os/environment.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro.h"
#include "zor40/session/session_track.h"

namespace {

using zct::DriverTest;
using zct::sym;
using namespace zorcdx;
namespace fs = std::filesystem;

// Values as text, arrays with their elements.
std::string text(const rt::Usual& v) {
    if (!v.isArray()) return zor40::valueText(v);
    std::string out = "{";
    for (size_t i = 0; i < v.array().size(); ++i) out += (i ? ", " : "") + text(v.array().at(i));
    return out + "}";
}

// The query parameters are process-wide state that keeps growing across calls, so each stage
// clears it first. The texts below also show that a query consumes them: afterwards
// __ZorQryGetParams answers only ";".
TEST(QueryTexts, ParametersAndSqlTextsFollowTheirRules) {
    __ZorQryClearParams();
    // An empty third argument adds nothing, so the stored text holds just the WHERE and ORDERBY
    // pairs, each closed by ";".
    ZorQrySetParams("ID<3", "NAME", "");
    EXPECT_EQ(__ZorQryGetParams(), "WHERE=ID<3;ORDERBY=NAME;");
    EXPECT_EQ(ZorQryAddParam("ASYNC", "Y"), "WHERE=ID<3;ORDERBY=NAME;ASYNC=Y;");
    // An empty name appends the value alone, with no "=". The answer lacks the closing ";", which
    // the getter at the next line adds.
    EXPECT_EQ(ZorQryAddParam("", "RAW"), "WHERE=ID<3;ORDERBY=NAME;ASYNC=Y;RAW");
    EXPECT_EQ(__ZorQryGetParams(), "WHERE=ID<3;ORDERBY=NAME;ASYNC=Y;RAW;");
    // A name ending in .qry gets every pending parameter plus TABLE=<name>. The call also consumes
    // the parameters, as the next line shows.
    EXPECT_EQ(queryTableText("sales.qry"), "WHERE=ID<3;ORDERBY=NAME;ASYNC=Y;RAW;TABLE=sales.qry;");
    EXPECT_EQ(__ZorQryGetParams(), ";");  // taken by the one query
    __ZorQryClearParams();
    // With no parameters pending, a .dbf name comes back unchanged.
    EXPECT_EQ(queryTableText("sales.dbf"), "sales.dbf");

    struct Case {
        const char* where;
        const char* sql;
        const char* folder;
        const char* text;
    };
    const Case cases[] = {
        {"", "SELECT * FROM T", "DEF\\", "SELECT * FROM T"},
        {"", "SELECT *\r\nFROM T", "DEF\\", "SELECT *FROM T"},
        {"", "DATA\\SUB\\SELECT * FROM T", "DATA\\SUB\\", "SELECT * FROM T"},
        {"", "C:\\DATA\\SELECT * FROM T", "", "C:\\DATA\\SELECT * FROM T"},
        {"", "SELECT * FROM DATA\\T", "DEF\\", "SELECT * FROM DATA\\T"},
        {"ID<3", "SELECT * FROM T", "DEF\\", "SELECT * FROM T WHERE ID<3"},  // cut at the first ";"
    };
    for (const Case& c : cases) {
        // NAME goes in as ORDERBY next to each WHERE, yet only the WHERE part reaches the expected
        // SQL text.
        ZorQrySetParams(c.where, *c.where ? "NAME" : "", "");
        SqlRequest r = sqlRequest(c.sql, " DEF\\ ");
        EXPECT_EQ(r.folder, c.folder) << c.sql;
        EXPECT_EQ(r.text, c.text) << c.sql;
        // Each sqlRequest consumes the pending parameters, whether any were set or not.
        EXPECT_EQ(__ZorQryGetParams(), ";");
    }
    __ZorQryClearParams();
    ZorQryAddParam("ASYNC", "Y");
    // A pending ASYNC parameter becomes a trailing " ASYNC " in the SQL text.
    EXPECT_EQ(sqlRequest("SELECT * FROM T", "").text, "SELECT * FROM T ASYNC ");
}

// An empty reply falls back to the type's empty value: 0, .F., "" or {}. A reply with an element
// answers that element.
TEST(ResponseValues, AnEmptyReplyGivesTheEmptyValueOfTheType) {
    struct Case {
        rt::Array reply;
        ResponseType type;
        const char* shown;
    };
    const Case cases[] = {
        {{}, ResponseType::Number, "0"},
        {{}, ResponseType::Logic, ".F."},
        {{}, ResponseType::Text, ""},
        {{}, ResponseType::Array, "{}"},
        {{rt::Usual(7)}, ResponseType::Number, "7"},
        {{rt::Usual(true)}, ResponseType::Logic, ".T."},
        {{rt::Usual("x")}, ResponseType::Text, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(__GetResponse(c.reply, c.type)), c.shown);
}

// traceableCommand keeps the command's length and its first `shown` elements as they are. No
// element may still contain the key text. For _SYS the subcommand symbol is the second kept
// element.
TEST(TableKeys, NoTraceShowsAKey) {
    struct Case {
        rt::Array command;
        size_t shown;
    };
    const Case cases[] = {
        {{sym("SETDBENCRYPTION"), rt::Usual("F:\\DATA\\"), rt::Usual("secret-key")}, 1},
        {{sym("DBMODIFY"), rt::Usual("T"), rt::Usual(), rt::Usual("secret-key")}, 1},
        {{sym("_SYS"), sym("SETUSERPASSWORD"), rt::Usual("u"), rt::Usual("secret-key")}, 2},
    };
    for (const Case& c : cases) {
        rt::Array shown = zor40::traceableCommand(c.command);
        ASSERT_EQ(shown.size(), c.command.size());
        EXPECT_EQ(text(rt::Usual(shown)).find("secret"), std::string::npos);
        for (size_t i = 0; i < c.shown; ++i) EXPECT_EQ(text(shown.at(i)), text(c.command.at(i)));
    }
    // A command outside the keyed set is traced unchanged, even when an argument contains
    // "secret".
    rt::Array other{sym("DBCOMPARE"), rt::Usual("secret")};
    EXPECT_EQ(text(rt::Usual(zor40::traceableCommand(other))), text(rt::Usual(other)));
}

// Without the setting, an absolute drive, UNC or POSIX folder is accepted. Empty, relative, ".."
// and control-character folders are refused. With the setting, the ";"-separated roots match
// regardless of case and separator style. A root must end at a separator, so F:\\ZORRO is not
// under F:\\ZOR.
TEST(ServerFolders, OnlyAPlainFolderUnderALocalRootIsUsed) {
    struct Case {
        const char* roots;
        const char* folder;
        bool valid;
    };
    const Case cases[] = {
        {nullptr, "F:\\ZOR\\DATA\\", true},
        {nullptr, "\\\\HOST\\SHARE\\DATA\\", true},
        {nullptr, "/srv/zor/", true},
        {nullptr, "", false},
        {nullptr, "DATA\\", false},
        {nullptr, "F:\\ZOR\\..\\WINDOWS\\", false},
        {nullptr, "F:\\ZOR\\\x01\\", false},
        {"F:\\ZOR;G:/other", "f:/zor/data/", true},
        {"F:\\ZOR;G:/other", "G:\\OTHER\\", true},
        {"F:\\ZOR;G:/other", "F:\\ZORRO\\", false},
        {"F:\\ZOR;G:/other", "H:\\", false},
    };
    for (const Case& c : cases) {
        if (c.roots)
            setenv(kLocalRootsSetting, c.roots, 1);
        else
            unsetenv(kLocalRootsSetting);
        EXPECT_EQ(validDecodedFolder(c.folder), c.valid) << c.folder;
    }
    // Removed so that later tests run with no local roots.
    unsetenv(kLocalRootsSetting);
}

class Extensions : public DriverTest {
protected:
    // The rows of a local area from its current record: each field of `fields` (names).
    rt::Array oracleRows(const std::vector<const char*>& fields, size_t maximum) {
        // Reads forward from the current record, for at most `maximum` rows, stopping at end of
        // file. The area is left past the last row read.
        rt::Array rows;
        for (size_t n = 0; n < maximum && !rdd::Eof(); ++n) {
            rt::Array row;
            for (const char* f : fields) row.push_back(rdd::FieldGet(rdd::FieldPos(f)));
            rows.push_back(rt::Usual(row));
            rdd::DbSkip(1);
        }
        return rows;
    }
    // Builds the field list as plain name strings, which is the form the record-array requests
    // take.
    rt::Array names(std::initializer_list<const char*> fields) {
        rt::Array a;
        for (const char* f : fields) a.push_back(rt::Usual(f));
        return a;
    }
};

TEST_F(Extensions, RecordArraysEqualTheLocalRows) {
    connect();
    rdd::WorkArea* oracle = openLocal("customer.dbf", "ORACLE");
    ASSERT_NE(oracle, nullptr);
    // The oracle starts at record 1 so that its rows line up with the remote area's starting
    // record.
    rdd::DbGoto(rt::Usual(1));
    rt::Array expected = oracleRows({"ID", "NAME", "BORN", "NOTE"}, 25);
    // Rows start at the area's record: the open leaves it on the first.
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->lRecno, 1u);
    // Asks for 25 rows of the four fields. The result must match the local rows exactly when both
    // are rendered as text.
    rt::Usual rows = zorGetArrayOfRecords(names({"ID", "NAME", "BORN", "NOTE"}), rt::Usual(25), {}, {});
    EXPECT_EQ(text(rows), text(rt::Usual(expected)));
    EXPECT_EQ(recorded("GETARRAYOFRECORDSSYNCH").size(), 1u);

    // A leading "=" marks an expression the server evaluates. With the filter RECNO() > 2997 and a
    // limit of 3, this gives records 2998 to 3000, each with twice its number.
    rt::Usual ex = zorGetArrayOfRecordsEx("customer", names({"=RECNO()", "=RECNO()*2"}), rt::Usual(3), {}, {},
                                          rt::Usual("RECNO() > 2997"));
    EXPECT_EQ(text(ex), "{{2998, 5996}, {2999, 5998}, {3000, 6000}}");
    // RECNO() > 2990 leaves records 2991 to 3000, which is 10.
    EXPECT_EQ(zorCountRecords("customer", rt::Usual(rt::Array()), {}, {}, {}, rt::Usual("RECNO() > 2990")), 10);
    // With a limit of 5 the count stops at 5.
    EXPECT_EQ(zorCountRecords("#CUSTOMER", rt::Usual(rt::Array()), rt::Usual(5), {}, {}, {}), 5);

    rt::Array withBlock = names({"ID"});
    // A compiled codeblock in the field list cannot go on the wire. Both calls answer NIL and log
    // the refusal.
    withBlock.push_back(rt::MacroCompile("{|| ID }"));
    EXPECT_TRUE(zorGetArrayOfRecords(withBlock, {}, {}, {}).isNil());
    EXPECT_TRUE(zorGetArrayOfRecordsEx("customer", withBlock, {}, {}, {}, {}).isNil());
    EXPECT_NE(driverLog().find("a codeblock cannot be sent"), std::string::npos);
    // Still one request, so neither refused call sent anything.
    EXPECT_EQ(recorded("GETARRAYOFRECORDSSYNCH").size(), 1u);
}

TEST_F(Extensions, SqlPrepareAnswersTheServersRecordSet) {
    connect();
    std::string out = ZORSQLPrepare("SELECT RECNO(), CITY FROM customer WHERE RECNO() < 3");
    // The answer is a tab-separated header line followed by one line per record, each ended by
    // CR/LF.
    EXPECT_EQ(out, "RECNO()\tCITY\r\n1\tVenezia\r\n2\tCitt\xE0 di Castello\r\n");
    ZorQrySetParams("ID = 1851107", "", "");
    out = ZORSQLPrepare("SELECT CODE FROM customer");
    EXPECT_EQ(out, "CODE\r\nC214168\r\n");
    EXPECT_EQ(__ZorQryGetParams(), ";");
    // A statement that yields no record set answers an empty text.
    EXPECT_EQ(ZORSQLPrepare("DROP TABLE customer"), "");
}

TEST_F(Extensions, TheSpaceFunctionsSendTheirCommands) {
    connect();
    rt::Usual st = ZorDbGetStruct("customer");
    ASSERT_TRUE(st.isArray());
    EXPECT_EQ(st.array().size(), 8u);
    EXPECT_EQ(text(st.array().at(0)), "{ID, N, 8, 0}");
    // Comparing a table with itself answers 0 and leaves no space error behind.
    EXPECT_EQ(ZorDbCompare("customer", {}, "customer", {}), 0);
    EXPECT_EQ(ZorGetRddSpaceLastError(), "");
    EXPECT_TRUE(ZorSetDefault({}).isString());

    rt::Array pairs = environmentPairs();
    ASSERT_EQ(pairs.size(), 16u);
    // The sync sends exactly one SET command. Its second element holds the 16 pairs in the
    // client's order, each starting with its setting number.
    ZorSyncEnvSettings();
    std::vector<engine::RecordedRequest> sent = recorded("SET");
    ASSERT_EQ(sent.size(), 1u);
    // The setting numbers travel in this order, each with the client's value.
    ASSERT_GE(sent[0].command.size(), 2u);
    ASSERT_TRUE(sent[0].command.at(1).isArray());
    const rt::Array& wire = sent[0].command.at(1).array();
    const int numbers[] = {1, 2, 3, 46, 4, 5, 7, 8, 9, 10, 11, 39, 41, 44, 98, 99};
    ASSERT_EQ(wire.size(), std::size(numbers));
    for (size_t i = 0; i < wire.size(); ++i) {
        ASSERT_TRUE(wire.at(i).isArray()) << i;
        EXPECT_EQ(wire.at(i).array().at(0).toInt64(), numbers[i]) << i;
        EXPECT_EQ(text(wire.at(i)), text(pairs.at(i))) << i;
    }

    // Given a value, the call stores it and answers it. A NIL call answers the stored value and
    // leaves none, so a second NIL call answers NIL.
    EXPECT_EQ(text(ZORCDX_ModifyEncrypted(rt::Usual("v"))), "v");
    EXPECT_EQ(text(ZORCDX_ModifyEncrypted({})), "v");
    EXPECT_TRUE(ZORCDX_ModifyEncrypted({}).isNil());
}

TEST_F(Extensions, EvaluationSendsTextsAndRefusesCodeblocks) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr);
    // The expression is evaluated while RECNO() <= 10. It answers the count, 10, while the last
    // result, 20, is record 10 times 2. The record pointer is back at 1 afterwards.
    rt::Usual ran = zorEvalDb(rt::Usual("RECNO() * 2"), rt::Usual("RECNO() <= 10"), {}, {}, {}, {}, {});
    EXPECT_EQ(text(ran), "10");
    EXPECT_EQ(text(zorGetLastEvalResult()), "20");
    EXPECT_EQ(rdd::RecNo(), 1u);
    // A codeblock is refused: the call answers NIL and sends nothing, so there is still only one
    // EVALDB request.
    EXPECT_TRUE(zorEvalDb(rt::MacroCompile("{|| ID }"), {}, {}, {}, {}, {}, {}).isNil());
    EXPECT_NE(driverLog().find("a codeblock cannot be sent"), std::string::npos);
    EXPECT_EQ(recorded("EVALDB").size(), 1u);
}

TEST_F(Extensions, TransactionsNeedAnAreaAndRefreshTheRemoteOnes) {
    connect();
    // An empty area is selected, so there is no journal to count or commit.
    rdd::DbSelectArea(rt::Usual(int32_t(1000)));
    EXPECT_EQ(StCount(), 0);
    EXPECT_FALSE(StCommit());
    rdd::WorkArea* a = openRemote("EDITED");
    ASSERT_NE(a, nullptr);
    // Both cache refreshes succeed on a remote area.
    EXPECT_EQ(rddDbCacheRefresh(a), rdd::SUCCESS);
    EXPECT_EQ(ZorDbSkipCacheRefresh(), rdd::SUCCESS);
}

TEST_F(Extensions, AKeyRegisteredAgainIsTheOneUsedAndNoLogShowsIt) {
    conn = connect();
    // Registering the same folder again replaces its key rather than adding a second one.
    EXPECT_EQ(text(ZORCDX_SetEncryptionKey("\\", "Sekrit-One")), ".T.");
    EXPECT_EQ(text(ZORCDX_SetEncryptionKey("\\", "Sekrit-Two")), ".T.");
    EXPECT_EQ(driver().keys.size(), 1u);
    // __CheckEncryption puts the key of the file's folder into kKeyVariable. A file in another
    // folder gets an empty variable.
    ASSERT_TRUE(__CheckEncryption(conn, "\\CUSTOMER.DBF"));
    EXPECT_EQ(os::GetEnv(kKeyVariable, "?"), "Sekrit-Two");
    ASSERT_TRUE(__CheckEncryption(conn, "\\OTHER\\CUSTOMER.DBF"));
    EXPECT_EQ(os::GetEnv(kKeyVariable, "?"), "");
    // A refused folder keeps the key all the same.
    EXPECT_NE(text(ZORCDX_SetEncryptionKey("\\NOWHERE\\", "Sekrit-Three")), ".T.");
    EXPECT_EQ(driver().keys.size(), 2u);
    // Each of the three registrations sent a request, including the refused one.
    EXPECT_EQ(recorded("SETDBENCRYPTION").size(), 3u);
    EXPECT_EQ(driverLog().find("Sekrit"), std::string::npos);
    EXPECT_EQ(traces->count("Sekrit"), 0u);
    // Cleared so that the key does not reach later tests.
    os::SetEnv(kKeyVariable, std::string_view());
}

TEST_F(Extensions, ALocalOpenOfAServerTableNeedsItsFolderKey) {
    // A server table enciphered by the local driver with the key "Right-Key".
    os::SetEnv(kKeyVariable, std::string_view("Right-Key"));
    const std::string file = (root / "KEYED.DBF").string();
    ASSERT_TRUE(rdd::DbCreate(file, zct::structure({{"NAME", "C", 10, 0}}), "LUMCDX"));
    os::SetEnv(kKeyVariable, std::string_view());
    conn = connect();
    // Maps the server name to the local file path that is opened below.
    const std::string local = __GetServerPath(conn, "\\KEYED.DBF");
    ASSERT_FALSE(local.empty());

    struct Case {
        std::optional<std::string> key;  // registered for the root folder (replacing the last), or none
        int gencode;                     // 0: the open succeeds
        const char* description;
    } cases[] = {
        {std::nullopt, 101, "Encryption key missing"},
        {std::string("Wrong-Key"), 102, "Encryption key error"},
        {std::string("Right-Key"), 0, ""},
    };
    for (const Case& c : cases) {
        // Keys are registered cumulatively. The first case runs before any key exists, and the
        // third replaces the wrong key for the root folder.
        if (c.key) ZORCDX_SetEncryptionKey("\\", *c.key);
        // Each open is preceded by a check, which puts the root folder's registered key, or none,
        // into the variable.
        ASSERT_TRUE(__CheckEncryption(conn, "\\KEYED.DBF"));
        const size_t raisedBefore = raisedCount();
        LocalOpen open;
        open.newArea = true;
        open.driver = rt::Usual("LUMCDX");
        open.file = local;
        open.shared = rt::Usual(true);
        // This open raises its error: code 101 with no key, 102 with a wrong key.
        const bool opened = __DbfEngineUse(open, true);
        EXPECT_EQ(opened, c.gencode == 0) << c.description;
        if (c.gencode == 0) {
            EXPECT_EQ(raisedCount(), raisedBefore);
            EXPECT_EQ(rdd::RddName(), "LUMCDX");
            EXPECT_EQ(rdd::LastRec(), 0u);
            rdd::DbCloseArea();
        } else {
            EXPECT_GT(raisedCount(), raisedBefore) << c.description;
            EXPECT_EQ(lastRaisedGenCode(), c.gencode);
            EXPECT_EQ(lastRaisedDescription(), c.description);
        }
        // The same through the open that never raises.
        ASSERT_TRUE(__CheckEncryption(conn, "\\KEYED.DBF"));
        const size_t raisedQuiet = raisedCount();
        // The quiet open answers only success or failure and raises nothing.
        EXPECT_EQ(NOERR_DBUSEAREA(open), c.gencode == 0) << c.description;
        EXPECT_EQ(raisedCount(), raisedQuiet);
        if (c.gencode == 0) rdd::DbCloseArea();
    }
    // No log or trace ever shows either key text.
    EXPECT_EQ(driverLog().find("Wrong-Key"), std::string::npos);
    EXPECT_EQ(traces->count("Wrong-Key"), 0u);
    EXPECT_EQ(traces->count("Right-Key"), 0u);
    os::SetEnv(kKeyVariable, std::string_view());
}

TEST_F(Extensions, ServerPathsAreDecodedCheckedAndCached) {
    // The server decodes names under this root, so results can be checked against a known prefix.
    options.decodedRoot = "F:\\ZOR\\";
    conn = connect();
    fs::create_directories(root / "sub");
    // A name with a drive is already local and passes through as it is.
    EXPECT_EQ(__GetServerPath(conn, "C:\\LOCAL\\T.DBF"), "C:\\LOCAL\\T.DBF");
    // The decoded folder takes the case found on disk ("sub"). A second name in that folder, in
    // any case, is served from the cache, which is why only one DECODEPATH request is recorded.
    EXPECT_EQ(__GetServerPath(conn, "\\SUB\\T.DBF"), "F:\\ZOR\\sub\\T.DBF");
    EXPECT_EQ(__GetServerPath(conn, "\\sub\\U.DBF"), "F:\\ZOR\\sub\\U.DBF");
    EXPECT_EQ(recorded("DECODEPATH").size(), 1u);
    // A folder the server does not know decodes to "": refused, logged, not cached.
    EXPECT_EQ(__GetServerPath(conn, "\\MISSING\\T.DBF"), "");
    EXPECT_EQ(__GetServerPath(conn, "\\MISSING\\T.DBF"), "");
    EXPECT_EQ(recorded("DECODEPATH").size(), 3u);
    EXPECT_NE(driverLog().find("is refused"), std::string::npos);
}

// The parameter chooses an inline snapshot when true and a streamed one when false.
class Snapshots : public Extensions, public ::testing::WithParamInterface<bool> {};

TEST_P(Snapshots, MoveLocalSwitchesTheAreaToItsCopy) {
    // A limit of 0 forces streaming, which is why READBLOCK requests appear only in the false
    // case.
    options.inlineSnapshotBytes = GetParam() ? (64u << 20) : 0;
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER", "CUST");
    ASSERT_NE(a, nullptr);
    const uint32_t area = a->uiArea;
    rdd::WorkArea* oracle = openLocal("customer.dbf", "ORACLE");
    ASSERT_NE(oracle, nullptr);
    // Taken from the oracle's first record, which is where the remote area stands after its open.
    const std::string before = text(rt::Usual(oracleRows({"ID", "CODE", "NOTE"}, 5)));
    rdd::DbSelectArea(rt::Usual(int32_t(area)));
    const uint32_t order = rdd::OrdNumber();
    const uint32_t recno = rdd::RecNo();

    // The switch keeps the area number, alias, order and record. The copy reads the same rows as
    // the local table.
    ASSERT_TRUE(MoveLocal(0));
    EXPECT_EQ(rdd::currentAreaNumber(), area);
    EXPECT_EQ(rdd::RddName(), "LUMCDX");  // laid over DBFCDX
    EXPECT_EQ(rdd::Alias(), "CUST");
    EXPECT_EQ(rdd::OrdNumber(), order);
    EXPECT_EQ(rdd::RecNo(), recno);
    EXPECT_EQ(text(rt::Usual(oracleRows({"ID", "CODE", "NOTE"}, 5))), before);
    EXPECT_EQ(recorded("_ZIPAREAFILES2").size(), 1u);
    EXPECT_EQ(recorded("READBLOCK").empty(), GetParam());
    // A second switch fails because the area is already local.
    EXPECT_FALSE(MoveLocal(0));  // no longer remote

    // The copy's transactions are the local driver's journal.
    EXPECT_EQ(StCount(), 0);
    // Begin adds one level to the journal, and both rollback and commit bring the count back to 0.
    StBegin();
    EXPECT_EQ(StCount(), 1);
    StRollBack();
    EXPECT_EQ(StCount(), 0);
    StBegin();
    EXPECT_TRUE(StCommit());
    EXPECT_EQ(StCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(InlineAndStreamed, Snapshots, ::testing::Bool());

}  // namespace
