// The randomized mix that two processes run on one shared table, and the
// record of what each process believes the table holds of its rows once it is
// done: the table {OWNER C 1, TOKEN C 12, VAL N 8}, each row written with its
// owner's letter and a token used once. The child program runs the mix; the
// test compares both records with the table. One thread.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace lumtest {

struct MixRow {
    bool live = false;  // FALSE: the owner deleted it (someone may have reused it since)
    std::string token;
    int64_t val = 0;
};
// Record number -> the row as its owner last committed it.
using MixModel = std::map<uint32_t, MixRow>;

inline bool writeMixModel(const std::string& file, const MixModel& model) {
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [recno, row] : model) out << recno << ' ' << (row.live ? 'L' : 'D') << ' ' << row.token << ' ' << row.val << '\n';
    return bool(out);
}

inline MixModel readMixModel(const std::string& file) {
    MixModel model;
    std::ifstream in(file);
    uint32_t recno = 0;
    char state = 0;
    MixRow row;
    while (in >> recno >> state >> row.token >> row.val) {
        row.live = state == 'L';
        model[recno] = row;
    }
    return model;
}

// Runs `ops` operations of the mix as owner `owner` ('A' or 'B') on the table
// open in the selected area, once the file `go` exists (it creates `modelFile`
// + ".ready" before it waits), and writes the model to `modelFile`. 0 when done; 4 when a row of the owner was found changed by
// someone else (its text on stderr); 3 when a step failed.
int runMix(uint32_t seed, char owner, int ops, const std::string& go, const std::string& modelFile);

}  // namespace lumtest
