/*
 * Sets up and tears down the shared driver test harness. SetUp builds a fresh work directory with
 * copied table fixtures and a registry file, resets the driver and remote-object hooks, and
 * installs recorders for trace lines, raised errors and message boxes. start and connect bring up
 * the in-process engine and log in as "u". openRemote and openLocal keep the area numbers they
 * open, so TearDown can close them before it resets every process-wide piece of the client library
 * and puts back the previous error block and box hook. The recorders share one mutex because
 * errors, boxes and engine log lines may arrive from other threads.
 */
#include "driver_fixture.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "platform/os/clock.h"
#include "platform/os/registry_store.h"
#include "zor40/connection/connection_callbacks.h"
#include "zor40/exports.h"
#include "zor40/objects/command_bag.h"
#include "zor40/objects/event_arming.h"
#include "zor40/objects/pending_objects.h"
#include "zor40/objects/release_queue.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/session/listener_registry.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/recovery.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/session_track.h"
#include "zor40/session/suspension.h"
#include "zor40/session/wait_slots.h"

namespace zct {

// The sink collects lines from any thread under the mutex. The sink it replaces is kept, and the
// destructor puts it back.
Traces::Traces() {
    prev_ = rt::setTraceSink([this](std::string_view l) {
        std::lock_guard lk(mu_);
        lines_.emplace_back(l);
    });
}

Traces::~Traces() { rt::setTraceSink(prev_); }

bool Traces::contains(std::string_view needle) { return count(needle) > 0; }

size_t Traces::count(std::string_view needle) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    // Lines are counted, not hits: a line holding the needle twice counts once.
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
}

void Traces::clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
}

// Each tuple becomes a four-element array of name, type, length and decimals, e.g. {"NAME", "C",
// 10, 0}.
rt::Usual structure(std::initializer_list<std::tuple<const char*, const char*, int, int>> fields) {
    rt::Array list;
    for (const auto& [name, type, len, dec] : fields)
        list.push_back(rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)}));
    return rt::Usual(list);
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// For example, record 3 found under order 1 gives "rec 3 found ord 1; ".
std::string where() {
    std::string s = rdd::Eof() ? "eof" : "rec " + std::to_string(rdd::RecNo());
    s += rdd::Bof() ? " bof" : "";
    s += rdd::Found() ? " found" : "";
    s += rdd::Deleted() ? " deleted" : "";
    s += " ord " + std::to_string(rdd::IndexOrd());
    return s + "; ";
}

// 2000 polls 5 ms apart take about 10 s, and a last check after the loop still counts a condition
// that turned true at the end.
bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

void DriverTest::SetUp() {
    work.emplace("zorcdx");
    root = work->path() / "data";
    fs::create_directories(root);
    // Only table, memo and index files are copied, so tests can change their copies and leave the
    // shared fixtures as they are.
    for (const auto& entry : fs::directory_iterator(ZOR_CDX_FIXTURES)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".dbf" || ext == ".fpt" || ext == ".cdx") fs::copy_file(entry.path(), root / entry.path().filename());
    }
    // Settings written by the tests go to a file inside the work directory and are removed with
    // it.
    os::setRegistryPath((work->path() / "registry.ini").string());
    rt::resetSettings();
    zorcdx::resetDriver();
    zor40::installRemoteObjectHooks();
    zor40::setRecoveryHandler(nullptr);
    traces = std::make_unique<Traces>();
    // The error block records each raised value and answers NIL, so raised errors can be counted
    // and inspected afterwards.
    previousBlock_ = rt::ErrorBlock(rt::Usual(rt::makeBlock(
        [this](rt::Args a) {
            std::lock_guard lk(mu_);
            raised_.push_back(rt::arg(a, 0));
            return rt::Usual();
        },
        1)));
    previousBox_ = os::setMessageBoxHook([this](const os::MessageBoxRequest& r) {
        std::lock_guard lk(mu_);
        boxes_.push_back(r);
        // Each box answers its default button at once, and its request is recorded for boxCount.
        return os::defaultButton(r.style);
    });
}

void DriverTest::TearDown() {
    os::setClockScale(1);
    os::setTickOffset(0);
    // Areas close newest first. Areas a test already closed itself are skipped.
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
        if (!rdd::usedArea(*it)) continue;
        rdd::AreaSelection selection(*it);
        rdd::DbCloseArea();
    }
    zorcdx::resetDriver();
    // Connections are closed while the server is still running, before it stops.
    zor40::zorCloseAll();
    if (server) server->stop();
    zor40::resetConnectionTable();
    zor40::resetWaitSlots();
    zor40::resetListeners();
    zor40::resetSuspension();
    zor40::resetSafeTimeout();
    zor40::resetConnectionCallbacks();
    zor40::resetHiddenWindows();
    zor40::resetCommandBag();
    zor40::resetArming();
    zor40::resetReleaseQueue();
    zor40::resetPendingObjects();
    // The remote-object hooks go back in after the resets, as SetUp installs them.
    zor40::installRemoteObjectHooks();
    rt::ErrorBlock(previousBlock_);
    os::setMessageBoxHook(previousBox_);
    traces.reset();
    rt::resetSettings();
    os::setRegistryPath("");
    // The registry path is cleared before the work directory holding its file is dropped.
    work.reset();
}

