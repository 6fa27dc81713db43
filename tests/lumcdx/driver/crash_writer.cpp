/*
 * Runs randomized writes on the table open in the selected area, logging each one so that a
 * checker can tell what a killed process left behind. It also replays such a log into the rows
 * that checker may expect. runCrashWriter opens the log, builds a Writer whose model starts from
 * scanCrashTable, and calls step until ops are done. Each operation logs "B", its row as an "S"
 * line, commits, updates the model only once the commit succeeds, and logs "C". readCrashLog walks
 * the same lines, applies only operations closed by "C", and reports what an operation still open
 * at the end may have left. memoText ties a row's memo to its token and length, so a scan can tell
 * which version a row holds.
 */
#include "crash_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "lumcdx/driver/transaction.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"

namespace lumtest {
namespace {

// Field numbers follow the table's structure order TOKEN, VAL, NOTE.
constexpr uint32_t kCrashTokenField = 1, kCrashValField = 2, kCrashNoteField = 3;
constexpr uint32_t kMaxMemo = 700;
// Length scanCrashTable gives a memo that is not memoText of its token; newRow lengths stay below
// kMaxMemo, so no logged row can carry it.
constexpr uint32_t kNotTheTokensMemo = 0xFFFFFFFF;

// The log: every line one write() on a descriptor opened for appending, so
// that it is in the file whenever the process is killed.
class Log {
public:
    explicit Log(const std::string& file) : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~Log() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A short write only sets failed_; runCrashWriter checks failed() after every step and stops
    // the run.
    void line(const std::string& text) {
        const std::string l = text + "\n";
        if (::write(fd_, l.data(), l.size()) != ssize_t(l.size())) failed_ = true;
    }
    void row(uint32_t recno, const CrashRow& r) {
        // An empty token is written as "-" so the space-separated fields still parse; readCrashLog
        // turns "-" back into an empty token.
        line("S " + std::to_string(recno) + (r.live ? " L " : " D ") + (r.token.empty() ? "-" : r.token) + " " +
             std::to_string(r.val) + " " + std::to_string(r.memoLength));
    }
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
};

class Writer {
public:
    Writer(uint32_t seed, std::string prefix, Log& log) : random_(seed), prefix_(std::move(prefix)), log_(log) {}

    // One draw out of 100 picks the operation: 0–27 append, 28–57 edit, 58–69 delete, 70–77
    // recall, 78–99 transaction. For example, 60 deletes a row.
    bool step() {
        const int pick = int(random_() % 100);
        if (pick < 28) return append();
        if (pick < 58) return edit();
        if (pick < 70) return remove();
        if (pick < 78) return recall();
        return transaction();
    }
    // Read from the table when the Writer is built, so the table must already be open and
    // selected.
    CrashModel model = scanCrashTable();

private:
    CrashRow newRow() {
        CrashRow r;
        r.live = true;
        // The counter makes each token unique within this writer, and the prefix tells writers
        // apart.
        r.token = prefix_ + std::to_string(++tokens_);
        r.val = int64_t(random_() % 10000000);
        // One draw in four gives an empty memo; otherwise a second draw gives a length from 0 to
        // 699.
        r.memoLength = random_() % 4 == 0 ? 0 : uint32_t(random_() % kMaxMemo);
        return r;
    }
    uint32_t pick(bool live) { return pickFrom(model, live); }
    // Returns 0 when no row qualifies; record numbers start at 1, so callers read 0 as nothing to
    // do. Live rows without a token (blank rows) are never drawn.
    uint32_t pickFrom(const CrashModel& rowsOf, bool live) {
        std::vector<uint32_t> rows;
        for (const auto& [recno, row] : rowsOf)
            if (row.live == live && !(live && row.token.empty())) rows.push_back(recno);
        return rows.empty() ? 0 : rows[random_() % rows.size()];
    }
    static void write(const CrashRow& r) {
        rdd::FieldPut(kCrashTokenField, rt::Usual(r.token));
        // newRow keeps values below 10,000,000, so the int32 conversion does not cut them.
        rdd::FieldPut(kCrashValField, rt::Usual(int32_t(r.val)));
        rdd::FieldPut(kCrashNoteField, rt::Usual(memoText(r.token, r.memoLength)));
    }
    // The lock needs both the move and RLock to succeed.
    bool lock(uint32_t recno) { return rdd::DbGoto(rt::Usual(int32_t(recno))) && rdd::RLock(); }
    bool finish() { return rdd::DbCommit() && rdd::DbUnlock(); }

