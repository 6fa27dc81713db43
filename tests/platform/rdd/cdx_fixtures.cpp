/*
 * Supplies the index tests with fixture access and a small reference model of the records. The
 * manifest JSON is parsed once and searched by table name, while the list of fixture table names
 * comes from the folder's .cdx files. readDbf loads a DBF's fields and raw records, and
 * openFixtureBag opens a bag and gives each manifest tag its key type. computeKeys evaluates the
 * few key and FOR expressions the fixtures use against those records, so a tag's keys can be
 * rebuilt without the index. driverSeek layers the driver's deleted-record, soft and last rules
 * over a tag's own seek, and dates go through julianDay everywhere so that records, probes and
 * stored keys agree.
 */
#include "cdx_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace cdxtest {

namespace fs = std::filesystem;

const json& manifest() {
    // The manifest is parsed on first use and kept in a function-local static, so later calls
    // share that one parse.
    static const json m = [] {
        std::ifstream in(fixturePath("manifest.json"));
        return json::parse(in);
    }();
    return m;
}

const json& manifestTable(const std::string& name) {
    // Names compare exactly, so callers pass the upper-case form; an unknown name throws instead
    // of yielding a reference.
    for (const json& t : manifest()["tables"])
        if (t["name"] == name) return t;
    throw std::runtime_error("no fixture table " + name);
}

