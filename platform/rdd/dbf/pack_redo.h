// The redo file of a pack, beside its table ("<table file>.pack"): the packed
// table image, then a trailer (the 8 bytes "DBFPACK1" and the image's length,
// 8 bytes little-endian). Pack writes it whole, then over the table, then
// erases it; its writer holds a lock on its byte 0 while it lives, and empties
// it before it lets go. A redo file that nobody holds is left by a pack that
// ended half way: with its trailer it is written over the table (again:
// writing it twice does no harm), without one the pack never touched the
// table; either way it goes. Opens that find it at once take turns under its
// lock: the first finishes it, the others find it empty or gone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rdd::dbf {

std::string packRedoPath(std::string_view tablePath);

class PackRedo {
public:
    // Creates the file anew and locks it.
    explicit PackRedo(std::string path);
    // Closes the file; a finished file not erased stays for the next open to
    // finish, an unfinished one goes.
    ~PackRedo();
    PackRedo(const PackRedo&) = delete;
    PackRedo& operator=(const PackRedo&) = delete;
    bool ok() const { return handle_ > 0; }
    bool write(uint64_t at, const void* bytes, size_t n);
    // Writes the trailer after an image of `imageLength` bytes.
    bool finish(uint64_t imageLength);
    // The image over the table's file, which is cut to the image's length.
    bool applyTo(int tableHandle);
    void erase();

private:
    std::string path_;
    int handle_ = 0;
    uint64_t imageLength_ = 0;
    bool finished_ = false;
};

// At open, before the header is read: finishes a pack that a process left half
// way. FALSE when a complete redo file cannot be written over the table.
bool finishInterruptedPack(const std::string& tablePath, int tableHandle, bool readOnly);

}  // namespace rdd::dbf
