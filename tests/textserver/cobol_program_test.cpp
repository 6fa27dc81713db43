// Real COBOL programs write records (two record types as fixed records that end in
// a CR LF field; signed amounts as LINE SEQUENTIAL lines); the server reads and
// changes them; a second program reads the file back as LINE SEQUENTIAL. Dates
// with two-digit years that the server writes are widened by COBOL itself.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "cobol_test_support.h"
#include "platform/runtime/dates.h"

using namespace texttest;

namespace {

// WRITER writes 20-byte SEQUENTIAL records with two layouts over the same area. Each layout ends
// in an explicit X"0D0A" field, so fixed records look line-ended. REC-A is tag, 10-character name,
// 5-digit quantity, 2 blanks and CR LF. REC-B is tag, 8 digits with 2 implied decimals, an 8-digit
// date, 1 blank and CR LF. MOVE SPACES before each record keeps the FILLER bytes blank.
const char* const kWriter = R"COB(       IDENTIFICATION DIVISION.
       PROGRAM-ID. WRITER.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUTF ASSIGN TO "records.dat"
               ORGANIZATION SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD OUTF RECORD CONTAINS 20 CHARACTERS.
       01 REC-A.
          05 A-TAG   PIC X.
          05 A-NAME  PIC X(10).
          05 A-QTY   PIC 9(5).
          05 FILLER  PIC XX.
          05 A-EOL   PIC XX.
       01 REC-B.
          05 B-TAG   PIC X.
          05 B-AMT   PIC 9(6)V99.
          05 B-DATE  PIC 9(8).
          05 FILLER  PIC X.
          05 B-EOL   PIC XX.
       PROCEDURE DIVISION.
           OPEN OUTPUT OUTF.
           MOVE SPACES TO REC-A.
           MOVE "A" TO A-TAG. MOVE "ALPHA" TO A-NAME. MOVE 42 TO A-QTY.
           MOVE X"0D0A" TO A-EOL.
           WRITE REC-A.
           MOVE SPACES TO REC-B.
           MOVE "B" TO B-TAG. MOVE 123.45 TO B-AMT.
           MOVE 20240131 TO B-DATE.
           MOVE X"0D0A" TO B-EOL.
           WRITE REC-B.
           MOVE SPACES TO REC-A.
           MOVE "A" TO A-TAG. MOVE "BETA" TO A-NAME. MOVE 7 TO A-QTY.
           MOVE X"0D0A" TO A-EOL.
           WRITE REC-A.
           CLOSE OUTF.
           STOP RUN.
)COB";

// A program that reads `data` as LINE SEQUENTIAL records (`records`: the record
// descriptions of its FD) and writes to `report` one RPT-LINE (`line`: its
// description) per record, made by the paragraph REPORT-ONE (`reportOne`).
std::string reportProgram(const std::string& id, const std::string& data, const std::string& report,
                          const std::string& records, const std::string& line, const std::string& reportOne) {
    // Source is assembled as fixed-format COBOL: every line starts with seven blanks, so area A
    // begins in column 8. The spliced FD bodies and paragraph must keep those columns. REPORT-ONE
    // comes after STOP RUN, so it runs only through the PERFORM.
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. " + id + ".\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT INF ASSIGN TO \"" + data + "\"\n"
           "               ORGANIZATION LINE SEQUENTIAL.\n"
           "           SELECT RPT ASSIGN TO \"" + report + "\"\n"
           "               ORGANIZATION LINE SEQUENTIAL.\n"
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       FD INF.\n" + records +
           "       FD RPT.\n" + line +
           "       WORKING-STORAGE SECTION.\n"
           "       01 WS-EOF PIC X VALUE \"N\".\n"
           "       PROCEDURE DIVISION.\n"
           "           OPEN INPUT INF.\n"
           "           OPEN OUTPUT RPT.\n"
           "           PERFORM UNTIL WS-EOF = \"Y\"\n"
           "               READ INF\n"
           "                   AT END MOVE \"Y\" TO WS-EOF\n"
           "                   NOT AT END PERFORM REPORT-ONE\n"
           "               END-READ\n"
           "           END-PERFORM.\n"
           "           CLOSE INF RPT.\n"
           "           STOP RUN.\n"
           "       REPORT-ONE.\n" + reportOne;
}

