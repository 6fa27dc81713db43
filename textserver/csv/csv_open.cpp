#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/os/clock.h"
#include "platform/os/code_page.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/os/hyper_label.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "textserver/csv/csv_server.h"
#include "textserver/text/code_pages.h"
#include "textserver/text/physical_line.h"
#include "textserver/textserver.h"

namespace textserver::csv {
namespace {

using rt::Usual;

// Byte-order marks.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE", kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kUtf32LeBom("\xFF\xFE\0\0", 4), kUtf32BeBom("\0\0\xFE\xFF", 4);
constexpr uint32_t kUtf16Be = 1201, kUtf32Le = 12000, kUtf32Be = 12001;

Usual makeLabel(std::initializer_list<Usual> parts) {
    os::registerHyperLabelClass();
    std::vector<Usual> args(parts);
    return rt::CreateInstance(rt::Symbol(os::kHyperLabelClass), args);
}

std::string fileText(const Usual& file) {
    if (file.isObject()) return rt::asStringText(rt::IVarGet(file, rt::Symbol("FULLPATH")));
    return file.isString() ? file.string() : std::string();
}

bool isAnsi(uint32_t cp) { return cp == os::CP_ACP || cp == 1252; }

// The text as the file's code page writes it (delimiters and qualifiers given in
// the runtime's code page).
std::string inFileCodePage(const std::string& text, std::optional<uint32_t> cp) {
    if (!cp || isAnsi(*cp) || text.empty()) return text;
    std::string out = ConvertFromCodePageToCodePage(text, os::CP_ACP, *cp);
    return out.empty() ? text : out;
}

// The column names taken so far, compared as the runtime's "=" compares strings:
// under SET EXACT equal apart from trailing blanks, otherwise an earlier name that
// begins with the candidate counts as well. Each look-up is one hash probe or one
// ordered search, and the suffix numbers already found taken for a text are not
// tried again, so that a header of a million repeated fields opens in one reading.
class UniqueNames {
public:
    explicit UniqueNames(bool exact) : exact_(exact) {}

    bool taken(const std::string& candidate) const {
        if (exact_) return padded_.count(withoutTrailingBlanks(candidate)) != 0;
        auto it = sorted_.lower_bound(candidate);
        return it != sorted_.end() && it->compare(0, candidate.size(), candidate) == 0;
    }
    void take(const std::string& name) {
        if (exact_) padded_.insert(withoutTrailingBlanks(name));
        else sorted_.insert(name);
    }
    // The name, else the field's text with "_" and the first free number.
    std::string numbered(const std::string& name, const std::string& text) {
        if (!taken(name)) return name;
        // Names are only ever added: a number once taken stays taken.
        int& k = nextNumber_[text];
        for (;;) {
            std::string candidate = text + "_" + std::to_string(++k);
            if (!taken(candidate)) return candidate;
        }
    }
    // The name with "_" appended until it is free.
    std::string underscored(std::string name) const {
        while (taken(name)) name += '_';
        return name;
    }

private:
    static std::string withoutTrailingBlanks(const std::string& s) {
        size_t n = s.find_last_not_of(' ');
        return s.substr(0, n == std::string::npos ? 0 : n + 1);
    }

