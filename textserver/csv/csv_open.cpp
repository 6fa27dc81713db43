#include <string>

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
#include "textserver/textserver.h"

namespace textserver::csv {
namespace {

using rt::Usual;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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
    if (!codePage || isAnsi(*codePage) || raw.empty()) return std::move(raw);
    return ConvertFromCodePageToCodePage(raw, *codePage, os::CP_ACP);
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
    if (window_.view(0, kBom.size()).substr(0, kBom.size()) == kBom) {
        start = int64_t(kBom.size());
        codePage = os::CP_UTF8;
    }
    if (codePage && !isAnsi(*codePage) && !os::toWide(*codePage, "A")) {
        close();
        XQOut(Usual("CSVSERVER:OPEN codepage err " + std::to_string(*codePage)));
        return false;
    }
    fileDialect_.delimiter = inFileCodePage(delimiter, codePage);
    fileDialect_.qualifier = inFileCodePage(qualifier, codePage);
    fileDialect_.bareLf = rowSeparator == "\n";

    std::string_view head = window_.view(0, recordSize());
    bool delimiterSeen = head.substr(0, recordSize()).find(fileDialect_.delimiter) != std::string_view::npos;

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
        for (size_t i = 0; i < found.size(); ++i) {
            if (!fieldNames) {
                names.push_back("C" + std::to_string(i + 1));
                continue;
            }
            std::string name = found[i].empty() ? "C" + std::to_string(names.size() + 1) : found[i];
            // Taken as the runtime's "=" sees it: an earlier name that begins with
            // this one counts too, unless SET EXACT is on.
            auto taken = [&](const std::string& candidate) {
                for (const std::string& n : names)
                    if (rt::looseEquals(Usual(n), Usual(candidate), rt::setExact())) return true;
                return false;
            };
            if (i + 1 < found.size()) {
                std::string candidate = name;
                for (int k = 1; taken(candidate); ++k) candidate = found[i] + "_" + std::to_string(k);
                name = candidate;
            } else {
                while (taken(name)) name += "_";
            }
            names.push_back(name);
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
