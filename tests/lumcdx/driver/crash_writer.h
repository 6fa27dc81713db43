// A writer to be killed at a random moment, and what its log lets a checker
// expect of the table afterwards. The table is {TOKEN C 12, VAL N 8, NOTE M}
// (shared, recycling deleted rows); the writer is its only one. Each of its
// operations (appends, edits, deletes, recalls, transactions that commit or
// roll back) is logged, line by line with one write each, so that what a
// killed process wrote reaches the file:
//   B kind                an operation begins (append, edit, delete, recall,
//                         transaction)
//   A recno               a plain append made its row
//   T recno               an append inside the transaction made its row
//   S recno L|D token val memo-length
//                         the row as the operation will leave it (live or
//                         deleted), logged before the write
//   R                     the transaction rolled back: its S lines do not count
//   C                     the operation is done
// A row's memo is the text memoText(token, length), so that fields and memo
// tell together which version a row holds.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumtest {

struct CrashRow {
    bool live = false;
    std::string token;
    int64_t val = 0;
    uint32_t memoLength = 0;
    bool operator==(const CrashRow&) const = default;
};
// Record number -> row.
using CrashModel = std::map<uint32_t, CrashRow>;

std::string memoText(const std::string& token, uint32_t length);

// The NAME and NOTE that the transactions of the child's "commits" give rows in transaction n.
std::string commitName(int n);
std::string commitNote(int n);

// The rows of the table open in the selected area, as stored (a memo that is
// not its token's text gets the length 0xFFFFFFFF).
CrashModel scanCrashTable();

// Runs operations on the table open (shared) in the selected area until
// `ops` are done or the process is killed; tokens start with `prefix`.
// 0 when done, 3 when a step failed.
int runCrashWriter(uint32_t seed, const std::string& prefix, int ops, const std::string& logFile);

// What a log says: the model once every finished operation is applied to
// `before`, and the rows that the unfinished one (if any) touched, with the
// states they may hold besides the model's.
struct CrashExpectation {
    CrashModel committed;
    std::map<uint32_t, std::vector<CrashRow>> alsoAllowed;
    // Rows whose append was under way: they may be blank and live.
    std::vector<uint32_t> blankAllowed;
    // An append under way had not logged its row: one deleted row of the model may be blank and live.
    bool anyDeletedMayBeBlank = false;
    int finishedOps = 0;
};
CrashExpectation readCrashLog(const std::string& logFile, const CrashModel& before);

}  // namespace lumtest
