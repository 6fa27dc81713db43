// What a commit writes before it touches its tables, so that a commit cut
// short by the end of its process is finished at the next open of one of its
// tables, or leaves nothing.
//
// Before the first write, the commit makes a redo file beside each table it
// writes ("<table file>.commit", private mode), holding the transaction's id,
// the tables of the commit and that table's journalled rows (enciphered with
// the table key on an enciphered table), ends it with a trailer and syncs it.
// The committing process holds its files open (alone) until its writes are
// done, then marks them done and erases them. A file that nobody holds open is
// left by a commit that ended with its process:
//   - without its trailer, or with a done mark, or beside a table of the same
//     commit whose file is missing, incomplete, done or of another
//     transaction: the commit never touched a table, or finished writing every
//     table; the file goes;
//   - otherwise every table of the commit gets its rows written again (values,
//     hidden columns as journalled, deletion marks; no trigger runs), each under
//     record locks, and then every file goes. A table that cannot be written
//     keeps every file for the next try.
// Writing a row twice does no harm: its values are the journal's.
//
// The file layout (little-endian):
//   0   8  "LUMCOMIT"
//   8   1  state: 0 written, 1 done (the trailer's hash counts it as 0)
//   9   1  flags: 1 the rows are enciphered
//   10  16 the transaction's id
//   26  4  table count, then each table file's path (u32 length, bytes)
//   ..  4  the table's field count
//   ..  4  the rows' byte length, then the rows: u32 count; each a u32 record
//          number, a u8 (1 deleted, 2 appended), a u32 value count and the
//          values: u32 field index (0-based), u8 kind, the value
//   ..  24 trailer: "LUMCOMOK", u64 length of all bytes before it, u64 FNV-1a
//          hash of those bytes
//
// Thread-safe: what is shared lives in the files, and their share modes and
// locks are the synchronisation.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lumcdx/driver/journal.h"

namespace lumcdx::driver {

class CommitRedo {
public:
    CommitRedo() = default;
    // Files not finished are marked done and go: a process that lives on
    // reports its own commit's failures, nobody writes it again.
    ~CommitRedo();
    CommitRedo(const CommitRedo&) = delete;
    CommitRedo& operator=(const CommitRedo&) = delete;

    // Makes, writes and syncs the files of the entries' tables; FALSE (logged)
    // when one cannot be made or written: nothing was touched, none is left.
    bool prepare(const std::vector<JournalEntry>& entries);
    // The tables are written: the files go.
    void finish();

private:
    struct File {
        std::string path;
        int handle = 0;
    };
    std::vector<File> files_;
};

enum class CutCommit {
    None,      // no file beside the table
    Finished,  // a cut commit was written to its tables and its files went
    Dropped,   // a file that a commit never used was dropped
    Busy,      // a living process holds the file
    Failed,    // a cut commit's tables cannot all be written now (logged); its files stay
};
// Deals with what a commit left beside the table (the table file as a path of
// this system), as described above, in work areas other than `busyArea` (one
// being opened). `why` says what failed.
CutCommit finishCutCommit(const std::string& tableFile, uint32_t busyArea, std::string* why = nullptr);

// While the calling thread finishes a cut commit: the driver's opens load no
// trigger, open the production bag whatever SET AUTOOPEN says, and finish no
// other commit.
bool finishingCutCommit();

// The redo file beside a table file (a path of this system).
std::string commitRedoPath(const std::string& tableFile);
// A table file's text (a Windows path text of the system, or a path of this
// system) as the absolute path of this system that names its redo file.
std::string systemTablePath(std::string_view text);

}  // namespace lumcdx::driver