// READER describes the records without their CR LF field, because LINE SEQUENTIAL reading drops
// the line end; each record is then 18 bytes. RPT-LINE is filled with "|" first, so the FILLER
// bytes print as separators. The edited picture 9(6).99 shows quantity 99 as 000099.00, and A
// records get an all-zero date.
const std::string kReader = reportProgram("READER", "records.dat", "report.txt",
    R"COB(       01 IN-A.
          05 A-TAG   PIC X.
          05 A-NAME  PIC X(10).
          05 A-QTY   PIC 9(5).
          05 FILLER  PIC XX.
       01 IN-B.
          05 B-TAG   PIC X.
          05 B-AMT   PIC 9(6)V99.
          05 B-DATE  PIC 9(8).
          05 FILLER  PIC X.
)COB",
    R"COB(       01 RPT-LINE.
          05 R-TAG   PIC X.
          05 FILLER  PIC X.
          05 R-TEXT  PIC X(10).
          05 FILLER  PIC X.
          05 R-NUM   PIC 9(6).99.
          05 FILLER  PIC X.
          05 R-DATE  PIC 9(8).
)COB",
    R"COB(           MOVE ALL "|" TO RPT-LINE.
           MOVE A-TAG TO R-TAG.
           IF A-TAG = "A"
               MOVE A-NAME TO R-TEXT
               MOVE A-QTY TO R-NUM
               MOVE ZERO TO R-DATE
           ELSE
               MOVE SPACES TO R-TEXT
               MOVE B-AMT TO R-NUM
               MOVE B-DATE TO R-DATE
           END-IF.
           WRITE RPT-LINE.
)COB");

// Signed amounts in the three sign forms: trailing overpunch (the compiler's
// default), and leading and trailing separate signs.
const std::string kSignedRecord = R"COB(       01 REC.
          05 R-TAG   PIC X.
          05 R-OVER  PIC S9(5)V99.
          05 R-LEAD  PIC S9(5)V99 SIGN LEADING SEPARATE.
          05 R-TRAIL PIC S9(5)V99 SIGN TRAILING SEPARATE.
          05 R-END   PIC X.
)COB";

// SIGNWRITER writes the same amount in the three sign forms twice, -12.34 and 567.89. A third
// record mixes -0.05 overpunched, 0 leading separate and -99999.99 trailing separate. Each line is
// 1+7+8+8+1 = 25 bytes, with "|" in R-END marking its end.
const std::string kSignedWriter = R"COB(       IDENTIFICATION DIVISION.
       PROGRAM-ID. SIGNWRITER.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUTF ASSIGN TO "signed.dat"
               ORGANIZATION LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD OUTF.
)COB" + kSignedRecord + R"COB(       PROCEDURE DIVISION.
           OPEN OUTPUT OUTF.
           MOVE "S" TO R-TAG. MOVE "|" TO R-END.
           MOVE -12.34 TO R-OVER R-LEAD R-TRAIL.
           WRITE REC.
           MOVE 567.89 TO R-OVER R-LEAD R-TRAIL.
           WRITE REC.
           MOVE -0.05 TO R-OVER. MOVE 0 TO R-LEAD.
           MOVE -99999.99 TO R-TRAIL.
           WRITE REC.
           CLOSE OUTF.
           STOP RUN.
)COB";

// SIGNREADER reads signed.dat with the same record layout and prints every amount through
// -9(5).99: a blank for positive values, '-' for negative ones.
const std::string kSignedReader = reportProgram("SIGNREADER", "signed.dat", "signed.txt",
    kSignedRecord,
    R"COB(       01 RPT-LINE.
          05 P-TAG   PIC X.
          05 FILLER  PIC X.
          05 P-OVER  PIC -9(5).99.
          05 FILLER  PIC X.
          05 P-LEAD  PIC -9(5).99.
          05 FILLER  PIC X.
          05 P-TRAIL PIC -9(5).99.
)COB",
    R"COB(           MOVE ALL "|" TO RPT-LINE.
           MOVE R-TAG TO P-TAG.
           MOVE R-OVER TO P-OVER.
           MOVE R-LEAD TO P-LEAD.
           MOVE R-TRAIL TO P-TRAIL.
           WRITE RPT-LINE.
)COB");

