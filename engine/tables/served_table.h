// Folder engine/tables: the tables the engine serves: work areas taken from the
// top, a served table with its own SET DELETED, its visible records, table names
// and folder keys, rows as arrays of values, clients' texts against the
// allow-list, the SQL engine, query sources and their result tables, the
// sessions' private folders, and the table objects of each session. Uses
// objects/ and net/.
//
// One table the engine serves to a #RDDSERVER2 object: opened through our own
// table drivers in a work area of the engine's own (area_pool.h), with the
// object's own SET DELETED. Every use of the area goes through run(), which
// selects the area on the calling thread, applies the object's SET DELETED and
// turns a runtime error raised inside into a ServerError carrying its
// description. The engine also counts changes per table file, so that what a
// table object derived from the records (visible_order.h) can tell when another
// object changed them (in their order, or at all), and knows which records of
// the file are deleted: read from the file once, then kept by the engine's own
// changes; a change it cannot follow has them read again when next asked.
// Used by one session thread at a time; the change counts and deletion marks
// are thread-safe.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/server_error.h"
#include "engine/tables/area_pool.h"
#include "platform/rdd/core/work_area.h"

namespace engine {

// The engine's rules for table objects.
struct TableOptions {
    // Records a list block carries after the landing one. A client that skips
    // on from the last record of the previous block, in the same direction,
    // reads on: each such block carries twice as many, up to readAheadBlock.
    uint32_t listBlock = 16;
    uint32_t readAheadBlock = 512;
    bool initValuesOnCreate = true;      // the creation's extras carry the init values
    std::vector<std::string> drivers{"DBFCDX", "_DBFCDX", "CAVODBF"};  // drivers a client may name
    std::vector<std::string> additional{"LUMCDX"};  // laid over the driver when it can be loaded
    // #DECODEPATH: the served root as clients reach it from their disks ("F:\ZOR\");
    // "" answers the root's own path.
    std::string decodedRoot;
    // #_ZIPAREAFILES2: archives up to this size travel in the reply, larger ones are read
    // block by block through #__FILESYSTEM.
    uint32_t inlineSnapshotBytes = 1u << 20;
    // Where the sessions' private folders are made (query results); "" the temporary folder.
    std::string privateRoot;
};

// Runs runtime work on the calling thread; a runtime error raised inside
// breaks out of it and becomes ServerError(kErrCallFailed) with the error's
// description, naming `method`.
void runtimeGuard(rt::Symbol method, const std::function<void()>& body);

struct FileCounts;

class ServedTable {
public:
    struct Request {
        std::filesystem::path file;
        bool shared = true;
        bool readOnly = false;
        std::string driver = "DBFCDX";
        bool deleted = false;            // the object's SET DELETED
        std::string key;                 // the table key of its folder (keys.h), "" none
        bool plain = false;              // our own table: no additional driver is laid over it
    };
    // Opens the table; throws ServerError when it cannot be opened.
    ServedTable(const Request& request, const TableOptions& options);
    ~ServedTable();
    ServedTable(const ServedTable&) = delete;
    ServedTable& operator=(const ServedTable&) = delete;

    // Closes the area; later uses throw ServerError.
    void close();
    bool isOpen() const { return open_; }
    // The engine's work area of the table.
    uint32_t area() const { return lease_.number(); }
    const std::filesystem::path& file() const { return file_; }
    bool deleted() const { return deleted_; }
    void setDeleted(bool on) { deleted_ = on; }

    // Runs `body` with the area (see the header comment); throws ServerError
    // when the table is closed.
    void run(rt::Symbol method, const std::function<void(rdd::WorkArea&)>& body);

    // Changes of the table file made through the engine, from any object:
    // changeCount() counts those that may move or hide records (keys, FOR
    // conditions, deletion flags, appends), writeCount() every write, for the
    // views that a filter makes depend on any field.
    uint64_t changeCount() const;
    uint64_t writeCount() const;
    // A change that may also have set or cleared deletion marks.
    void noteChange() const;
    // A change that set or cleared no deletion mark (an append, a key change).
    void noteChangeKeepingMarks() const;
    // One record's deletion mark set or cleared.
    void noteMark(uint32_t recno, bool deleted) const;
    void noteWrite() const;
    // The changes of changeCount() that this table object noted itself.
    uint64_t ownChangeCount() const { return ownChanges_; }

    // The deleted records among the table's records (up to the area's record
    // count), ascending, and a number that changes whenever the list does;
    // records the engine has not seen are read from the file here. Null when
    // the file cannot tell.
    struct DeletedList {
        std::shared_ptr<const std::vector<uint32_t>> records;
        uint64_t version = 0;
    };
    DeletedList deletedRecords(rdd::WorkArea& a) const;

private:
    AreaLease lease_;
    std::filesystem::path file_;
    FileCounts* counts_ = nullptr;  // what the engine knows of the file
    mutable uint64_t ownChanges_ = 0;
    bool deleted_ = false;
    bool open_ = false;
};

// Whether a transaction of the table's local driver is open: its journal then
// answers for the records, ahead of the file.
bool transactionOpen(rdd::WorkArea& a);
// Whether the table's drivers keep a transaction journal (the local driver laid
// over it answers the transaction level).
bool keepsJournal(rdd::WorkArea& a);
// The record image the table protocol sends, written at `out`: the DBF
// record and one trailing blank, uiRecSize + 1 bytes.
// `inTransaction`: transactionOpen(a), asked once by a caller that reads
// many records.
void recordImage(rdd::WorkArea& a, char* out, bool inTransaction);
// The values of the memo and object fields of the current record, in field order.
rt::Array blobValues(rdd::WorkArea& a);

}  // namespace engine