std::vector<std::string> fixtureTableNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(ZOR_CDX_FIXTURES)) {
        if (e.path().extension() != ".cdx") continue;
        std::string name = e.path().stem().string();
        // Stems are upper-cased to match manifest names, and sorting makes the parameter order
        // independent of the directory's iteration order.
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t testSeed(uint32_t fixed) {
    const char* s = std::getenv("ZOR_CDX_SEED");
    if (!s || !*s) return fixed;
    // With no seed variable, or an empty one, the fixed seed is used as is; otherwise the parsed
    // value is multiplied, then XORed with the fixed seed. Non-numeric text parses as 0, which
    // gives back the fixed seed.
    return uint32_t(std::strtoul(s, nullptr, 10)) * 2654435761u ^ fixed;
}

std::string fixturePath(const std::string& file) { return std::string(ZOR_CDX_FIXTURES) + "/" + file; }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector, not an
    // error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        uint8_t c = uint8_t(utf8[i]);
        // Bytes below 0x80 pass through; a two-byte sequence folds into one byte, e.g. C3 A9 gives
        // (0x03 << 6) | 0x29 = 0xE9.
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out += char(((c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            // Longer sequences throw, as does a two-byte lead byte at the very end.
            throw std::runtime_error("manifest text beyond Latin-1");
        }
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "cdxtest-XXXXXX").string();
    // mkdtemp creates the folder and replaces the XXXXXX in place, so pattern then holds the real
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

std::string TempDir::copyFixture(const std::string& file) const {
    std::string to = this->file(file);
    // Overwriting lets a test copy the same file twice; owner read and write let the copy be
    // opened for writing whatever the source's mode.
    fs::copy_file(fixturePath(file), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

const DbfField& DbfTable::field(const std::string& name) const {
    for (const DbfField& f : fields)
        if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
}

std::string DbfTable::raw(uint32_t recno, const std::string& name) const {
    const DbfField& f = field(name);
    // recno is 1-based, and field offsets already count the leading deletion byte, so the slice is
    // the field's raw text.
    return records[recno - 1].substr(f.offset, f.length);
}

DbfTable readDbf(const std::string& path) {
    std::vector<uint8_t> b = readFile(path);
    if (b.size() < 32) throw std::runtime_error("short DBF " + path);
    // Header bytes 4-7 hold the little-endian record count, 8-9 the header length and 10-11 the
    // record length.
    uint32_t count = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t(b[7]) << 24);
    uint32_t headerLen = b[8] | (b[9] << 8), recordLen = b[10] | (b[11] << 8);
    DbfTable t;
    // Offsets start at 1 because each record begins with its deletion flag byte.
    uint32_t offset = 1;
    // Field descriptors are 32 bytes each from offset 32 and end at a 0x0D byte or the header's
    // end; a name is NUL-terminated within its first 11 bytes.
    for (size_t p = 32; p + 32 <= headerLen && b[p] != 0x0D; p += 32) {
        DbfField f;
        f.name = std::string(reinterpret_cast<const char*>(&b[p]), strnlen(reinterpret_cast<const char*>(&b[p]), 11));
        f.type = char(b[p + 11]);
        f.length = b[p + 16];
        f.decimals = b[p + 17];
        f.offset = offset;
        offset += f.length;
        t.fields.push_back(f);
    }
    // 64-bit arithmetic keeps the record count times the record length from wrapping before the
    // size check.
    if (uint64_t(headerLen) + uint64_t(count) * recordLen > b.size()) throw std::runtime_error("truncated DBF " + path);
    for (uint32_t r = 0; r < count; ++r)
        t.records.emplace_back(reinterpret_cast<const char*>(&b[headerLen + size_t(r) * recordLen]), recordLen);
    return t;
}

int32_t julianDay(const std::string& s) {
    // Anything other than eight digits, blank dates included, yields 0, which encodeDate stores as
    // the empty date.
    if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    // Integer arithmetic with the year starting in March: for "19700101", a = 1, yy = 6769 and mm
    // = 10, giving 1 + 306 + 2470685 + 1692 - 67 + 16 - 32045 = 2440588.
    int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

KeyType keyTypeOf(const std::string& letter) {
    if (letter == "N") return KeyType::Numeric;
    if (letter == "D") return KeyType::Date;
    if (letter == "L") return KeyType::Logical;
    // Any other letter, C included, maps to Character.
    return KeyType::Character;
}

std::unique_ptr<Bag> openFixtureBag(const std::string& path, const json& table, FdPageFile::Mode mode) {
    // Every tag the manifest names must exist in the bag, or this throws; each one gets the key
    // type from the manifest's letter.
    auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, mode)));
    for (const json& t : table["tags"]) {
        Tag* tag = bag->tag(t["name"].get<std::string>());
        if (!tag) throw std::runtime_error("fixture tag missing: " + t["name"].get<std::string>());
        tag->setKeyType(keyTypeOf(t["key_type"]));
    }
    return bag;
}

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    // An empty or all-blank text gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

bool inside(const std::string& expr, const std::string& fn, std::string& arg) {
    // Matches only text that starts with fn( and ends with ), and hands back what lies between
    // them.
    if (expr.rfind(fn + "(", 0) != 0 || expr.back() != ')') return false;
    arg = expr.substr(fn.size() + 1, expr.size() - fn.size() - 2);
    return true;
}

// The few key expressions the fixtures use, as stored bytes.
std::optional<std::string> evalKey(const DbfTable& dbf, uint32_t rec, const std::string& expr, KeyType type) {
    std::string arg;
    // The checks run in this order: DELETED(), UPPER(field), DTOS(field), a concatenation split at
    // the first plus, and then a bare field name. UPPER folds only ASCII letters, and DTOS returns
    // the stored YYYYMMDD text unchanged.
    if (expr == "DELETED()") return encodeLogical(dbf.deleted(rec));
    if (inside(expr, "UPPER", arg)) return upper(dbf.raw(rec, arg));
    if (inside(expr, "DTOS", arg)) return dbf.raw(rec, arg);
    if (size_t plus = expr.find('+'); plus != std::string::npos) {
        // Both halves use the same key type, and if either is unknown the whole expression is
        // unknown.
        auto a = evalKey(dbf, rec, expr.substr(0, plus), type), b = evalKey(dbf, rec, expr.substr(plus + 1), type);
        if (!a || !b) return std::nullopt;
        return *a + *b;
    }
    for (const DbfField& f : dbf.fields) {
        if (f.name != expr) continue;
        std::string raw = dbf.raw(rec, expr);
        // Numbers are parsed after trimming blanks, dates go through julianDay, and logicals are
        // true for T, t, Y or y.
        switch (type) {
            case KeyType::Numeric: return encodeNumber(std::strtod(trim(raw).c_str(), nullptr));
            case KeyType::Date: return encodeDate(julianDay(raw));
            case KeyType::Logical: return encodeLogical(raw == "T" || raw == "t" || raw == "Y" || raw == "y");
            case KeyType::Character: return raw;
        }
    }
    // An unrecognised expression yields nullopt, so computeKeys can give up on the tag.
    return std::nullopt;
}

std::optional<bool> evalFor(const DbfTable& dbf, uint32_t rec, const std::string& expr) {
    // An empty FOR keeps every record; " > " compares a field's trimmed numeric text with the
    // constant after it, so "X > 100" keeps a record whose X reads 150.
    if (expr.empty()) return true;
    if (expr == "DELETED()") return dbf.deleted(rec);
    if (size_t gt = expr.find(" > "); gt != std::string::npos)
        return std::strtod(trim(dbf.raw(rec, expr.substr(0, gt))).c_str(), nullptr) >
               std::strtod(expr.substr(gt + 3).c_str(), nullptr);
    for (const DbfField& f : dbf.fields)
        if (f.name == expr && f.type == 'L') return dbf.raw(rec, expr) == "T";
    return std::nullopt;
}

}  // namespace