// Dates with a two-digit year (day, month, year) beside the same date in eight
// digits: the program widens the short one as COBOL does, the year in the hundred
// around today, and writes both.
const std::string kDateReader = reportProgram("DATEREADER", "dates.dat", "dates.txt",
    R"COB(       01 IN-D.
          05 D-TAG   PIC X.
          05 D-DD    PIC 99.
          05 D-MM    PIC 99.
          05 D-YY    PIC 99.
          05 D-FULL  PIC 9(8).
)COB",
    R"COB(       01 RPT-LINE.
          05 R-WIDE  PIC 9(8).
          05 FILLER  PIC X.
          05 R-FULL  PIC 9(8).
)COB",
    R"COB(           MOVE ALL "|" TO RPT-LINE.
           COMPUTE R-WIDE = FUNCTION DATE-TO-YYYYMMDD(
               D-YY * 10000 + D-MM * 100 + D-DD).
           MOVE D-FULL TO R-FULL.
           WRITE RPT-LINE.
)COB");

// Compiles the five programs once per suite into a shared folder. Without cobc nothing is built
// and every test skips in SetUp. Once one cobc run fails, the && short-circuits: built_ stays
// false, and the later programs are still written but not compiled.
class CobolProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!onPath("cobc")) return;
        dir_ = std::make_unique<Folder>();
        built_ = true;
        const std::pair<const char*, std::string> programs[] = {
            {"writer", kWriter}, {"reader", kReader}, {"signwriter", kSignedWriter}, {"signreader", kSignedReader},
            {"datereader", kDateReader}};
        for (const auto& [name, source] : programs) {
            dir_->write(std::string(name) + ".cob", source);
            // cobc -x builds an executable named after the program. The programs run inside the
            // folder, so relative ASSIGN names such as "records.dat" resolve there.
            built_ = built_ && run({"cobc", "-x", "-o", name, std::string(name) + ".cob"}, dir_->path()) == 0;
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
        // The skip check comes before the built_ check because built_ is false both when cobc is
        // missing and when compiling failed. Only compile failure counts as a test failure.
        if (!onPath("cobc")) GTEST_SKIP() << "cobc (Debian package gnucobol3) is not installed";
        ASSERT_TRUE(built_) << "the COBOL programs did not compile";
    }

    // Static, so the compiled programs and their data files are shared by all the suite's tests.
    // Each test runs its own writer, server and reader steps in that order.
    static std::unique_ptr<Folder> dir_;
    static bool built_;
};

std::unique_ptr<Folder> CobolProgram::dir_;
bool CobolProgram::built_ = false;

// COBOL writes three records, the server changes records 1 and 2 and appends a B and an A record,
// and COBOL reads the result back. In the raw file 123.45 appears as 00012345, its two decimals
// implied.
TEST_F(CobolProgram, ServerChangesWhatCobolWroteAndCobolReadsItBack) {
    ASSERT_EQ(run({dir_->file("writer")}, dir_->path()), 0);
    ASSERT_EQ(dir_->read("records.dat"),
              "AALPHA     00042  \r\nB0001234520240131 \r\nABETA      00007  \r\n");

    Usual s = serverAB(dir_->file("records.dat"));
    ASSERT_TRUE(send(s, "Open").asLogic());
    EXPECT_EQ(send(s, "FieldGet", {Usual("NAME")}).str(), "ALPHA     ");
    EXPECT_EQ(send(s, "FieldGet", {Usual("QTY")}).asInt(), 42);
    send(s, "FieldPut", {Usual("NAME"), Usual("GAMMA")});
    send(s, "FieldPut", {Usual("QTY"), Usual(99)});
    // The Skip carries record 1's changes into the file before moving on, which is why READER
    // later reports GAMMA and 99 for it.
    send(s, "Skip");
    EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("AMT")}).asDouble(), 123.45);
    EXPECT_EQ(send(s, "FieldGet", {Usual("DATE")}).asDate(), date(2024, 1, 31).asDate());
    send(s, "FieldPut", {Usual("AMT"), Usual(67.8)});
    // Append("B") starts a new B record. The FieldPuts that follow fill it, and the next Append or
    // the Close writes it. The report shows it as 000005.00 with date 20251225.
    ASSERT_TRUE(send(s, "Append", {Usual("B")}).asLogic());
    send(s, "FieldPut", {Usual("AMT"), Usual(5)});
    send(s, "FieldPut", {Usual("DATE"), date(2025, 12, 25)});
    ASSERT_TRUE(send(s, "Append", {Usual("A")}).asLogic());
    send(s, "FieldPut", {Usual("NAME"), Usual("DELTA")});
    send(s, "FieldPut", {Usual("QTY"), Usual(1)});
    ASSERT_TRUE(send(s, "Close").asLogic());

    // Record 3, BETA, was never changed and must come back unchanged between the edited records.
    ASSERT_EQ(run({dir_->file("reader")}, dir_->path()), 0);
    EXPECT_EQ(dir_->read("report.txt"),
              "A|GAMMA     |000099.00|00000000\n"
              "B|          |000067.80|20240131\n"
              "A|BETA      |000007.00|00000000\n"
              "B|          |000005.00|20251225\n"
              "A|DELTA     |000001.00|00000000\n");
}

