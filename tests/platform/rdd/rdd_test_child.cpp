// The helper program that the table-driver tests start as a second process.
//   append PATH N BASE         appends N records (ID = BASE + i) to the shared table
//   hold PATH REC READY GO     locks record REC, creates READY, waits for GO
//   trylock PATH REC           exit 0 when record REC can be locked, 1 when not
//   edit PATH REC VALUE        locks record REC and writes ID = VALUE
//   cdxwork PATH N SEED [READY]
//                              N random appends (half of them left to the next
//                              step to write) and locked edits (NAME, deletion)
//                              with the table's production bag maintained; creates
//                              READY after the first ten
//   crowd PATH N SEED OUT      N steps of the crowd's work (cdx_crowd_work.h) with
//                              the NAME order; writes the increments made to OUT;
//                              exit 5 when a step failed
//   pack PATH READY            opens the table exclusively, creates READY, packs
//   appendx PATH N READY       opens the table exclusively, creates READY, then N
//                              appends (ID = 900000 + i) without a flush
//   walks PATH RO GO STOP      waits for GO, opens the table shared (read-only
//                              when RO is 1) and walks the NAME order
//                              (UPPER(NAME)) until STOP exists, then once more:
//                              exit 0 when every walk went up in keys without a
//                              record twice and visited every record; else 7.
//                              Nobody may change the records meanwhile
//   packed PATH N GO           waits for GO, opens the table read-only: exit 0
//                              when it holds IDs 1..N but the multiples of 3,
//                              none deleted (the pack of such a table), else 6
// Exit 2 when the table cannot be opened (shared but for the two above).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"
#include "tests/platform/rdd/cdx_crowd_work.h"

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    std::string cmd = argv[1];
    rdd::UseAreaArgs open;
    open.newArea = true;
    open.file = argv[2];
    open.shared = cmd != "pack" && cmd != "appendx";
    if (cmd == "packed" && argc == 5) {
        for (int i = 0; i < 20000 && ::access(argv[4], F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
        open.readOnly = true;
        if (!rdd::TryDbUseArea(open)) return 2;
        std::vector<int64_t> ids;
        bool deleted = false;
        for (uint32_t r = 1; r <= rdd::RecCount(); ++r) {
            rdd::DbGoto(rt::Usual(int32_t(r)));
            ids.push_back(rdd::FieldGet(1).toInt64());
            deleted = deleted || rdd::Deleted();
        }
        std::vector<int64_t> expected;
        for (int64_t i = 1, n = std::atoi(argv[3]); i <= n; ++i)
            if (i % 3 != 0) expected.push_back(i);
        return ids == expected && !deleted ? 0 : 6;
    }
    if (cmd == "walks" && argc == 6) {
        open.readOnly = std::string(argv[3]) == "1";
        for (int i = 0; i < 20000 && ::access(argv[4], F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!rdd::TryDbUseArea(open)) return 2;
    if (cmd == "walks" && argc == 6) {
        rdd::OrdSetFocus(rt::Usual("NAME"));
        for (bool last = false;;) {
            last = ::access(argv[5], F_OK) == 0;
            std::vector<bool> seen(rdd::RecCount() + 1, false);
            std::string previous;
            size_t visited = 0;
            for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
                const uint32_t r = rdd::RecNo();
                std::string key = rdd::FieldGet(2).string();
                for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
                key.resize(12, ' ');
                if (key < previous || (r < seen.size() && seen[r])) return 7;
                if (r >= seen.size()) seen.resize(r + 1, false);
                seen[r] = true;
                previous = key;
                ++visited;
            }
            if (visited != rdd::RecCount()) return 7;
            if (last) return 0;
        }
    }
    if (cmd == "pack" && argc == 4) {
        std::ofstream(argv[3]) << "ready";
        return rdd::DbPack() ? 0 : 3;
    }
    if (cmd == "appendx" && argc == 5) {
        std::ofstream(argv[4]) << "ready";
        for (int i = 1, n = std::atoi(argv[3]); i <= n; ++i) {
            if (!rdd::DbAppend()) return 3;
            rdd::FieldPut(1, rt::Usual(900000 + i));
            rdd::FieldPut(2, rt::Usual("added " + std::to_string(i % 97)));
        }
        rdd::DbCloseAll();
        return 0;
    }
    if (cmd == "append" && argc == 5) {
        int n = std::atoi(argv[3]);
        int base = std::atoi(argv[4]);
        for (int i = 1; i <= n; ++i) {
            if (!rdd::DbAppend()) return 3;
            rdd::FieldPut(1, rt::Usual(base + i));
            rdd::FieldPut(2, rt::Usual("child " + std::to_string(i)));
            rdd::DbCommit();
        }
        rdd::DbCloseAll();
        return 0;
    }
    if (cmd == "hold" && argc == 6) {
        if (!rdd::DbRLock(rt::Usual(std::atoi(argv[3])))) return 3;
        std::ofstream(argv[4]) << "ready";
        for (int i = 0; i < 4000 && ::access(argv[5], F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }
    if (cmd == "trylock" && argc == 4) return rdd::DbRLock(rt::Usual(std::atoi(argv[3]))) ? 0 : 1;
    if (cmd == "edit" && argc == 5) {
        if (!rdd::DbGoto(rt::Usual(std::atoi(argv[3]))) || !rdd::RLock()) return 3;
        rdd::FieldPut(1, rt::Usual(std::atoi(argv[4])));
        rdd::DbUnlock();
        return 0;
    }
    if (cmd == "cdxwork" && (argc == 5 || argc == 6)) {
        std::mt19937 rng(uint32_t(std::atoi(argv[4])));
        const int base = std::atoi(argv[4]) * 100000;
        auto name = [&rng] {
            std::string s;
            for (size_t n = 1 + rng() % 10; n > 0; --n) s += "abcXYZ "[rng() % 7];
            return s;
        };
        for (int i = 1, n = std::atoi(argv[3]); i <= n; ++i) {
            if (i == 11 && argc == 6) std::ofstream(argv[5]) << "ready";
            if (rng() % 3 == 0 || rdd::RecCount() == 0) {
                if (!rdd::DbAppend()) return 3;
                rdd::FieldPut(1, rt::Usual(base + i));
                rdd::FieldPut(2, rt::Usual(name()));
                // Half of them left for what comes next to write: the next
                // append writes it under its own locks of the bag.
                if (rng() % 2) continue;
            } else {
                rdd::DbGoto(rt::Usual(int32_t(1 + rng() % rdd::RecCount())));
                if (!rdd::RLock()) continue;
                uint32_t what = rng() % 5;
                if (what == 0) rdd::DbDelete();
                if (what == 1) rdd::DbRecall();
                if (what >= 2) rdd::FieldPut(2, rt::Usual(name()));
            }
            if (!rdd::DbCommit() || !rdd::DbUnlock()) return 4;
        }
        rdd::DbCloseAll();
        return 0;
    }
    if (cmd == "crowd" && argc == 6) {
        rdd::OrdSetFocus(rt::Usual("NAME"));
        uint64_t increments = 0;
        const int failed = rddtest::crowdWork(std::atoi(argv[3]), uint32_t(std::atoi(argv[4])), increments);
        rdd::DbCloseAll();
        std::ofstream(argv[5]) << increments;
        return failed ? 5 : 0;
    }
    return 100;
}