void DriverTest::start() {
    auto users = std::make_shared<engine::UserTable>();
    // "u" logs in with "p"; the built-in account uses its own name as its password.
    users->add("u", 7, "p", 1);
    users->add(zorcdx::kBuiltInAccount, 1, zorcdx::kBuiltInAccount, 1);
    engine::ServerConfig cfg;
    cfg.users = users;
    cfg.keyBits = 1024;
    cfg.root = root;
    cfg.log = [this](std::string_view line) {
        std::lock_guard lk(mu_);
        serverLog_.emplace_back(line);
    };
    engine::addTableClasses(cfg.classes, options);
    server = std::make_unique<engine::Server>(cfg);
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
}

zor40::ConnHandle DriverTest::connect() {
    if (!server) start();
    // A failed login is only an expectation, so conn takes whatever currentConnection answers.
    EXPECT_TRUE(zor40::openHttpConnection("127.0.0.1", "u", "p", port()));
    conn = zor40::currentConnection();
    return conn;
}

rdd::WorkArea* DriverTest::openRemote(const std::string& name, const std::string& alias, bool shared) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = name;
    args.alias = alias;
    args.shared = shared;
    // A failed open adds nothing to opened_, so TearDown does not try to close it.
    if (!rdd::TryDbUseArea(args)) return nullptr;
    opened_.push_back(rdd::currentAreaNumber());
    return rdd::areaRecord(rdd::currentAreaNumber());
}

rdd::WorkArea* DriverTest::openLocal(const std::string& file, const std::string& alias, bool shared) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "DBFCDX";
    args.file = (root / file).string();
    args.alias = alias;
    args.shared = shared;
    if (!rdd::TryDbUseArea(args)) return nullptr;
    opened_.push_back(rdd::currentAreaNumber());
    return rdd::areaRecord(rdd::currentAreaNumber());
}

void DriverTest::closeArea(rdd::WorkArea* a) {
    uint32_t n = a->uiArea;
    rdd::AreaSelection selection(n);
    rdd::DbCloseArea();
}

void DriverTest::focusRemote(rdd::WorkArea* a, uint32_t order) {
    info(a).nCurrentOrder = order;
    // The skip of 0 must succeed and leave the position counted in the order just set.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(a, 0), rdd::SUCCESS);
    ASSERT_EQ(info(a).nCurrentOrder, order);
}

void DriverTest::focusLocal(rdd::WorkArea* a, uint32_t order) {
    rdd::AreaSelection selection(a->uiArea);
    rdd::OrdSetFocus(rt::Usual(int32_t(order)));
}

std::vector<engine::RecordedRequest> DriverTest::recorded(const char* name, const char* cls) {
    std::vector<engine::RecordedRequest> out;
    rt::Symbol want(name), sys("_SYS");
    for (auto& r : server->instruments().requests()) {
        rt::Symbol first = r.command.at(0).asSymbol();
        // For _SYS requests the command name is the second element. The class filter always
        // compares the second element.
        rt::Symbol command = first == sys ? r.command.at(1).asSymbol() : first;
        if (command != want) continue;
        if (cls && r.command.at(1).asSymbol() != rt::Symbol(cls)) continue;
        out.push_back(r);
    }
    return out;
}

size_t DriverTest::raisedCount() {
    std::lock_guard lk(mu_);
    return raised_.size();
}

std::string DriverTest::lastRaisedDescription() {
    std::lock_guard lk(mu_);
    // Only error objects count, newest first; other raised values are skipped.
    for (auto it = raised_.rbegin(); it != raised_.rend(); ++it)
        if (it->isObject()) return rt::errGet(it->objectRef(), "DESCRIPTION").string();
    return {};
}

int DriverTest::lastRaisedGenCode() {
    std::lock_guard lk(mu_);
    for (auto it = raised_.rbegin(); it != raised_.rend(); ++it)
        if (it->isObject()) return int(rt::errGet(it->objectRef(), "GENCODE").toInt64());
    return 0;
}

bool DriverTest::serverLogged(std::string_view needle) {
    std::lock_guard lk(mu_);
    for (const std::string& line : serverLog_)
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

rt::Usual DriverTest::lastRaised() {
    std::lock_guard lk(mu_);
    for (auto it = raised_.rbegin(); it != raised_.rend(); ++it)
        if (it->isObject()) return *it;
    return {};
}

size_t DriverTest::boxCount(std::string_view text) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    // Only boxes whose text matches exactly are counted.
    for (const auto& b : boxes_) n += b.text == text;
    return n;
}

}  // namespace zct
