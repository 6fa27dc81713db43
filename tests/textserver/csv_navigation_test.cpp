/*
 * Drives a CSV data server through its message interface and checks how it moves between rows,
 * when it learns its row count, how it consults and notifies registered clients, how filters limit
 * movement, and which fixed answers it gives while read only. Each test opens a server on a file
 * written into a temporary Folder by openCsv, then reads properties and calls methods by name
 * through get, put and send. Probe is a native runtime class whose NOTIFY method logs every call
 * and returns a chosen answer for kind 2, so tests can see the order of notifications and refuse
 * moves.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "csv_test_support.h"
#include "platform/os/file_handles.h"

using namespace texttest;

namespace {

// A client of a data server: records every notification and answers the intent to
// move (kind 2) as told.
class Probe : public rt::Object {
public:
    explicit Probe(const rt::ClassDef* c) : rt::Object(c) {}
    // Each NOTIFY call appends its kind, then + and the second argument's text when there is one,
    // giving entries such as "3+NIL" or "10+d".
    std::vector<std::string> seen;
    // Returned for kind 2 only. It starts true, so moves are granted until a test sets it false.
    Usual answer = Usual(true);
};

Usual makeProbe() {
    // The function-local static runs the builder once per process, so repeated makeProbe calls
    // create instances without defining the class again.
    static const bool defined = [] {
        rt::ClassBuilder("TEXTTESTPROBE").native<Probe>().method("NOTIFY", [](rt::Object& o, rt::Args a) {
            auto& p = static_cast<Probe&>(o);
            std::string entry = std::to_string(a[0].asInt());
            if (a.size() > 1) entry += "+" + rt::asStringText(a[1]);
            p.seen.push_back(entry);
            // Only kind 2, the intent to move, gets the configured answer, and every other kind
            // returns NIL.
            return a[0].asInt() == 2 ? p.answer : Usual();
        });
        return true;
    }();
    (void)defined;
    return rt::CreateInstance(Symbol("TEXTTESTPROBE"));
}
// Assumes p holds an instance made by makeProbe, because the static_cast is not checked.
Probe& probe(const Usual& p) { return *static_cast<Probe*>(p.object()); }

// A header and five data rows whose first column is the row number, so first() also shows which
// row the server stands on.
std::string fiveRows() { return "A;B\r\n1;a\r\n2;b\r\n3;c\r\n4;d\r\n5;e\r\n"; }

// Each call writes five.csv again and opens a fresh server, so every server starts on row 1 and
// has read no row past it.
Usual openFive(Folder& dir) {
    CsvOptions o;
    o.header = true;
    return openCsv(dir.write("five.csv", fiveRows()), o);
}

int recNo(const Usual& s) { return get(s, "RecNo").asInt(); }
bool eof(const Usual& s) { return get(s, "EOF").asLogic(); }
bool bof(const Usual& s) { return get(s, "BOF").asLogic(); }
// Column 1 of the current row as text. At the end of the table it is an empty string.
std::string first(const Usual& s) { return rt::asStringText(send(s, "FieldGet", {Usual(1)})); }

TEST(CsvNavigation, BottomSkipsAndCounts) {
    Folder dir;
    Usual s = openFive(dir);
    // Only the start of the alias is checked: the file's base name and an underscore.
    EXPECT_EQ(get(s, "Alias").str().rfind("five_", 0), 0u);
    EXPECT_TRUE(send(s, "GoBottom").asLogic());
    EXPECT_EQ(recNo(s), 5);
    EXPECT_EQ(first(s), "5");
    EXPECT_EQ(get(s, "RecCount").asInt(), 5);
    // A second GoBottom stays on row 5 without EOF, because the bottom is the last real row and
    // not the row past it.
    send(s, "GoBottom");
    EXPECT_EQ(recNo(s), 5);
    EXPECT_FALSE(eof(s));

    // Skip past the end once the count is known: the end, all values blank.
    send(s, "GoTo", {Usual(3)});
    // 3 + 10 would be 13, but GoBottom already counted 5 rows, so the position stops at 6, one
    // past the last row.
    send(s, "Skip", {Usual(10)});
    EXPECT_EQ(recNo(s), 6);
    EXPECT_TRUE(eof(s));
    EXPECT_EQ(values(s), (std::vector<std::string>{"", ""}));
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 5);

    // While the count is not known the row number stays as computed.
    s = openFive(dir);
    send(s, "GoTo", {Usual(3)});
    send(s, "Skip", {Usual(10)});
    EXPECT_EQ(recNo(s), 13);
    EXPECT_TRUE(eof(s));
    // From 13, one step back lands on the last real row, 5, and not on 12.
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 5);

    // Skipping too far backward stops on row 1 with BOF set. A forward skip then clears BOF.
    send(s, "Skip", {Usual(-10)});
    EXPECT_EQ(recNo(s), 1);
    EXPECT_TRUE(bof(s));
    send(s, "Skip", {Usual(1)});
    EXPECT_FALSE(bof(s));
    EXPECT_EQ(first(s), "2");

    // Below row 1: row 1 with BOF.
    send(s, "GoTo", {Usual(-4)});
    EXPECT_EQ(recNo(s), 1);
    EXPECT_TRUE(bof(s));
    // Assigning RecNo moves the same way GoTo does, so row 4's values follow.
    put(s, "RecNo", Usual(4));
    EXPECT_EQ(first(s), "4");
    EXPECT_EQ(get(s, "LastRec").asInt(), 5);
}

TEST(CsvNavigation, TheFirstFieldGetCountsTheRows) {
    // After a value has been read the number of rows is known: a skip past the end
    // stops at the end, whichever row the value came from.
    struct Case {
        // The row to go to, how far to skip, and the RecNo expected afterwards. 6 means one past
        // the last row, with EOF set. For example, {2, 2, 4} stays inside the table and lands on
        // row 4.
        int from;
        int skip;
        int recNo;
    } cases[] = {{1, 10, 6}, {3, 10, 6}, {5, 1, 6}, {2, 2, 4}};
    Folder dir;
    for (const Case& c : cases) {
        Usual s = openFive(dir);
        send(s, "GoTo", {Usual(c.from)});
        // Reading a value is what makes the server count its rows. Checking that it equals from
        // also confirms where GoTo landed.
        EXPECT_EQ(first(s), std::to_string(c.from));
        send(s, "Skip", {Usual(c.skip)});
        EXPECT_EQ(recNo(s), c.recNo) << "from " << c.from << " by " << c.skip;
        EXPECT_EQ(eof(s), c.recNo == 6) << "from " << c.from << " by " << c.skip;
        EXPECT_EQ(first(s), c.recNo == 6 ? "" : std::to_string(c.recNo));
    }
    // Opening alone reads no further than the first row.
    Usual s = openFive(dir);
    // No value was read on this server, so the count is unknown and the skip from row 1 by 10
    // reports 11.
    send(s, "Skip", {Usual(10)});
    EXPECT_EQ(recNo(s), 11);
}

TEST(CsvNavigation, RecCountKeepsTheRowAndTellsNoOne) {
    Folder dir;
    Usual s = openFive(dir);
    Usual p = makeProbe();
    send(s, "RegisterClient", {p});
    send(s, "GoTo", {Usual(3)});
    // The notifications sent by RegisterClient and GoTo are discarded, so the probe later shows
    // only what RecCount might send.
    probe(p).seen.clear();
    EXPECT_EQ(get(s, "RecCount").asInt(), 5);
    EXPECT_EQ(recNo(s), 3);
    EXPECT_EQ(first(s), "3");
    // Counting the rows moved neither the current row nor sent anything to the client.
    EXPECT_TRUE(probe(p).seen.empty());
}

TEST(CsvNavigation, ACollectedServerClosesItsFile) {
    Folder dir;
    // The forced collection runs first so that servers left unreferenced by earlier tests have
    // closed their files before the baseline is taken.
    rt::CollectForced();
    size_t before = os::openHandleCount();
    {
        Usual s = openFive(dir);
        EXPECT_EQ(os::openHandleCount(), before + 1);
    }
    // Once s leaves scope nothing references it, and a forced collection has to close its file.
    rt::CollectForced();
    EXPECT_EQ(os::openHandleCount(), before);
}

TEST(CsvNavigation, AnEmptyTable) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    // A header and no data rows.
    Usual s = openCsv(dir.write("h.csv", "A;B\r\n"), o);
    EXPECT_TRUE(eof(s));
    EXPECT_EQ(get(s, "RecCount").asInt(), 0);
    send(s, "GoBottom");
    EXPECT_TRUE(eof(s));
    // With no rows, GoBottom leaves RecNo at 1 with EOF set.
    EXPECT_EQ(recNo(s), 1);
}

TEST(CsvNavigation, ClientsAreAskedAndTold) {
    Folder dir;
    Usual s = openFive(dir);
    Usual p = makeProbe();
    EXPECT_TRUE(send(s, "RegisterClient", {p}).asLogic());
    send(s, "Skip", {Usual(1)});
    // One skip first asks with kind 2, then tells kind 3 with a NIL argument after the move.
    EXPECT_EQ(probe(p).seen, (std::vector<std::string>{"2", "3+NIL"}));

    // From here on, every intent to move is refused.
    probe(p).answer = Usual(false);
    probe(p).seen.clear();
    EXPECT_FALSE(send(s, "GoTop").asLogic());
    EXPECT_FALSE(send(s, "GoBottom").asLogic());
    EXPECT_FALSE(send(s, "GoTo", {Usual(4)}).asLogic());
    EXPECT_FALSE(send(s, "Skip", {Usual(1)}).asLogic());
    EXPECT_FALSE(send(s, "SetFilter", {Usual(".T.")}).asLogic());
    // The five refused calls leave the server on row 2. Each asked once with kind 2 and sent
    // nothing after.
    EXPECT_EQ(recNo(s), 2);
    EXPECT_EQ(first(s), "2");
    EXPECT_EQ(probe(p).seen, (std::vector<std::string>(5, "2")));

    // While suspended no one is asked or told, and the intent is granted.
    probe(p).seen.clear();
    // While suspended, the skip is granted without asking anyone. The two resets that follow send
    // nothing to the client either.
    send(s, "SuspendNotification");
    EXPECT_TRUE(send(s, "Skip", {Usual(1)}).asLogic());
    send(s, "ResetNotification");
    send(s, "ResetNotification");
    EXPECT_TRUE(probe(p).seen.empty());

    // The notification table.
    probe(p).answer = Usual(true);
    // Notify passes kinds 0, 1, 3 and 10 through with their argument and kind 11 without it. Of 20
    // and 25, only one reaches the client, and it arrives as a bare 10.
    for (int kind : {0, 1, 3, 10, 11, 20, 25}) send(s, "Notify", {Usual(kind), Usual("d")});
    EXPECT_EQ(probe(p).seen, (std::vector<std::string>{"0+d", "1+d", "3+d", "10+d", "11", "10"}));

    probe(p).seen.clear();
    // A granted SetFilter asks with kind 2, then tells kind 10 with a NIL argument.
    EXPECT_TRUE(send(s, "SetFilter", {Usual(".T.")}).asLogic());
    EXPECT_EQ(probe(p).seen, (std::vector<std::string>{"2", "10+NIL"}));
    // After UnRegisterClient, the argument-less Skip adds nothing, so only the two SetFilter
    // entries remain.
    send(s, "UnRegisterClient", {p});
    send(s, "Skip");
    EXPECT_EQ(probe(p).seen.size(), 2u);
}

std::string namesFile() {
    // Rows whose NAME holds X: 1, 3 and 6 of 7.
    return "ID;NAME\r\n1;aXa\r\n2;b\r\n3;X\r\n4;c\r\n5;d\r\n6;xX\r\n7;e\r\n";
}

TEST(CsvFilter, ForwardsBackwardsAndBottom) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    Usual s = openCsv(dir.write("n.csv", namesFile()), o);
    // The filter text compiles, and Filter hands back the text exactly as written.
    ASSERT_TRUE(send(s, "SetFilter", {Usual("'X' $ Row:FieldGet(#NAME)")}).asLogic());
    EXPECT_EQ(get(s, "Filter").str(), "'X' $ Row:FieldGet(#NAME)");
    send(s, "GoTop");
    std::vector<int> seen;
    while (!eof(s)) {
        seen.push_back(recNo(s));
        send(s, "Skip", {Usual(1)});
    }
    // GoTop lands on the first accepted row. Each Skip(1) jumps to the next accepted row, and the
    // loop reaches EOF after row 6.
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 6}));
    // Stepping back from EOF gives the last accepted row, then the one before it.
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 6);
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 3);
    // GoTo a rejected row moves forward to the next accepted row, so 5 becomes 6.
    send(s, "GoTo", {Usual(5)});
    EXPECT_EQ(recNo(s), 6);
    // After GoTo(5) lands on 6, Skip(-1) counts from 6 and reaches 3.
    send(s, "GoTo", {Usual(5)});
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 3);
    send(s, "GoBottom");
    EXPECT_EQ(recNo(s), 6);
    EXPECT_EQ(first(s), "6");
    EXPECT_FALSE(eof(s));

    // No accepted row before: the first accepted row, with BOF.
    ASSERT_TRUE(send(s, "SetFilter", {Usual("Row:FieldGet(1) > '2'")}).asLogic());
    send(s, "GoTo", {Usual(3)});
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(recNo(s), 3);
    EXPECT_TRUE(bof(s));

    // A filter that accepts nothing.
    send(s, "SetFilter", {Usual(".F.")});
    send(s, "GoBottom");
    // With no accepted row, both GoBottom and GoTop end at EOF.
    EXPECT_TRUE(eof(s));
    send(s, "GoTop");
    EXPECT_TRUE(eof(s));

    // ClearFilter empties Filter, and GoBottom reaches the real last row again.
    send(s, "ClearFilter");
    EXPECT_EQ(get(s, "Filter").str(), "");
    send(s, "GoBottom");
    EXPECT_EQ(recNo(s), 7);
}

// Bytes this process has read from files so far (the kernel's count).
int64_t bytesReadByProcess() {
    // The file holds key and value pairs such as "rchar: 1234".
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t n = 0;
    // The loop reads pairs until it finds rchar. It returns -1 when the file is missing or lacks
    // that key, and the test below takes -1 as its cue to skip.
    while (io >> key >> n)
        if (key == "rchar:") return n;
    return -1;
}

// Rows read again while moving backward cost what they cost forward: the bytes
// read for a backward pass, with and without a filter that rejects every row in
// between, stay near the file's size.
TEST(CsvNavigation, ABackwardPassReadsTheFileAboutOnce) {
    if (bytesReadByProcess() < 0) GTEST_SKIP() << "no /proc/self/io";
    Folder dir;
    std::string file = "ID;NAME;CITY\r\n";
    // This many rows makes the file large enough that reading it again for each step back would go
    // far past twice its size.
    const int rows = 60000;
    for (int r = 1; r <= rows; ++r) file += std::to_string(r) + ";name " + std::to_string(r) + ";city\r\n";
    CsvOptions o;
    o.header = true;
    Usual s = openCsv(dir.write("many.csv", file), o);
    const int64_t size = int64_t(file.size());

    int64_t before = bytesReadByProcess();
    std::vector<std::string> forward;
    // A full forward pass gives the order the backward pass must match. Its byte count appears
    // only in the failure message.
    for (send(s, "GoTop"); !eof(s); send(s, "Skip", {Usual(1)})) forward.push_back(first(s));
    const int64_t forwardBytes = bytesReadByProcess() - before;
    ASSERT_EQ(forward.size(), size_t(rows));

    before = bytesReadByProcess();
    std::vector<std::string> backward;
    // Each value is inserted at the front, so the backward vector ends up in file order.
    for (send(s, "GoBottom"); !bof(s); send(s, "Skip", {Usual(-1)})) backward.insert(backward.begin(), first(s));
    const int64_t backwardBytes = bytesReadByProcess() - before;
    EXPECT_EQ(backward, forward);
    EXPECT_LE(backwardBytes, 2 * size) << "forward read " << forwardBytes;

    // Only the first and the last row pass: one step back reads every row between.
    ASSERT_TRUE(send(s, "SetFilter", {Usual("Row:FieldGet(1) == '1' .OR. Row:FieldGet(1) == '" +
                                            std::to_string(rows) + "'")}).asLogic());
    // Under the filter, GoBottom lands on the last row, which passes the filter.
    send(s, "GoBottom");
    ASSERT_EQ(recNo(s), rows);
    before = bytesReadByProcess();
    // One step back has to pass over every rejected row between the last row and row 1.
    send(s, "Skip", {Usual(-1)});
    const int64_t filteredBytes = bytesReadByProcess() - before;
    EXPECT_EQ(recNo(s), 1);
    EXPECT_LE(filteredBytes, 2 * size);
}

TEST(CsvFilter, ATextThatDoesNotCompileGoesToTheErrorBlock) {
    Folder dir;
    Usual s = openFive(dir);
    Usual seen;
    // The new block keeps the error object it receives, and the previous block is saved so it can
    // be put back.
    Usual prev = rt::ErrorBlock(Usual(rt::makeBlock([&](rt::Args a) {
        seen = a[0];
        return Usual();
    }, 1)));
    // The text does not compile, so SetFilter returns false and the error block receives an
    // object.
    EXPECT_FALSE(send(s, "SetFilter", {Usual("1 +* )")}).asLogic());
    rt::ErrorBlock(prev);
    EXPECT_TRUE(seen.isObject());
    // A failed SetFilter leaves no filter in place.
    EXPECT_EQ(get(s, "Filter").str(), "");
}

TEST(CsvServerClass, FixedAnswersAndFieldObjects) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    Usual s = openCsv(dir.write("c.csv", "Code;Name\r\n1;x\r\n"), o);
    // FieldInfo takes the info kind first and the column second. For this file, kind 2 gives C,
    // kind 3 gives 255, kind 1 gives the name and kind 4 gives 0.
    EXPECT_EQ(send(s, "FieldInfo", {Usual(2), Usual(1)}).str(), "C");
    EXPECT_EQ(send(s, "FieldInfo", {Usual(3), Usual(2)}).asInt(), 255);
    EXPECT_EQ(send(s, "FieldInfo", {Usual(1), Usual(2)}).str(), "Name");
    EXPECT_EQ(send(s, "FieldInfo", {Usual(4), Usual(2)}).asInt(), 0);
    EXPECT_EQ(send(s, "RecordInfo", {Usual(3)}).asInt(), 255);
    EXPECT_EQ(send(s, "RecordInfo", {Usual(4)}).asInt(), 1);
    EXPECT_FALSE(send(s, "RecordInfo", {Usual(1)}).asLogic());
    EXPECT_EQ(get(s, "RDDName").str(), "CSVSRV");
    EXPECT_EQ(get(s, "Name").str(), "CsvServer");
    EXPECT_EQ(get(s, "NameSym").asSymbol(), Symbol("CSVSERVER"));
    EXPECT_EQ(send(s, "AsString").str(), "CsvServer");
    EXPECT_EQ(send(s, "IndexKey").str(), "");
    EXPECT_EQ(send(s, "IndexOrd").asInt(), 0);
    EXPECT_TRUE(send(s, "ClearScope").asLogic());
    EXPECT_FALSE(get(s, "Deleted").asLogic());
    EXPECT_TRUE(send(s, "Info", {Usual(1)}).isNil());

    // The file is read only.
    for (const char* m : {"FieldPut", "Append", "Delete", "Recall", "Pack", "Zap"})
        EXPECT_FALSE(send(s, m, {Usual(1), Usual("v")}).asLogic()) << m;
    // Every write method above returns false, but Commit returns true.
    EXPECT_TRUE(send(s, "Commit").asLogic());

    // DataField finds the column whatever the case of the name and reports the name in upper case.
    Usual df = send(s, "DataField", {Usual("name")});
    ASSERT_TRUE(df.isObject());
    EXPECT_EQ(get(df, "Name").str(), "NAME");
    // Column 2 is reported as type M with length 10, and a second FieldSpec call returns the same
    // object rather than a new one.
    Usual spec = send(s, "FieldSpec", {Usual(2)});
    EXPECT_EQ(get(spec, "ValType").str(), "M");
    EXPECT_EQ(get(spec, "Length").asInt(), 10);
    EXPECT_EQ(send(s, "FieldSpec", {Usual(2)}).identity(), spec.identity());
    EXPECT_TRUE(send(s, "FieldStatus", {Usual(1)}).isNil());
    EXPECT_TRUE(get(send(s, "FieldHyperLabel", {Usual("CODE")}), "Name").str() == "CODE");
    // A string passes validation for column 1 and a number does not.
    EXPECT_TRUE(send(s, "FieldValidate", {Usual(1), Usual("abc")}).asLogic());
    EXPECT_FALSE(send(s, "FieldValidate", {Usual(1), Usual(5)}).asLogic());
    EXPECT_TRUE(send(s, "__BuildDataField", {Usual(3)}).isNil());

    // Columns that do not exist.
    EXPECT_TRUE(send(s, "DataField", {Usual(3)}).isNil());
    // A lookup of a missing column returns NIL and sets Status, whose Caption and NameSym name the
    // method. The Caption is compared with its trailing blank.
    EXPECT_EQ(get(get(s, "Status"), "Caption").str(), "__CAVOSTR_DBFCLASS_FIELDSPEC ");
    EXPECT_TRUE(send(s, "FieldSpec", {Usual("nope")}).isNil());
    EXPECT_EQ(get(get(s, "Status"), "NameSym").asSymbol(), Symbol("FieldSpec"));
    EXPECT_TRUE(send(s, "FieldHyperLabel", {Usual(9)}).isNil());
    EXPECT_EQ(get(get(s, "Status"), "NameSym").asSymbol(), Symbol("FieldHyperLabel"));
    Usual raised;
    Usual prev = rt::ErrorBlock(Usual(rt::makeBlock([&](rt::Args a) {
        raised = a[0];
        return Usual();
    }, 1)));
    // For a missing column, FieldValidate raises a DBERROR through the error block. Its FuncSym
    // names the method and its Arg names the parameter.
    EXPECT_FALSE(send(s, "FieldValidate", {Usual(9), Usual("v")}).asLogic());
    rt::ErrorBlock(prev);
    ASSERT_TRUE(raised.isObject());
    EXPECT_EQ(raised.object()->className(), Symbol("DBERROR"));
    EXPECT_EQ(get(raised, "FuncSym").asSymbol(), Symbol("FieldValidate"));
    EXPECT_EQ(get(raised, "Arg").str(), "uField");

    // What the class lacks, and unknown info kinds, go to the console.
    std::string console;
    // Console output goes to a replaceable sink, and the previous sink is restored after the two
    // calls.
    rt::ConsoleSink prevSink = rt::setConsoleSink([&](std::string_view t) { console += t; });
    EXPECT_EQ(send(s, "OrderInfo", {Usual(1)}).identity(), s.identity());
    EXPECT_TRUE(send(s, "FieldInfo", {Usual(99), Usual(1)}).isNil());
    rt::setConsoleSink(prevSink);
    // Each message starts with a line break. The unknown kind 99 is right-aligned in ten
    // characters.
    EXPECT_EQ(console, "\nORDERINFO\n        99");

    // Everything is also a function under its qualified name.
    EXPECT_EQ(rt::CallFunction("CsvServer:FieldGet", {s, Usual(2)}).str(), "x");
    EXPECT_EQ(rt::CallFunction("CsvServer:RecNo:Access", {s}).asInt(), 1);
    rt::CallFunction("CsvServer:RecSize:Assign", {s, Usual(77)});
    EXPECT_EQ(get(s, "RecSize").asInt(), 77);

    EXPECT_TRUE(send(s, "Close").asLogic());
    // Used still reports true after Close has returned true.
    EXPECT_TRUE(get(s, "Used").asLogic());
}

}  // namespace