    bool exact_;
    std::unordered_set<std::string> padded_;
    std::set<std::string> sorted_;
    std::unordered_map<std::string, int> nextNumber_;
};

}  // namespace

CsvServer::~CsvServer() {
    if (handle > 0) os::FClose(handle);
}

void CsvServer::init() {
    hyperLabel = makeLabel({Usual(rt::Symbol("CSVSERVER")), Usual("CsvServer"),
                             Usual("CsvServer: CsvServer __CAVOSTR_DBFCLASS_ALIAS"), Usual("-----"),
                             Usual("CsvServer_CsvServer")});
    recSize = Usual(1024);
    rowSeparator = "\r\n";
    codePage.reset();
    rt::RegisterAxit(*this);
}

bool CsvServer::close() {
    if (handle != 0) {
        os::FClose(handle);
        handle = 0;
        window_.detach();
    }
    return true;
}

size_t CsvServer::recordSize() const {
    long long n = recSize.isNumeric() ? recSize.toInt64() : 1024;
    return n > 0 ? size_t(n) : 0;
}

std::string CsvServer::convert(std::string&& raw) const {
    if (!textCodePage_ || isAnsi(*textCodePage_) || raw.empty()) return std::move(raw);
    return ConvertFromCodePageToCodePage(raw, *textCodePage_, os::CP_ACP);
}

std::string_view CsvServer::lineText(std::string_view content) {
    if (units_ == TextUnits::Bytes) return content;
    lineUtf8_.clear();
    appendUtf16AsUtf8(lineUtf8_, content, units_ == TextUnits::Utf16Be);
    return lineUtf8_;
}

// The file's units and the code page of its text, from its byte-order mark or the
// code page given; `start` skips the mark. FALSE (traced) for a file that cannot be
// read right: UTF-32, or UTF-16 of an odd number of bytes.
bool CsvServer::chooseEncoding(int64_t& start) {
    const std::string_view lead = window_.view(0, 4).substr(0, 4);
    const auto leads = [&](std::string_view mark) { return lead.substr(0, mark.size()) == mark; };
    units_ = TextUnits::Bytes;
    start = 0;
    if (leads(kUtf32LeBom) || leads(kUtf32BeBom) || codePage == kUtf32Le || codePage == kUtf32Be) {
        XQOut(Usual("CSVSERVER:OPEN utf-32 not readable"));
        return false;
    }
    // A UTF-16 mark tells this file's units; the setting stays for the next file.
    std::optional<uint32_t> fileCodePage = codePage;
    if (leads(kBom)) {
        start = int64_t(kBom.size());
        fileCodePage = codePage = os::CP_UTF8;
    } else if (leads(kUtf16LeBom) || leads(kUtf16BeBom)) {
        start = int64_t(kUtf16LeBom.size());
        fileCodePage = leads(kUtf16LeBom) ? os::CP_UTF16LE : kUtf16Be;
    }
    if (fileCodePage == os::CP_UTF16LE) units_ = TextUnits::Utf16Le;
    if (fileCodePage == kUtf16Be) units_ = TextUnits::Utf16Be;
    textCodePage_ = units_ == TextUnits::Bytes ? fileCodePage : std::optional<uint32_t>(os::CP_UTF8);
    if (units_ != TextUnits::Bytes && window_.size() % 2 != 0) {
        XQOut(Usual("CSVSERVER:OPEN utf-16 odd size " + std::to_string(window_.size())));
        return false;
    }
    if (textCodePage_ && !isAnsi(*textCodePage_)) {
        std::string trouble = codePageTrouble(*textCodePage_);
        if (!trouble.empty()) {
            XQOut(Usual("CSVSERVER:OPEN codepage err " + std::to_string(*textCodePage_) + ": " + trouble));
            return false;
        }
    }
    return true;
}

bool CsvServer::open(const Usual& file, const Usual& delim, const Usual& qual, const Usual& structureArg,
                     const Usual& rowSep) {
    delimiter = delim.isString() && !delim.str().empty() ? delim.string() : std::string("\t");
    qualifier = qual.isString() ? qual.string() : std::string("\"");
    rowSeparator = rowSep.isString() ? rowSep.string() : std::string("\r\n");
    std::string path = fileText(file);

    close();
    rowStart_.clear();
    rowEnd_.clear();
    eofReached = false;
    rows = kUnknownRows;
    row = rt::Array();
    rowExists = false;

    fileSpec = Usual(os::makeFileSpec(path));
    hyperLabel = makeLabel({Usual(path), Usual(path), Usual("CSVSERVER: " + path + " __CAVOSTR_DBFCLASS_ALIAS"),
                             Usual("-----"), Usual("CsvServer_" + path)});
    structure = rt::Array();
    columns.clear();

    int h = os::FOpen(path);
    if (h == os::F_ERROR || h == 0) {
        XQOut(Usual("CSVSERVER:OPEN fopen err"));
        return false;
    }
    handle = h;
    window_.attach(handle, os::FSize(handle));

    int64_t start = 0;
    if (!chooseEncoding(start)) {
        close();
        return false;
    }
    // The default separator follows the file: a first line that ends in a bare LF,
    // as every tool here writes it, makes LF the row separator, one that ends in a
    // bare CR (classic Mac files) makes it CR.
    if (!rowSep.isString()) {
        lineEnd_ = firstLineEnd(window_, start, units_);
        rowSeparator = lineEnd_ == LineEnd::Lf ? "\n" : lineEnd_ == LineEnd::Cr ? "\r" : "\r\n";
    } else {
        lineEnd_ = rowSeparator == "\n" ? LineEnd::Lf : rowSeparator == "\r" ? LineEnd::Cr : LineEnd::CrLf;
    }
    fileDialect_.delimiter = inFileCodePage(delimiter, textCodePage_);
    fileDialect_.qualifier = inFileCodePage(qualifier, textCodePage_);

    std::string_view head = window_.view(0, recordSize()).substr(0, recordSize());
    if (units_ != TextUnits::Bytes) head = lineText(head.substr(size_t(std::min<int64_t>(start, int64_t(head.size())))));
    bool delimiterSeen = head.find(fileDialect_.delimiter) != std::string_view::npos;

    std::vector<std::string> names;
    if (!detectColumns(start, delimiterSeen, names)) {
        close();
        XQOut(Usual("CSVSERVER:OPEN nMaxCols<=0"));
        return false;
    }
    if (!buildStructure(names, structureArg)) {
        close();
        XQOut(Usual("CSVSERVER:OPEN bad structure"));
        return false;
    }
    if (!fieldNames) dataBegin_ = start;

    fieldCount = uint32_t(columns.size());
    dataFields = rt::Array(columns.size());
    current = 1;
    alias = rt::asStringText(rt::IVarGet(fileSpec, rt::Symbol("FILENAME"))) + "_" +
            std::to_string(os::GetTickCount());
    used = true;
    goTop();
    return true;
}

bool CsvServer::detectColumns(int64_t start, bool delimiterSeen, std::vector<std::string>& names) {
    int64_t pos = start;
    while (pos < window_.size()) {
        int64_t end = pos;
        splitRowAt(pos, 0, fieldNames, end);
        if (!splitter_.sawDelimiter() && delimiterSeen && end < window_.size()) {
            pos = end;
            continue;
        }
        names.clear();
        for (size_t i = 0; i < splitter_.count(); ++i) names.push_back(convert(std::move(splitter_.field(i))));
        dataBegin_ = end;
        return true;
    }
    return false;
}

bool CsvServer::buildStructure(const std::vector<std::string>& found, const Usual& structureArg) {
    rt::Array given = structureArg.isArray() ? structureArg.array() : rt::Array::null();
    if (!fieldNames && !given.empty()) {
        for (const Usual& r : given) {
            rt::Array src = r.array();
            if (!r.isArray() || src.empty() || !(src[0].isString() || src[0].isSymbol())) return false;
            rt::Array copy;
            for (size_t k = 0; k < 4; ++k) copy.push_back(src.at(k));
            if (copy[1].isNil()) copy[1] = Usual("M");
            if (copy[2].isNil()) copy[2] = Usual(10);
            if (copy[3].isNil()) copy[3] = Usual(0);
            structure.push_back(Usual(copy));
        }
    } else {
        std::vector<std::string> names;
        UniqueNames unique(rt::setExact());
        for (size_t i = 0; i < found.size(); ++i) {
            if (!fieldNames) {
                names.push_back("C" + std::to_string(i + 1));
                continue;
            }
            std::string name = found[i].empty() ? "C" + std::to_string(names.size() + 1) : found[i];
            name = i + 1 < found.size() ? unique.numbered(name, found[i]) : unique.underscored(name);
            unique.take(name);
            names.push_back(std::move(name));
        }
        for (const std::string& n : names)
            structure.push_back(Usual(rt::Array{Usual(n), Usual("M"), Usual(10), Usual(0)}));
    }
    columns.clear();
    columnBySymbol_.clear();
    for (size_t i = 0; i < structure.size(); ++i) {
        rt::Array r = structure[i].array();
        Column c;
        c.name = r[0].isSymbol() ? std::string(r[0].asSymbol().name()) : r[0].string();
        c.type = rt::asStringText(r[1]);
        c.length = r[2].isNumeric() ? int32_t(r[2].toInt64()) : 0;
        c.symbol = rt::Symbol(c.name);
        c.numeric = rt::looseEquals(Usual(c.type), Usual("N"), false);
        c.numericExact = rt::looseEquals(Usual(c.type), Usual("N"), true);
        columnBySymbol_.emplace(c.symbol, uint32_t(i + 1));
        columns.push_back(std::move(c));
    }
    return !columns.empty();
}

}  // namespace textserver::csv