// Each sign form is read, changed and rewritten in place, then read again by COBOL. In the raw
// file the overpunched -12.34 ends in 't', and the separate forms carry '-' before or after
// 0001234.
TEST_F(CobolProgram, SignedNumbersAreReadChangedAndReadBackByCobol) {
    ASSERT_EQ(run({dir_->file("signwriter")}, dir_->path()), 0);
    ASSERT_EQ(dir_->read("signed.dat"),
              "S000123t-00012340001234-|\n"
              "S0056789+00567890056789+|\n"
              "S000000u+00000009999999-|\n");

    Usual s = make("COBOLSERVER", {Usual(dir_->file("signed.dat"))});
    // Fields as used here are (name, type, 1-based start, length, decimals, sign clause). Tag "S"
    // with size 25 matches REC in kSignedRecord: TAG 1, OVER 2-8, LEAD 9-16, TRAIL 17-24, END 25.
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("OVER", "N", 2, 7, 2, "S"),
                                               def("LEAD", "N", 9, 8, 2, "LEADING SEPARATE"),
                                               def("TRAIL", "N", 17, 8, 2, "TRAILING SEPARATE"), def("END", "C", 25, 1)}),
                               Usual("S"), Usual(25)});
    ASSERT_TRUE(send(s, "Open").asLogic());
    struct Amounts {
        double over, lead, trail;
    };
    // written holds what SIGNWRITER stored. changed flips signs and reaches the limits: -99999.99
    // fills the 7-byte overpunched field, and 99999.99 fills the 8-byte separate ones.
    const Amounts written[] = {{-12.34, -12.34, -12.34}, {567.89, 567.89, 567.89}, {-0.05, 0, -99999.99}};
    const Amounts changed[] = {{12.34, 0.5, -7}, {-567.89, -1, 0}, {-99999.99, -99999.99, 99999.99}};
    for (size_t i = 0; i < std::size(written); ++i) {
        EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("OVER")}).asDouble(), written[i].over) << i;
        EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("LEAD")}).asDouble(), written[i].lead) << i;
        EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("TRAIL")}).asDouble(), written[i].trail) << i;
        // Each FieldPut must answer 0. Every changed value fits its field, so a refusal here would
        // mean a sign form was not understood.
        EXPECT_EQ(send(s, "FieldPut", {Usual("OVER"), Usual(changed[i].over)}).asInt(), 0) << i;
        EXPECT_EQ(send(s, "FieldPut", {Usual("LEAD"), Usual(changed[i].lead)}).asInt(), 0) << i;
        EXPECT_EQ(send(s, "FieldPut", {Usual("TRAIL"), Usual(changed[i].trail)}).asInt(), 0) << i;
        // Skip must answer TRUE. It writes the three pending changes before moving, and a write
        // that failed would show up as FALSE.
        ASSERT_TRUE(send(s, "Skip").asLogic()) << i;
    }
    ASSERT_TRUE(send(s, "Close").asLogic());
    // Record 1 shows a positive overpunch written as the plain digit: 12.34 becomes 0001234. LEAD
    // 0.5 gives +0000050, and TRAIL -7 gives 0000700-.
    EXPECT_EQ(dir_->read("signed.dat"),
              "S0001234+00000500000700-|\n"
              "S005678y-00001000000000+|\n"
              "S999999y-99999999999999+|\n");

    // COBOL reading the server's output confirms it accepts every sign form exactly as the server
    // wrote it.
    ASSERT_EQ(run({dir_->file("signreader")}, dir_->path()), 0);
    EXPECT_EQ(dir_->read("signed.txt"),
              "S| 00012.34| 00000.50|-00007.00\n"
              "S|-00567.89|-00001.00| 00000.00\n"
              "S|-99999.99|-99999.99| 99999.99\n");
}

