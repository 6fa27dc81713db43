// The mix one process runs: appends (which reuse deleted rows), edits, deletes
// and recalls of its own rows, and transactions of edits, deletes and appends
// that commit or roll back. A row is touched only under its lock and after a
// look at it: a live row of the owner must be as the owner left it; a deleted
// one may have been reused by anyone since.
#include "random_mix.h"

#include <chrono>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "lumcdx/driver/transaction.h"
#include "platform/os/file_system.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"

namespace lumtest {
namespace {

constexpr uint32_t kOwnerField = 1, kTokenField = 2, kValField = 3;

class Mix {
public:
    Mix(uint32_t seed, char owner) : random_(seed * 2 + uint32_t(owner == 'B')), owner_(owner) {}

    // One operation; FALSE (with a line on stderr) when the table went wrong.
    bool step() {
        const int pick = int(random_() % 100);
        if (pick < 30) return append();
        if (pick < 55) return edit();
        if (pick < 70) return remove();
        if (pick < 80) return recall();
        return transaction();
    }
    const MixModel& model() const { return model_; }
    bool failed() const { return failed_; }

private:
    std::string newToken() { return std::string(1, owner_) + "-" + std::to_string(++tokens_); }
    int64_t newVal() { return int64_t(random_() % 10000000); }

    // A random row of the model in the state asked for; 0 when there is none.
    uint32_t pickRow(bool live) {
        std::vector<uint32_t> rows;
        for (const auto& [recno, row] : model_)
            if (row.live == live) rows.push_back(recno);
        return rows.empty() ? 0 : rows[random_() % rows.size()];
    }

    bool fail(const std::string& what) {
        std::cerr << "mix " << owner_ << ": " << what << "\n";
        failed_ = true;
        return false;
    }

    void write(const MixRow& row) {
        rdd::FieldPut(kOwnerField, rt::Usual(std::string(1, owner_)));
        rdd::FieldPut(kTokenField, rt::Usual(row.token));
        rdd::FieldPut(kValField, rt::Usual(int32_t(row.val)));
    }

    // Whether the current row is the owner's row as the model has it.
    bool isOurs(const MixRow& row) {
        return rt::trimView(rdd::FieldGet(kOwnerField).string()) == std::string(1, owner_) &&
               rt::trimView(rdd::FieldGet(kTokenField).string()) == row.token &&
               rdd::FieldGet(kValField).toInt64() == row.val;
    }

    // Locks one of the owner's rows; FALSE when the lock is refused for now.
    bool lockRow(uint32_t recno) { return rdd::DbGoto(rt::Usual(int32_t(recno))) && rdd::RLock(); }

    bool finish() { return rdd::DbCommit() && rdd::DbUnlock(); }

    bool append() {
        if (!rdd::DbAppend()) return fail("append failed");
        MixRow row{true, newToken(), newVal()};
        write(row);
        model_[rdd::RecNo()] = row;
        return finish() || fail("append not written");
    }

    // A live row of the owner, locked and looked at: 0 when there is none or
    // its lock is refused for now; `ok` turns FALSE when it changed under us.
    uint32_t lockLiveRow(bool& ok) {
        const uint32_t recno = pickRow(true);
        if (recno == 0 || !lockRow(recno)) return 0;
        if (!rdd::Deleted() && isOurs(model_[recno])) return recno;
        ok = fail("live row " + std::to_string(recno) + " changed by someone else");
        return 0;
    }

    bool edit() {
        bool ok = true;
        const uint32_t recno = lockLiveRow(ok);
        if (recno == 0) return ok && rdd::DbUnlock();
        MixRow& row = model_[recno];
        row.token = newToken();
        row.val = newVal();
        write(row);
        return finish() || fail("edit not written");
    }

    bool remove() {
        bool ok = true;
        const uint32_t recno = lockLiveRow(ok);
        if (recno == 0) return ok && rdd::DbUnlock();
        if (!rdd::DbDelete()) return fail("delete refused");
        model_[recno].live = false;
        return finish() || fail("delete not written");
    }

    bool recall() {
        const uint32_t recno = pickRow(false);
        if (recno == 0 || !lockRow(recno)) return rdd::DbUnlock();
        MixRow& row = model_[recno];
        if (!rdd::Deleted() || !isOurs(row)) {
            model_.erase(recno);  // reused since it was deleted
            return rdd::DbUnlock();
        }
        if (!rdd::DbRecall()) return fail("recall refused");
        row.live = true;
        return finish() || fail("recall not written");
    }

    bool transaction() {
        using namespace lumcdx::driver;
        MixModel after = model_;
        _TBegin();
        const int steps = 1 + int(random_() % 4);
        for (int i = 0; i < steps; ++i) {
            const int pick = int(random_() % 3);
            const uint32_t recno = pickRow(true);
            if (pick == 0 || recno == 0) {
                if (!rdd::DbAppend()) return fail("append inside a transaction failed");
                MixRow row{true, newToken(), newVal()};
                write(row);
                after[rdd::RecNo()] = row;
            } else if (!rdd::DbGoto(rt::Usual(int32_t(recno)))) {
                return fail("row " + std::to_string(recno) + " not reached");
            } else if (pick == 1) {
                MixRow& row = after[recno];
                row.token = newToken();
                row.val = newVal();
                write(row);
            } else {
                if (!rdd::DbDelete()) return fail("delete inside a transaction refused");
                after[recno].live = false;
            }
        }
        if (random_() % 10 < 6 && _TCommit()) {
            model_ = after;
            return rdd::DbUnlock();
        }
        if (!_TRollBack()) return fail("rollback failed");
        return rdd::DbUnlock();
    }

    std::mt19937 random_;
    char owner_;
    int tokens_ = 0;
    bool failed_ = false;
    MixModel model_;
};

}  // namespace

int runMix(uint32_t seed, char owner, int ops, const std::string& go, const std::string& modelFile) {
    if (!os::MemoWrit(modelFile + ".ready", "open")) return 3;
    for (int tries = 0; !os::fileExists(go); ++tries) {
        if (tries > 60000) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rdd::SetDeleted(false);
    Mix mix(seed, owner);
    for (int i = 0; i < ops; ++i) {
        if (!mix.step()) break;
    }
    if (!writeMixModel(modelFile, mix.model())) return 3;
    return mix.failed() ? 4 : 0;
}

}  // namespace lumtest
