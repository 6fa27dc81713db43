// Receiving one server file into place without ever losing the local copy.
// The bytes go to a new temporary file ("kup" + unique + ".TMP", made with
// mkstemp in the folder of the target, so that the final step is a rename on
// one file system). Only a complete file is committed: it is flushed to disk,
// given its final mode (the old file's, else the default one; execute bits for
// a program), the old file becomes "<name>.old" (one generation) when wanted,
// and the new file takes the name with one atomic rename. On any failure the
// temporary file goes and the target stays as it was. A run that was killed
// (SIGKILL, a crash) leaves its temporary file behind: removeStaleTemporaryFiles clears them
// before an update. One thread uses an object; blocks written behind go to
// the file on a thread of the object's own. SIGINT and SIGTERM remove the
// temporary file when the program installed their handlers (stop_signals.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rt {
class Usual;
}

namespace zorloader {

class ZorFs;

inline constexpr int kMaxEmptyBlocksInARow = 64;

// Removes from `folder` (a path text) the regular files named as this loader
// names its temporary files ("kup", six letters or digits, ".TMP") that no
// running loader holds open. Nothing else is touched: other names, links,
// other folders. Answers how many went.
int removeStaleTemporaryFiles(std::string_view folder);

class ReplacementFile {
public:
    // `target`: a path text (Windows or POSIX form) of the file to replace;
    // with `mapped`, its POSIX path as it stands on disk.
    explicit ReplacementFile(std::string_view target, bool mapped = false);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the temporary file; false (and the reason) when the folder does not take it.
    bool open(std::string* why = nullptr);
    // Appends bytes; false when they or a block written behind were not all written.
    bool write(std::string_view bytes);
    // Appends bytes on the object's thread, so that the caller fetches the next
    // block meanwhile: waits until the block before is written, then answers.
    // `bytes` must stay valid until the next write, writeBehind, flush, commit
    // or discard. False when a block before was not all written.
    bool writeBehind(std::string_view bytes);
    // Waits until every block is written; false when one was not all written.
    bool flush();
    // The steps above; false (target untouched, temporary file gone) on failure.
    bool commit(bool keepOld, bool executable, std::string* why = nullptr);
    // Drops the temporary file.
    void discard();

    const std::string& targetPath() const { return target_; }  // POSIX form
    const std::string& tempPath() const { return temp_; }
    bool targetExisted() const;

private:
    class Behind;
    void stopBehind();

    std::string target_;
    std::string temp_;
    int handle_ = -1;
    int watchSlot_ = -1;  // the temporary file as a stop signal removes it
    std::unique_ptr<Behind> behind_;
};

// Reads the open remote file with GETFILE until EOF into `out`. `beforeBlock`
// and `afterBlock` see the count received so far. EOF is asked only after a
// block shorter than the size asked for: before the first block and after a
// full one its answer changes nothing (a read at the end brings no bytes and
// is followed by the question). A short block is the end of the file as the
// server read it: one that makes up `limit` (the listed size) ends the file
// without the question. A full block is written behind while the next one
// comes. Stops as failed on a server error, an EOF reply that is not a logic,
// a short write, more than kMaxEmptyBlocksInARow empty blocks in a row, or
// (when `limit` >= 0) more bytes than `limit`. Answers whether the end was
// reached, every block written; `received` holds the count.
struct BlockLoop {
    std::function<void(int64_t)> beforeBlock, afterBlock;
    int64_t limit = -1;
    // A first block already read at offset 0 (of `firstAsked` bytes asked), taken before any other.
    const rt::Usual* first = nullptr;
    int32_t firstAsked = 0;
};
bool receiveBlocks(ZorFs& fs, ReplacementFile& out, const BlockLoop& loop, int64_t& received, std::string* why);

}  // namespace zorloader