bool computeKeys(const DbfTable& dbf, const json& tag, KeyList& out) {
    const KeyType type = keyTypeOf(tag["key_type"]);
    const size_t keyLen = tag["key_len"];
    // Records are tried from 1 upward; the first unknown FOR or key expression returns false, and
    // keys of earlier records may already be in out.
    for (uint32_t rec = 1; rec <= dbf.count(); ++rec) {
        auto keep = evalFor(dbf, rec, tag["for"]);
        auto key = evalKey(dbf, rec, tag["key"], type);
        if (!keep || !key) return false;
        // Only character keys are padded or cut to the tag's key length; the other encodings
        // already have their own size.
        if (*keep) out.add(type == KeyType::Character ? encodeCharacter(*key, keyLen) : *key, rec);
    }
    return true;
}

std::string probeValue(const json& probe, const json& tag) {
    const json& key = probe["key"];
    switch (keyTypeOf(tag["key_type"])) {
        case KeyType::Numeric: return encodeNumber(key.get<double>());
        case KeyType::Date: {
            // Year 0 is no date: the writer's date conversion put "00000101"
            // past every key (its probe is labelled beyond-last). Turning text
            // into a day is the date conversion's business, not the index's.
            std::string text = key.get<std::string>();
            if (text.rfind("0000", 0) == 0) return encodeDate(INT32_MAX);
            return encodeDate(julianDay(text));
        }
        case KeyType::Logical: return encodeLogical(key.get<bool>());
        case KeyType::Character: break;
    }
    // Character probes are converted to Latin-1 but not padded to the key length.
    return latin1(key.get<std::string>());
}

SeekOutcome driverSeek(Tag& tag, const std::string& value, bool soft, bool last, bool deletedHidden,
                       const DbfTable& dbf) {
    Cursor c;
    bool found = tag.seek(c, value, last);
    if (deletedHidden) {
        // The value is cut to the key length, so an over-long probe is still compared against
        // whole keys.
        const std::string wanted = value.substr(0, tag.keyLength());
        while (c.positioned() && dbf.deleted(c.recno)) last ? tag.prev(c) : tag.next(c);
        // After the skipping, found means the landing key starts with the wanted bytes; a probe
        // "AB" counts as found on a live key "ABC ".
        found = c.positioned() && c.key.compare(0, wanted.size(), wanted) == 0;
    }
    // With no position, or a miss without soft, the result is end of file: not found, at record
    // count + 1. A soft miss stays on the record reached, with found false.
    if (!c.positioned() || (!found && !soft)) return {false, dbf.count() + 1, true};
    return {found, c.recno, false};
}

std::vector<uint32_t> orderOf(Tag& tag) {
    std::vector<uint32_t> out;
    // Record numbers in the order entries() lists them.
    for (auto& [key, rec] : tag.entries()) out.push_back(rec);
    return out;
}

std::vector<uint32_t> manifestOrder(const json& tag) { return tag["order"].get<std::vector<uint32_t>>(); }

}  // namespace cdxtest