    bool append() {
        log_.line("B append");
        // "B" comes before the append, so a kill here leaves an open operation with no "A".
        // readCrashLog then allows one recycled deleted row to be blank.
        if (!rdd::DbAppend()) return false;
        const uint32_t recno = rdd::RecNo();
        // The record number is known only after DbAppend, because deleted rows may be reused.
        log_.line("A " + std::to_string(recno));
        const CrashRow r = newRow();
        write(r);
        log_.row(recno, r);
        if (!rdd::DbCommit()) return false;
        // The model changes only after the commit succeeds, so a failed commit leaves it as the
        // table was.
        model[recno] = r;
        if (!rdd::DbUnlock()) return false;
        log_.line("C");
        return true;
    }
    bool edit() {
        const uint32_t recno = pick(true);
        // With no live row the step counts as done and logs nothing.
        if (recno == 0) return true;
        log_.line("B edit");
        if (!lock(recno)) return false;
        const CrashRow r = newRow();
        write(r);
        log_.row(recno, r);
        if (!rdd::DbCommit()) return false;
        model[recno] = r;
        if (!rdd::DbUnlock()) return false;
        log_.line("C");
        return true;
    }
    bool remove() { return setLive(false); }
    bool recall() { return setLive(true); }
    // A delete (live false) or a recall of a row drawn among the others.
    bool setLive(bool live) {
        // A delete draws among live rows and a recall among deleted ones, keeping the token, value
        // and memo of the model's row.
        const uint32_t recno = pick(!live);
        if (recno == 0) return true;
        log_.line(live ? "B recall" : "B delete");
        CrashRow r = model[recno];
        r.live = live;
        // The S line is logged before the lock, so a kill before the change is covered by the
        // log's allowed states.
        log_.row(recno, r);
        if (!lock(recno) || !(live ? rdd::DbRecall() : rdd::DbDelete()) || !rdd::DbCommit()) return false;
        model[recno] = r;
        if (!rdd::DbUnlock()) return false;
        log_.line("C");
        return true;
    }
    bool transaction() {
        using namespace lumcdx::driver;
        log_.line("B transaction");
        // Changes go to a copy; the model takes it only after _TCommit succeeds.
        CrashModel after = model;
        std::map<uint32_t, bool> touched;
        if (!_TBegin()) return false;
        // Between 1 and 4 changes per transaction.
        const int steps = 1 + int(random_() % 4);
        for (int i = 0; i < steps; ++i) {
            const int what = int(random_() % 3);
            // A row deleted inside the transaction stays deleted whatever is written to it.
            const uint32_t recno = pickFrom(after, true);
            // An append is forced when no live row is left in the copy, so every step changes
            // something.
            if (what == 0 || recno == 0) {
                if (!rdd::DbAppend()) return false;
                const uint32_t added = rdd::RecNo();
                log_.line("T " + std::to_string(added));
                after[added] = newRow();
                write(after[added]);
                touched[added] = true;
            } else if (!rdd::DbGoto(rt::Usual(int32_t(recno)))) {
                return false;
            } else if (what == 1) {
                after[recno] = newRow();
                write(after[recno]);
                touched[recno] = true;
            } else {
                if (!rdd::DbDelete()) return false;
                after[recno].live = false;
                touched[recno] = true;
            }
        }
        // Six draws in ten commit and the rest roll back.
        if (random_() % 10 < 6) {
            // Only the rows touched get S lines, all logged before the commit.
            for (const auto& [recno, yes] : touched) log_.row(recno, after[recno]);
            if (_TCommit()) {
                model = after;
                log_.line("C");
                return rdd::DbUnlock();
            }
            // A failed commit logs "R" and ends the run through the false result.
            log_.line("R");
            return false;
        }
        if (!_TRollBack()) return false;
        // Rolled-back appends stay, deleted: rows of the table all the same.
        for (const auto& [recno, yes] : touched)
            if (!model.count(recno)) model[recno] = CrashRow{false, "", 0, 0};
        // "R" then "C" closes the operation, so readCrashLog also turns its T rows into deleted
        // blank rows.
        log_.line("R");
        log_.line("C");
        return rdd::DbUnlock();
    }

