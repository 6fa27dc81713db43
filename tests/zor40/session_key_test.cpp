// Session keys: the text's layout and a random part from the cryptographic generator.
#include <bit>
#include <regex>
#include <set>

#include "test_support.h"

namespace {

// Expects the computer name, the tick as eight upper-case hex digits, then sixteen hex digits
// holding the raw bits of a double.
TEST(SessionKey, ComputerTickAndARandomFraction) {
    std::string key = zor40::makeSessionKey("PC01", 0x00ABCDEFu);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(key, m, std::regex("PC01-00ABCDEF-([0-9A-F]{16})"))) << key;
    // bit_cast reinterprets those 64 bits, so the random part must come out as a fraction in [0,
    // 1).
    double fraction = std::bit_cast<double>(uint64_t(std::stoull(m[1].str(), nullptr, 16)));
    EXPECT_GE(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
}

TEST(SessionKey, EveryKeyIsNew) {
    std::set<std::string> keys;
    // Name and tick are the same on every call, so only the random part can make the keys differ.
    for (int i = 0; i < 200; ++i) keys.insert(zor40::makeSessionKey("PC01", 7));
    EXPECT_EQ(keys.size(), 200u);
    EXPECT_TRUE(zor40::makeSessionKey("").starts_with("-")) << "an unknown computer name stays empty";
}

}  // namespace
