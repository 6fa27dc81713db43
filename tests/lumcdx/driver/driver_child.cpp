// The second process of the local driver's sharing tests. Opens the table
// shared through "LUMCDX" and:
//   append PATH N [READY GO]
//                        appends N rows (NAME = "child <pid> <i>"), writing the
//                        header between appends and, now and then, taking a
//                        row's id away and giving it a new one (Info 2130); with
//                        READY and GO, creates READY after half of them and
//                        waits for GO before the rest
//   edit PATH REC NAME   locks record REC and writes NAME into field 1
//   hold PATH REC READY RELEASE
//                        locks record REC, creates the file READY and keeps the
//                        lock until the file RELEASE exists (a minute at most)
//   open PATH GO         waits for the file GO, then only opens the table
//   recall PATH REC NAME READY GO DONE
//                        creates READY once the table is open; once the file
//                        GO exists: locks record REC, recalls it, writes NAME
//                        into field 1, unlocks, and creates DONE
//   die PATH N           appends N rows inside a transaction, writes their
//                        field 1, and ends the process without commit or close
//   mix PATH SEED OWNER OPS GO MODEL
//                        runs the randomized mix of random_mix.h
//   crash PATH SEED PREFIX OPS LOG
//                        runs the writer of crash_writer.h (to be killed)
//   pack PATH READY      opens the table exclusively, creates READY and packs it
//   commits PATH OTHER ROWS LOG
//                        opens OTHER too and commits transactions n = 1, 2, ...
//                        (numbered on from the VAL of row 1)
//                        that set NAME, VAL and NOTE of rows 1 to ROWS of both
//                        tables to commitName(n), n and commitNote(n) and
//                        append a row to PATH with VAL n; LOG gets "ready",
//                        then "B n" before each commit and "C n" after it,
//                        one write a line (to be killed)
// Exit 2 when the table cannot be opened, 3 when a step fails.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/transaction.h"
#include "crash_writer.h"
#include "random_mix.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"

