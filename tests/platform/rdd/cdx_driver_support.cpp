/*
 * Loads fixture tables from the manifest into a test folder, turns manifest probe keys into
 * runtime values, and walks the selected area's controlling order through the work-area functions.
 * The expression-taking rebuiltOrder works out the record sequence a fresh tag build would give,
 * without the driver's index code: it evaluates the macro-compiled key and FOR expressions on each
 * record, encodes the keys with the CDX key codec and sorts them. The name-taking overload reads
 * the expression, condition, flags and key size from the order information and passes them on, so
 * both need a selected, open area.
 */
#include "cdx_driver_support.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/key_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/settings.h"

namespace cdxdriver {

const json& table(const std::string& name) { return cdxtest::manifestTable(name); }

// Copies only the kinds named in the fixture's files entry, and skips the CDX when withIndex is
// false. Each copy overwrites an earlier one and is made owner read-write. The answer relies on
// files having a dbf entry.
std::string copyTable(const std::string& folder, const json& t, bool withIndex) {
    namespace fs = std::filesystem;
    const json& files = t["files"];
    for (const char* kind : {"dbf", "fpt", "cdx"}) {
        if (!files.contains(kind) || (!withIndex && std::string(kind) == "cdx")) continue;
        std::string name = files[kind];
        fs::copy_file(cdxtest::fixturePath(name), folder + "/" + name, fs::copy_options::overwrite_existing);
        fs::permissions(folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
    }
    return folder + "/" + files["dbf"].get<std::string>();
}

rt::Usual probeKey(const json& probe, const json& tag) {
    const json& key = probe["key"];
    const std::string type = tag["key_type"];
    if (type == "N") return rt::Usual(key.get<double>());
    if (type == "L") return rt::Usual(key.get<bool>());
    if (type == "D") {
        // The writer read year 0 as a day past every key (see the bag tests).
        std::string text = key.get<std::string>();
        if (text.rfind("0000", 0) == 0) return rt::Usual::date(INT32_MAX);
        return rt::Usual::date(cdxtest::julianDay(text));
    }
    // Any key type other than N, L and D is taken as character and converted to Latin-1 bytes.
    return rt::Usual(cdxtest::latin1(key.get<std::string>()));
}

bool createSharedWorkTags() {
    // Each tag is created additive, so the tags made before it stay open. The first failure of
    // OrdCondSet or OrdCreate returns false and leaves the tags already made in place.
    for (auto [tag, key, cond] : {std::tuple{"NAME", "UPPER(NAME)", ""}, std::tuple{"ID", "ID", ""},
                                  std::tuple{"LIVE", "NAME", "!DELETED()"}}) {
        rdd::DbOrderCondInfo c;
        c.abFor = cond;
        c.fAdditive = true;
        if (!rdd::OrdCondSet(c) || !rdd::OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key))) return false;
    }
    return true;
}

std::vector<uint32_t> walkForward() {
    std::vector<uint32_t> recs;
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) recs.push_back(rdd::RecNo());
    return recs;
}

std::vector<uint32_t> walkBackward() {
    std::vector<uint32_t> recs;
    // EOF also ends the loop, because in an empty order DbGoBottom lands at EOF and the loop must
    // not read a record there.
    for (rdd::DbGoBottom(); !rdd::Bof() && !rdd::Eof(); rdd::DbSkip(-1)) recs.push_back(rdd::RecNo());
    // The first record is reached with BOF still off; the step past it sets BOF.
    std::reverse(recs.begin(), recs.end());
    return recs;
}

namespace {

// Encodes a key value as the index stores it, so sorting these byte strings gives the tag's order.
// Only character keys use keyLength. Any other value type throws.
std::string keyBytes(const rt::Usual& v, size_t keyLength) {
    if (v.isString()) return rdd::cdx::encodeCharacter(v.str(), keyLength);
    if (v.isNumeric()) return rdd::cdx::encodeNumber(v.asDouble());
    if (v.isDate()) return rdd::cdx::encodeDate(v.asDate());
    if (v.isLogic()) return rdd::cdx::encodeLogical(v.asLogic());
    throw std::runtime_error("no key value");
}

}  // namespace

std::vector<uint32_t> rebuiltOrder(const std::string& key, const std::string& cond, bool unique, bool descending,
                                   size_t keyLength) {
    rt::Usual keyBlock = rt::MacroCompile(key);
    rt::Usual forBlock = cond.empty() ? rt::Usual() : rt::MacroCompile(cond);
    std::vector<std::pair<std::string, uint32_t>> entries;
    // The scan visits every record by physical number, so the caller's record is saved here and
    // restored after the loop.
    uint32_t back = rdd::RecNo();
    for (uint32_t r = 1; r <= rdd::LastRec(); ++r) {
        rdd::DbGoto(rt::Usual(int32_t(r)));
        // Records that fail the FOR get no entry. With no condition forBlock is NIL, and every
        // record gets a key.
        if (!forBlock.isNil() && !rt::Eval(forBlock).asLogic()) continue;
        entries.emplace_back(keyBytes(rt::Eval(keyBlock), keyLength), r);
    }
    rdd::DbGoto(rt::Usual(int32_t(back)));
    // The pairs sort by key bytes and then by record number, so equal keys stay in ascending
    // record order: B@1, A@2, B@3 become A@2, B@1, B@3.
    std::sort(entries.begin(), entries.end());
    // std::unique keeps the first pair of each run of equal keys, which after the sort is the
    // lowest record. In the example this leaves A@2 and B@1.
    if (unique)
        entries.erase(std::unique(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.first == y.first; }),
                      entries.end());
    // The descending order is the exact reverse of the ascending list, ties included, so equal
    // keys come highest record first.
    if (descending) std::reverse(entries.begin(), entries.end());
    std::vector<uint32_t> recs;
    for (auto& e : entries) recs.push_back(e.second);
    return recs;
}

std::vector<uint32_t> rebuiltOrder(const std::string& order) {
    auto info = [&](uint32_t code) { return rdd::OrdInfo(code, rt::Usual(), rt::Usual(order)); };
    return rebuiltOrder(info(rdd::DBOI_EXPRESSION).string(), info(rdd::DBOI_CONDITION).string(),
                        info(rdd::DBOI_UNIQUE).asLogic(), info(rdd::DBOI_ISDESC).asLogic(),
                        size_t(info(rdd::DBOI_KEYSIZE).toInt64()));
}

}  // namespace cdxdriver
