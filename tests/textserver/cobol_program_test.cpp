// A real COBOL program writes two record types as fixed records that end in a
// CR LF field; the server reads and changes them; a second program reads the file
// back as LINE SEQUENTIAL.
#include <gtest/gtest.h>

#include <memory>

#include "cobol_test_support.h"

using namespace texttest;

namespace {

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

const char* const kReader = R"COB(       IDENTIFICATION DIVISION.
       PROGRAM-ID. READER.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT INF ASSIGN TO "records.dat"
               ORGANIZATION LINE SEQUENTIAL.
           SELECT RPT ASSIGN TO "report.txt"
               ORGANIZATION LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD INF.
       01 IN-A.
          05 A-TAG   PIC X.
          05 A-NAME  PIC X(10).
          05 A-QTY   PIC 9(5).
          05 FILLER  PIC XX.
       01 IN-B.
          05 B-TAG   PIC X.
          05 B-AMT   PIC 9(6)V99.
          05 B-DATE  PIC 9(8).
          05 FILLER  PIC X.
       FD RPT.
       01 RPT-LINE.
          05 R-TAG   PIC X.
          05 FILLER  PIC X.
          05 R-TEXT  PIC X(10).
          05 FILLER  PIC X.
          05 R-NUM   PIC 9(6).99.
          05 FILLER  PIC X.
          05 R-DATE  PIC 9(8).
       WORKING-STORAGE SECTION.
       01 WS-EOF PIC X VALUE "N".
       PROCEDURE DIVISION.
           OPEN INPUT INF.
           OPEN OUTPUT RPT.
           PERFORM UNTIL WS-EOF = "Y"
               READ INF
                   AT END MOVE "Y" TO WS-EOF
                   NOT AT END PERFORM REPORT-ONE
               END-READ
           END-PERFORM.
           CLOSE INF RPT.
           STOP RUN.
       REPORT-ONE.
           MOVE ALL "|" TO RPT-LINE.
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
)COB";

class CobolProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!onPath("cobc")) return;
        dir_ = std::make_unique<Folder>();
        dir_->write("writer.cob", kWriter);
        dir_->write("reader.cob", kReader);
        built_ = run({"cobc", "-x", "-o", "writer", "writer.cob"}, dir_->path()) == 0 &&
                 run({"cobc", "-x", "-o", "reader", "reader.cob"}, dir_->path()) == 0;
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
        if (!onPath("cobc")) GTEST_SKIP() << "cobc (Debian package gnucobol3) is not installed";
        ASSERT_TRUE(built_) << "the COBOL programs did not compile";
    }

    static std::unique_ptr<Folder> dir_;
    static bool built_;
};

std::unique_ptr<Folder> CobolProgram::dir_;
bool CobolProgram::built_ = false;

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
    send(s, "Skip");
    EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("AMT")}).asDouble(), 123.45);
    EXPECT_EQ(send(s, "FieldGet", {Usual("DATE")}).asDate(), date(2024, 1, 31).asDate());
    send(s, "FieldPut", {Usual("AMT"), Usual(67.8)});
    ASSERT_TRUE(send(s, "Append", {Usual("B")}).asLogic());
    send(s, "FieldPut", {Usual("AMT"), Usual(5)});
    send(s, "FieldPut", {Usual("DATE"), date(2025, 12, 25)});
    ASSERT_TRUE(send(s, "Append", {Usual("A")}).asLogic());
    send(s, "FieldPut", {Usual("NAME"), Usual("DELTA")});
    send(s, "FieldPut", {Usual("QTY"), Usual(1)});
    ASSERT_TRUE(send(s, "Close").asLogic());

    ASSERT_EQ(run({dir_->file("reader")}, dir_->path()), 0);
    EXPECT_EQ(dir_->read("report.txt"),
              "A|GAMMA     |000099.00|00000000\n"
              "B|          |000067.80|20240131\n"
              "A|BETA      |000007.00|00000000\n"
              "B|          |000005.00|20251225\n"
              "A|DELTA     |000001.00|00000000\n");
}

}  // namespace
