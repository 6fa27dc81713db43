// Helpers of the local driver's tests: a fixture that works in a temporary
// folder (the driver's log lands there), with no table key set and every area
// closed at the end; tables created and opened through "LUMCDX"; raw bytes of
// the table file read back from disk.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumcdx/driver/area_state.h"
#include "platform/rdd/core/workarea_functions.h"
#include "tests/platform/rdd/rdd_test_support.h"

namespace lumtest {

using rddtest::ErrorCapture;
using rddtest::structure;

inline constexpr const char* kDriver = "LUMCDX";

class LumTest : public rddtest::RddTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(std::string_view name) const { return dir / name; }
    // Sets or clears "LUMCDX_ENCRYPTKEY".
    static void setKey(std::optional<std::string_view> key);
    // Creates a table through the driver (closed again), then opens it in a new area.
    void create(const std::string& file, const rt::Usual& st);
    bool open(const std::string& file, bool shared = false, std::string_view alias = {});
    void createAndOpen(const std::string& file, const rt::Usual& st, bool shared = false);
    // Appends a row and writes the fields given (1-based positions from 1 on).
    void appendRow(std::initializer_list<rt::Usual> values);
    // A table of one column (`column` C `width`) and `rows` rows holding
    // `prefix` and the row number, closed, without its index file.
    std::string filledTable(const std::string& name, int rows, const char* column = "A", int width = 5,
                            const std::string& prefix = "r");
    // The selected area's record and driver state.
    static rdd::WorkArea* area();
    static lumcdx::driver::LumArea* state();
    // The driver's log in the working directory ("" when there is none).
    std::string log() const;

    std::filesystem::path oldCwd_;
};

// Bytes of a file.
std::vector<uint8_t> fileBytes(const std::string& file);
// The header's bytes [from, from + n).
std::vector<uint8_t> headerBytes(const std::string& file, size_t from, size_t n);
uint32_t headerCounter(const std::string& file);
// Record `recno` of a DBF file as stored.
std::string rawRecord(const std::string& file, uint32_t recno);
// Waits (20 seconds at most) until another process created the file.
bool waitForFile(const std::string& file);
// Field names of the selected area, in order.
std::vector<std::string> fieldNames();
// Every automatic tag of the table open in the selected area holds the keys
// and records, in order, of the same tag built afresh in another bag.
void expectTagsAsBuiltAfresh(const std::string& file, const std::string& where);
// The ciphertext that the driver stores for a clear record image (bytes 1 to L-9).
std::string encipher(std::string clear, std::string_view key, int64_t rowId);

}  // namespace lumtest