namespace {

bool waitFor(const std::string& file) {
    for (int tries = 0; !os::fileExists(file); ++tries) {
        if (tries > 60000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int append(int n, const char* ready = nullptr, const char* go = nullptr) {
    const std::string pid = std::to_string(::getpid());
    for (int i = 1; i <= n; ++i) {
        if (ready && i == n / 2 + 1 && (!os::MemoWrit(ready, "half") || !waitFor(go))) return 3;
        if (!rdd::DbAppend()) return 3;
        rdd::FieldPut(1, rt::Usual("child " + pid + " " + std::to_string(i)));
        rdd::WorkArea* a = rdd::areaRecord(rdd::currentAreaNumber());
        lumcdx::driver::LumArea* st = lumcdx::driver::lumArea(a);
        if (i % 5 == 0 && lumcdx::driver::lumWriteDBHeader(a) != 0) return 3;
        if (i % 7 == 0) {
            // The row loses its id and draws a new one while the other process appends.
            st->LAUTOUPDATEFIELDS = false;
            rdd::FieldPut(st->UIFLDUID, rt::Usual(int32_t(0)));
            st->LAUTOUPDATEFIELDS = true;
            rdd::DbInfo(2130);
            if (rdd::FieldGet(st->UIFLDUID).toInt64() == 0) return 3;
        }
        if (!rdd::DbCommit()) return 3;
    }
    return 0;
}

int hold(const char* recno, const std::string& ready, const std::string& release) {
    if (!rdd::DbGoto(rt::Usual(std::atoi(recno))) || !rdd::RLock()) return 3;
    if (!os::MemoWrit(ready, "locked")) return 3;
    for (int tries = 0; !os::fileExists(release); ++tries) {
        if (tries > 6000) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

int recall(const char* recno, const char* name, const std::string& ready, const std::string& go,
           const std::string& done) {
    if (!os::MemoWrit(ready, "open") || !waitFor(go)) return 3;
    if (!rdd::DbGoto(rt::Usual(std::atoi(recno))) || !rdd::RLock() || !rdd::DbRecall()) return 3;
    rdd::FieldPut(1, rt::Usual(std::string(name)));
    if (!rdd::DbCommit() || !rdd::DbUnlock()) return 3;
    return os::MemoWrit(done, "done") ? 0 : 3;
}

int die(int n) {
    lumcdx::driver::_TBegin();
    for (int i = 1; i <= n; ++i) {
        if (!rdd::DbAppend()) return 3;
        rdd::FieldPut(1, rt::Usual("uncommitted " + std::to_string(i)));
    }
    if (!rdd::DbCommit()) return 3;
    std::_Exit(0);
}

// The transactions of "commits": every row of both tables rewritten, one row appended.
int commits(const std::string& other, int rows, const std::string& logFile) {
    const uint32_t first = rdd::currentAreaNumber();
    if (!rdd::DbUseArea(true, "LUMCDX", other, "OTHER", true, false)) return 2;
    const uint32_t second = rdd::currentAreaNumber();
    const int log = os::FCreate(logFile);
    auto line = [&](const std::string& text) { return os::FWrite(log, text + "\n") == text.size() + 1; };
    if (log == os::F_ERROR || !line("ready")) return 3;
    // Numbered on from the transaction the table holds.
    rdd::DbSelectArea(rt::Usual(int32_t(first)));
    if (!rdd::DbGoto(rt::Usual(1))) return 3;
    for (int n = int(rdd::FieldGet(2).toInt64()) + 1;; ++n) {
        if (!lumcdx::driver::_TBegin()) return 3;
        for (uint32_t area : {first, second}) {
            rdd::DbSelectArea(rt::Usual(int32_t(area)));
            for (int r = 1; r <= rows; ++r) {
                if (!rdd::DbGoto(rt::Usual(r)) || !rdd::RLock()) return 3;
                rdd::FieldPut(1, rt::Usual(lumtest::commitName(n)));
                rdd::FieldPut(2, rt::Usual(n));
                rdd::FieldPut(3, rt::Usual(lumtest::commitNote(n)));
            }
        }
        rdd::DbSelectArea(rt::Usual(int32_t(first)));
        if (!rdd::DbAppend()) return 3;
        rdd::FieldPut(1, rt::Usual(lumtest::commitName(n)));
        rdd::FieldPut(2, rt::Usual(n));
        if (!line("B " + std::to_string(n)) || !lumcdx::driver::_TCommit() || !line("C " + std::to_string(n)))
            return 3;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    const std::string cmd = argv[1];
    if (cmd == "open") {
        // Both openers leave this wait within microseconds of each other.
        for (int tries = 0; argc == 4 && !os::fileExists(argv[3]); ++tries) {
            if (tries > 50000000) return 3;
            std::this_thread::yield();
        }
    }
    if (!rdd::TryDbUseArea([&] {
            rdd::UseAreaArgs open;
            open.newArea = true;
            open.driver = "LUMCDX";
            open.file = argv[2];
            open.shared = cmd != "pack";
            return open;
        }()))
        return 2;
    int code = 100;
    if (cmd == "append" && argc == 4) code = append(std::atoi(argv[3]));
    if (cmd == "append" && argc == 6) code = append(std::atoi(argv[3]), argv[4], argv[5]);
    if (cmd == "edit" && argc == 5) {
        code = rdd::DbGoto(rt::Usual(std::atoi(argv[3]))) && rdd::RLock() ? 0 : 3;
        if (code == 0) rdd::FieldPut(1, rt::Usual(std::string(argv[4])));
        if (code == 0 && !rdd::DbUnlock()) code = 3;
    }
    if (cmd == "hold" && argc == 6) code = hold(argv[3], argv[4], argv[5]);
    if (cmd == "open") code = 0;
    if (cmd == "recall" && argc == 8) code = recall(argv[3], argv[4], argv[5], argv[6], argv[7]);
    if (cmd == "die" && argc == 4) code = die(std::atoi(argv[3]));
    if (cmd == "crash" && argc == 7)
        code = lumtest::runCrashWriter(uint32_t(std::atoi(argv[3])), argv[4], std::atoi(argv[5]), argv[6]);
    if (cmd == "commits" && argc == 6) code = commits(argv[3], std::atoi(argv[4]), argv[5]);
    if (cmd == "pack" && argc == 4) code = os::MemoWrit(argv[3], "packing") && rdd::DbPack() ? 0 : 3;
    if (cmd == "mix" && argc == 8)
        code = lumtest::runMix(uint32_t(std::atoi(argv[3])), argv[4][0], std::atoi(argv[5]), argv[6], argv[7]);
    rdd::DbCloseAll();
    return code;
}