    std::mt19937 random_;
    std::string prefix_;
    Log& log_;
    int tokens_ = 0;
};

}  // namespace

// Repeats token followed by "|" and cuts the result to length. For example, token "w3" and length
// 7 give "w3|w3|w"; length 0 gives "".
std::string memoText(const std::string& token, uint32_t length) {
    std::string text;
    text.reserve(length);
    while (text.size() < length) text += token + "|";
    text.resize(length);
    return text;
}

std::string commitName(int n) { return "v" + std::to_string(n); }
// The memo length runs 20 to 219. For example, n = 5 gives 25 characters of "v5|" repeated.
std::string commitNote(int n) { return memoText(commitName(n), uint32_t(20 + n % 200)); }

CrashModel scanCrashTable() {
    CrashModel model;
    // Deleted rows must be visible so every record number is read; the previous setting is
    // restored before returning.
    const bool deleted = rdd::SetDeleted(false);
    const uint32_t count = rdd::RecCount();
    for (uint32_t recno = 1; recno <= count; ++recno) {
        // The scan stops at the first record it cannot reach.
        if (!rdd::DbGoto(rt::Usual(int32_t(recno)))) break;
        CrashRow r;
        r.live = !rdd::Deleted();
        // Trimmed so the padded character field matches the token as written.
        r.token = std::string(rt::trimView(rdd::FieldGet(kCrashTokenField).string()));
        r.val = rdd::FieldGet(kCrashValField).toInt64();
        const std::string memo = rdd::FieldGet(kCrashNoteField).string();
        // A memo that matches its token's text gives back its length; any other memo gets
        // kNotTheTokensMemo.
        r.memoLength = memo == memoText(r.token, uint32_t(memo.size())) ? uint32_t(memo.size()) : kNotTheTokensMemo;
        model[recno] = r;
    }
    rdd::SetDeleted(deleted);
    return model;
}

int runCrashWriter(uint32_t seed, const std::string& prefix, int ops, const std::string& logFile) {
    Log log(logFile);
    // Exit code 3 also covers a log that cannot be opened.
    if (!log.ok()) return 3;
    Writer writer(seed, prefix, log);
    // "ready" tells a watcher the writer has started.
    log.line("ready");
    for (int i = 0; i < ops; ++i) {
        if (!writer.step() || log.failed()) {
            log.line("failed");
            return 3;
        }
    }
    return 0;
}

CrashExpectation readCrashLog(const std::string& logFile, const CrashModel& before) {
    CrashExpectation out;
    // Starts from the table as it was before the writer ran.
    out.committed = before;
    std::ifstream in(logFile);
    std::string text;
    // The operation under way: its row states, its appended rows, whether it rolled back.
    std::map<uint32_t, CrashRow> pending;
    std::vector<uint32_t> appended;
    bool open = false, rolledBack = false, append = false;
    while (std::getline(in, text)) {
        std::istringstream l(text);
        std::string kind;
        l >> kind;
        if (kind == "B") {
            std::string what;
            l >> what;
            // Remembered so that an append killed before its "A" line can be recognized at the
            // end.
            append = what == "append";
            pending.clear();
            appended.clear();
            open = true;
            rolledBack = false;
        } else if (kind == "A" || kind == "T") {
            uint32_t recno = 0;
            l >> recno;
            appended.push_back(recno);
            // Plain appends may stay blank and live until their operation closes; the list is
            // cleared at each "C".
            if (kind == "A") out.blankAllowed.push_back(recno);
        } else if (kind == "S") {
            uint32_t recno = 0;
            char state = 0;
            CrashRow r;
            l >> recno >> state >> r.token >> r.val >> r.memoLength;
            if (r.token == "-") r.token.clear();
            r.live = state == 'L';
            pending[recno] = r;
        } else if (kind == "R") {
            rolledBack = true;
        } else if (kind == "C") {
            // A rolled-back operation's S lines are dropped.
            if (!rolledBack)
                for (const auto& [recno, r] : pending) out.committed[recno] = r;
            // Appended rows with no S line, such as rolled-back transaction rows, remain in the
            // table as deleted blank rows.
            for (uint32_t recno : appended)
                if (!out.committed.count(recno)) out.committed[recno] = CrashRow{false, "", 0, 0};
            out.blankAllowed.clear();
            ++out.finishedOps;
            open = false;
        }
    }
    // An operation still open means the process was killed in the middle of it.
    if (open) {
        // An append killed before it logged its row may have reused any deleted row.
        out.anyDeletedMayBeBlank = append && appended.empty();
        if (!rolledBack)
            for (const auto& [recno, r] : pending) out.alsoAllowed[recno].push_back(r);
        // Its appended rows may also be left as deleted blank rows.
        for (uint32_t recno : appended) out.alsoAllowed[recno].push_back(CrashRow{false, "", 0, 0});
    } else {
        // With no open operation, no row may be blank.
        out.blankAllowed.clear();
    }
    return out;
}

}  // namespace lumtest
