// Test support for the index tests: the fixture tables and their manifest, a
// minimal DBF record reader, temporary folders, the keys of the fixtures' tags
// computed from the records, and the driver's seek rules over a tag.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rdd/cdx/bag.h"

namespace cdxtest {

using nlohmann::json;
using namespace rdd::cdx;

// The seed a randomized index test runs with: its own fixed one, or, when
// ZOR_CDX_SEED is set, one made of that and the fixed one, so that runs with
// new seeds keep the tests' seeds apart. Tests name it in a trace.
uint32_t testSeed(uint32_t fixed);

const json& manifest();
const json& manifestTable(const std::string& name);  // by upper-case name
// The fixture tables' upper-case names, from the folder (every table has its
// bag), sorted: parameter lists are built without parsing the manifest, which
// every test process would otherwise pay for at start.
std::vector<std::string> fixtureTableNames();
std::string fixturePath(const std::string& file);
std::vector<uint8_t> readFile(const std::string& path);
// JSON text (UTF-8 of code points 0..255) back to the stored bytes.
std::string latin1(const std::string& utf8);

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Copies a fixture file in and answers its path.
    std::string copyFixture(const std::string& file) const;

private:
    std::string path_;
};

struct DbfField {
    std::string name;
    char type;
    uint32_t length, decimals, offset;
};

// The records of a DBF file as raw bytes (deletion flag first).
struct DbfTable {
    std::vector<DbfField> fields;
    std::vector<std::string> records;
    uint32_t count() const { return uint32_t(records.size()); }
    bool deleted(uint32_t recno) const { return records[recno - 1][0] == '*'; }
    const DbfField& field(const std::string& name) const;
    std::string raw(uint32_t recno, const std::string& name) const;
};
DbfTable readDbf(const std::string& path);

// Julian day number of "YYYYMMDD"; 0 for a blank or empty date.
int32_t julianDay(const std::string& yyyymmdd);
KeyType keyTypeOf(const std::string& letter);

// The bag of a fixture opened from `path`, with each tag's key type set from
// the manifest. The fixtures themselves are only ever opened read-only.
std::unique_ptr<Bag> openFixtureBag(const std::string& path, const json& table,
                                    FdPageFile::Mode mode = FdPageFile::Mode::ReadOnly);

// The keys of a fixture tag computed from the table's records (FOR applied),
// or an empty optional-like flag when the expression is not one this reader
// knows.
bool computeKeys(const DbfTable& dbf, const json& tag, KeyList& out);

// A probe's key as the tree's bytes (character values stay as long as given).
std::string probeValue(const json& probe, const json& tag);

struct SeekOutcome {
    bool found;
    uint32_t recno;
    bool eof;
};
// dbSeek as the driver does it: the tag's seek, deleted records skipped when
// they are hidden, soft and last applied; recno is count + 1 at end of file.
SeekOutcome driverSeek(Tag& tag, const std::string& value, bool soft, bool last, bool deletedHidden,
                       const DbfTable& dbf);

// Every record number of a tag in its order.
std::vector<uint32_t> orderOf(Tag& tag);
std::vector<uint32_t> manifestOrder(const json& tag);

}  // namespace cdxtest
