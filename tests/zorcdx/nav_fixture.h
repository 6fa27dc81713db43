// The navigation table of the remote driver's tests and the comparison with the
// local driver. NAV holds 1,000 records (ID N(6), NAME C(12), DAY D, AMOUNT
// N(10,2), NOTE M) with two tags: 1 NAME (UPPER(NAME), ascending, many equal
// keys) and 2 AMTDESC (AMOUNT, descending). Deleted records sit at both ends of
// every order (records 1, 2, 999 and 1000; the lowest and highest names, 500
// and 501; the highest and lowest amounts, 600 and 601) and in between (every
// 97th record). Tests open it remotely and locally, in either SET DELETED and
// any order, and compare landing records step by step.
#pragma once
#include <string>
#include <tuple>
#include <vector>

#include "driver_fixture.h"

namespace zct {

inline constexpr uint32_t kNavRecords = 1000;
inline constexpr uint32_t kNavTagName = 1, kNavTagAmountDesc = 2;

// Writes NAV.DBF, .FPT and .CDX through the local driver.
void makeNavTable(const fs::path& file);
// Adds tags {name, key, descending} to the production bag of the selected area.
void createTags(std::initializer_list<std::tuple<const char*, const char*, bool>> tags);
// "" when the two areas stand on the same record with the same flags and field
// values (record numbers past the end compare as "end of file"); else the first
// difference.
std::string sameRecord(rdd::WorkArea* remote, rdd::WorkArea* local);
// "K" and n modulo 10^digits with leading zeros: keys that sort as numbers.
std::string numberedKey(uint32_t n, int digits);
// The seeds a randomized test runs: 1 to `last` by default; the environment
// variable `env` gives "N" (1 to N) or "A-B".
std::vector<uint32_t> seedsFromEnv(const char* env, uint32_t last);

class NavTest : public DriverTest {
protected:
    void SetUp() override;
    // Opens NAV remotely (`remote`) and locally (`local`) with SET DELETED as
    // given, both on `order`.
    void openPair(bool deleted, uint32_t order);
    // The table commands the server answered so far.
    uint64_t roundTrips();
    // The records whose position the remote area's skip cache holds.
    uint32_t positioned();

    rdd::WorkArea* remote = nullptr;
    rdd::WorkArea* local = nullptr;
};

}  // namespace zct
