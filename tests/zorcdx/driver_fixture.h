// The remote driver's tests: each test runs in a fresh working directory with a
// data root holding copies of the shared table fixtures, an engine server
// started in-process on that root (users "u"/"p" and the built-in "Marlo"),
// the client library connected to it, raised errors, message boxes and trace
// lines recorded, and the driver started afresh. Remote tables open through
// the runtime with the driver "ZORCDX"; the same files open locally with
// "DBFCDX" as the oracle. Everything process-wide is put back afterwards.
// The engine's own areas live at the top of the area table, so the fixture
// closes only the areas its tests opened.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/classes/table_space.h"
#include "engine/server/server.h"
#include "engine/tableserver/table_server.h"
#include "platform/os/message_box.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"
#include "tests/common/temp_work_dir.h"
#include "zor40/diag/value_text.h"
#include "zorcdx/zorcdx.h"

namespace zct {

namespace fs = std::filesystem;

inline rt::Usual sym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// The trace lines written while alive, by any thread.
class Traces {
public:
    Traces();
    ~Traces();
    bool contains(std::string_view needle);
    size_t count(std::string_view needle);
    void clear();

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
    rt::TraceSink prev_;
};

// {{"NAME", "C", 10, 0}, ...}
rt::Usual structure(std::initializer_list<std::tuple<const char*, const char*, int, int>> fields);
std::string readFile(const fs::path& p);
// What the program sees of the selected area: "rec N" or "eof", then " bof",
// " found", " deleted" where set, the controlling order, and "; ".
std::string where();
// Polls a condition for up to 10 s of real time.
bool eventually(const std::function<bool()>& pred);

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the engine on the data root (with `options` for its table objects).
    void start();
    // Starts the engine and connects "u"; answers the connection.
    zor40::ConnHandle connect();
    uint16_t port() const { return server->port(); }

    // Opens a table of the data root through the remote driver in a new area;
    // null when the open failed.
    rdd::WorkArea* openRemote(const std::string& name, const std::string& alias = {}, bool shared = true);
    // Opens the same file through the local driver in a new area (the oracle).
    rdd::WorkArea* openLocal(const std::string& file, const std::string& alias, bool shared = true);
    void closeArea(rdd::WorkArea* a);
    // Until the driver sets orders itself: the remote area counts its positions
    // in `order` (a skip of 0 takes the server there too, and drops what the
    // area cached in the order before); the local area's controlling order.
    void focusRemote(rdd::WorkArea* a, uint32_t order);
    void focusLocal(rdd::WorkArea* a, uint32_t order);
    zorcdx::AreaInfo& info(rdd::WorkArea* a) { return *zorcdx::areaInfo(a); }

    // Requests the server recorded whose command (or the system command's
    // second symbol) is `name`, and among #NEW those of class `cls`.
    std::vector<engine::RecordedRequest> recorded(const char* name, const char* cls = nullptr);
    uint64_t counted(const char* name) { return server->instruments().counter(name); }
    size_t raisedCount();
    std::string lastRaisedDescription();
    // The generic code of the last error raised; 0 when none was.
    int lastRaisedGenCode();
    // The last error object raised; NIL when none was.
    rt::Usual lastRaised();
    // Whether a line of the engine's log holds `needle`.
    bool serverLogged(std::string_view needle);
    size_t boxCount(std::string_view text);
    std::string driverLog() { return readFile(work->path() / "ZORCDX.RDD.LOG"); }

    std::optional<testcommon::TempWorkDir> work;
    fs::path root;
    engine::TableOptions options;
    std::unique_ptr<engine::Server> server;
    zor40::ConnHandle conn = nullptr;
    std::unique_ptr<Traces> traces;

private:
    std::vector<uint32_t> opened_;
    std::mutex mu_;
    std::vector<rt::Usual> raised_;
    std::vector<std::string> serverLog_;
    std::vector<os::MessageBoxRequest> boxes_;
    rt::Usual previousBlock_;
    os::MessageBoxHook previousBox_;
};

}  // namespace zct