// Dates go through a 6-character DDMMYY field. The window is the hundred years from thisYear-49 to
// thisYear+50, so dates[0] and dates[4] sit on its two edges. The two refused dates lie one year
// beyond each edge.
TEST_F(CobolProgram, TwoDigitYearsWrittenByTheServerReadBackInTheirCentury) {
    int thisYear = 0, m = 0, d = 0;
    rt::ymdFromJulian(rt::today(), thisYear, m, d);
    const Usual dates[] = {date(thisYear - 49, 1, 1), date(1999, 12, 31), date(2000, 2, 29), date(2024, 1, 31),
                           date(thisYear + 50, 12, 31)};
    Usual s = make("COBOLSERVER", {Usual(dir_->file("dates.dat"))});
    // SHORT is 6 characters at position 2 with picture DDMMYY, and FULL is 8 digits at position 8.
    // The record is 1+6+8 = 15 characters.
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("SHORT", "D", 2, 6, 0, "DDMMYY"),
                                               def("FULL", "D", 8, 8)}),
                               Usual("D"), Usual(15)});
    // Create makes dates.dat from nothing. Each Append begins a D record that the two FieldPuts
    // then fill.
    ASSERT_TRUE(send(s, "Create").asLogic());
    for (const Usual& day : dates) {
        ASSERT_TRUE(send(s, "Append", {Usual("D")}).asLogic());
        EXPECT_EQ(send(s, "FieldPut", {Usual("SHORT"), day}).asInt(), 0) << rt::asStringText(rt::DToS(day));
        EXPECT_EQ(send(s, "FieldPut", {Usual("FULL"), day}).asInt(), 0);
    }
    // Dates the two digits cannot carry back are refused, and the record keeps its date.
    for (const Usual& far : {date(thisYear - 50, 12, 31), date(thisYear + 51, 1, 1)}) {
        // The refused write answers -1 and leaves SHORT holding dates[4], the date the last
        // appended record received.
        EXPECT_EQ(send(s, "FieldPut", {Usual("SHORT"), far}).asInt(), -1);
        EXPECT_EQ(send(s, "FieldGet", {Usual("SHORT")}).asDate(), dates[4].asDate());
    }
    ASSERT_TRUE(send(s, "Close").asLogic());

    std::string expected;
    // DATEREADER prints its widened short date beside the full one, so every line must show the
    // same YYYYMMDD twice.
    for (const Usual& day : dates) expected += rt::DToS(day).string() + "|" + rt::DToS(day).string() + "\n";
    ASSERT_EQ(run({dir_->file("datereader")}, dir_->path()), 0);
    // The two-digit window moves with the year: a year that turned during the
    // test moved the edges this test stands on.
    int yearAfter = 0;
    rt::ymdFromJulian(rt::today(), yearAfter, m, d);
    // The year is read again only after DATEREADER ran, so a year change during the program is
    // caught before the comparison.
    if (yearAfter != thisYear) GTEST_SKIP() << "the year turned during the test";
    EXPECT_EQ(dir_->read("dates.txt"), expected);

    // A new server reopens the file to check that the server itself reads each two-digit year back
    // into the century it wrote.
    s = make("COBOLSERVER", {Usual(dir_->file("dates.dat"))});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("SHORT", "D", 2, 6, 0, "DDMMYY"),
                                               def("FULL", "D", 8, 8)}),
                               Usual("D"), Usual(15)});
    ASSERT_TRUE(send(s, "Open").asLogic());
    for (const Usual& day : dates) {
        EXPECT_EQ(send(s, "FieldGet", {Usual("SHORT")}).asDate(), day.asDate()) << rt::asStringText(rt::DToS(day));
        send(s, "Skip");
    }
    send(s, "Close");
}

}  // namespace
