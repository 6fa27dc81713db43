// CsvServer: a delimited text file as a read-only data server (a DataServer of the
// database class library). It opens the file with its header row, byte-order mark
// and code page (a UTF-16 file is read in its 2-byte units and turned into UTF-8
// line by line, before the fields are split; lines end in CR LF, LF or a bare CR,
// given or found on the first line), reads rows lazily into a row index (the byte
// range of every row reached so far; the first FieldGet, like RecCount, indexes
// the whole file so that moves know where it ends), splits them
// (row_splitter.h), moves among them under an optional filter, notifies its
// clients, and copies its rows to a new delimited file. The runtime class
// CSVSERVER (registerCsvServerClass) dispatches to these members. One thread uses
// a server at a time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/data_server.h"
#include "platform/runtime/array.h"
#include "textserver/csv/row_splitter.h"
#include "textserver/text/file_window.h"
#include "textserver/text/physical_line.h"

namespace textserver::csv {

// The row number that stands for "not known yet" and asks for the last row.
inline constexpr int32_t kUnknownRows = 16777215;

// Notification kinds that the server sends.
inline constexpr int kNotifyIntentToMove = 2;
inline constexpr int kNotifyRecordChange = 3;
inline constexpr int kNotifyFilterChange = 10;

struct Column {
    std::string name;
    std::string type;  // the structure row's type letter
    int32_t length = 10;
    rt::Symbol symbol;
    // The type compares with "N" as the runtime's "=" does, with SET EXACT off and on.
    bool numeric = false, numericExact = false;
};

class CsvServer : public db::DataServer {
public:
    explicit CsvServer(const rt::ClassDef* cls) : db::DataServer(cls) {}
    ~CsvServer() override;

    void init();
    bool open(const rt::Usual& file, const rt::Usual& delimiter, const rt::Usual& qualifier,
              const rt::Usual& structure, const rt::Usual& rowSeparator);
    bool close();

    // Reading (rows, values, columns).
    void readRec();
    rt::Usual fieldGet(const rt::Usual& field);
    rt::Usual fieldPos(const rt::Usual& field) const;
    rt::Usual defaultValue(int64_t column) const;
    int32_t recCount();
    bool eof() const;

    // Moves: each asks the clients first (notification 2) and tells them after (3).
    bool goTop();
    bool goBottom();
    bool goTo(const rt::Usual& row);
    bool skip(const rt::Usual& count);

    // Notifications.
    rt::Usual notify(const rt::Usual& kind, const rt::Usual& description);

    // Filter.
    bool setFilter(const rt::Usual& filter);

    // Field objects.
    rt::Usual dataField(const rt::Usual& field);
    rt::Usual buildDataField(const rt::Usual& structureRow) const;
    rt::Usual fieldSpec(const rt::Usual& field);
    rt::Usual fieldStatus(const rt::Usual& field);
    rt::Usual fieldHyperLabel(const rt::Usual& field);
    rt::Usual fieldValidate(const rt::Usual& field, const rt::Usual& value);
    rt::Usual dbStruct();

    // Writer.
    bool copyDelimited(const rt::Usual& target, const rt::Usual& delimiter);

    // Settings assigned before Open.
    bool fieldNames = false;
    rt::Usual recSize = rt::Usual(1024);
    std::optional<uint32_t> codePage;

    // State read by the class's accesses.
    int32_t current = 1;
    rt::Array structure;
    std::vector<Column> columns;
    std::string alias;
    int32_t suspended = 0;
    rt::Usual fileSpec;
    bool hitBof = false;
    rt::Usual errorInfo;
    bool errorFlag = false;
    bool used = false;
    std::string delimiter, qualifier, rowSeparator = "\r\n";
    int handle = 0;
    rt::Array row;
    bool rowExists = false;
    rt::Usual filterBlock;
    std::string filterText;
    int32_t rows = kUnknownRows;
    bool eofReached = false;

private:
    // Reading.
    // `stop`: where the row is known to end (-1: not known yet).
    bool splitRowAt(int64_t offset, size_t columnCount, bool headerMode, int64_t& end, int64_t stop = -1);
    void takeRow();
    bool extendIndex(size_t target);
    bool loadRow(int32_t i);
    void indexAll();
    bool accepted();
    void readBackward();
    size_t recordSize() const;
    bool detectColumns(int64_t start, bool delimiterSeen, std::vector<std::string>& names);
    bool buildStructure(const std::vector<std::string>& names, const rt::Usual& structureArg);
    std::string convert(std::string&& raw) const;
    // A physical line's content as the splitter reads it: UTF-16 turned into UTF-8.
    std::string_view lineText(std::string_view content);
    bool chooseEncoding(int64_t& start);

    // Moves.
    bool intentToMove();
    void moved();

    // Field objects.
    uint32_t columnOf(const rt::Usual& field) const;
    rt::Usual invalidColumn(rt::Symbol method, const rt::Usual& field, bool namingServer);
    rt::Usual dataFieldAt(uint32_t column);

    FileWindow window_;
    TextUnits units_ = TextUnits::Bytes;
    LineEnd lineEnd_ = LineEnd::CrLf;
    // The code page of the text that the splitter sees (UTF-8 for a UTF-16 file).
    std::optional<uint32_t> textCodePage_;
    std::string lineUtf8_;
    Dialect fileDialect_;  // delimiter and qualifier in the code page of the text
    RowSplitter splitter_;
    std::vector<int64_t> rowStart_, rowEnd_;
    int64_t dataBegin_ = 0;
    int64_t position_ = 0;  // where the last row read ended
    std::unordered_map<rt::Symbol, uint32_t> columnBySymbol_;
};

void registerCsvServerClass();

}  // namespace textserver::csv
