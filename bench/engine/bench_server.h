// The engine server of the engine's benchmarks, started once per process on a
// loopback port: the user "bench", the table classes, and a served folder
// holding BENCH.DBF (20,000 records: NAME C(10), AGE N(4), CITY C(12)); and a
// logged-in session that sends prepared requests over a plain socket. The
// server lives for the whole process.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/engine/raw_echo.h"
#include "engine/classes/table_space.h"
#include "engine/server/server.h"
#include "platform/os/file_system.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/memory.h"
#include "zor40/wire/value_blob.h"

namespace benchnet {

inline constexpr int kBenchTableRows = 20000;

inline Bytes blobOf(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    Bytes out(p, p + len);
    rt::MemFree(p);
    return out;
}

inline rt::Usual benchField(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

// The served folder, with its table made at the first call; it goes at the process's exit.
inline std::string benchRoot() {
    static const std::string root = [] {
        std::string folder = os::makePrivateFolder("", "zor-engine-bench");
        if (folder.empty()) throw std::runtime_error("no folder for the table");
        static std::string made = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        rt::Usual structure(rt::Array{benchField("NAME", "C", 10, 0), benchField("AGE", "N", 4, 0),
                                      benchField("CITY", "C", 12, 0)});
        rdd::AreaSelection selection(rdd::firstFreeArea());
        if (!rdd::DbCreate(folder + "bench.dbf", structure, "DBFCDX", true, false, "BENCHTABLE"))
            throw std::runtime_error("the table cannot be made");
        static const char* const cities[] = {"Milano", "Roma", "Torino", "Napoli", "Bari"};
        for (int i = 1; i <= kBenchTableRows; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual("n" + std::to_string(i % 977)));
            rdd::FieldPut(2, rt::Usual(i % 90));
            rdd::FieldPut(3, rt::Usual(cities[i % 5]));
        }
        rdd::DbCloseArea();
        return folder;
    }();
    return root;
}

inline engine::Server& engineServer() {
    static engine::Server* server = [] {
        engine::ServerConfig cfg;
        cfg.users = std::make_shared<engine::UserTable>();
        cfg.users->add("bench", 1, "bench", 1);
        cfg.twoStepOpen = false;
        cfg.keyBits = 1024;
        cfg.log = nullptr;
        cfg.root = benchRoot();
        cfg.classes = engine::standardClasses();
        engine::addTableClasses(cfg.classes);
        auto* s = new engine::Server(cfg);
        std::string error;
        if (!s->start(error)) throw std::runtime_error(error);
        s->instruments().setRecording(false);
        return s;
    }();
    return *server;
}

// A logged-in session of the benchmark server.
struct BenchSession {
    int fd;
    Bytes buf;
    BenchSession() : fd(connectTo(engineServer().port())) {
        Bytes login = blobOf(rt::Array{"LI", "bench", "bench", rt::Usual(0), "\\\\BENCH:LAB\\bench"});
        writeAll(fd, login.data(), login.size());
        readFrame(fd, buf);
    }
    ~BenchSession() { close(fd); }
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;
    // The frame of a method call on an object, answered in wait slot 1.
    Bytes request(const rt::Array& command, uint16_t object) const {
        return blobOf(rt::Array{rt::Usual(int32_t(object | uint32_t(1 + 4) << 16)), rt::Usual(command), rt::Usual(0)});
    }
    // {status, values...} of one call.
    rt::Array call(const rt::Array& command, uint16_t object) {
        Bytes frame = request(command, object);
        writeAll(fd, frame.data(), frame.size());
        size_t n = readFrame(fd, buf);
        return zor40::bin2Array(buf.data(), n).array().at(1).array();
    }
    // The id of a new object of a class.
    uint16_t create(const char* cls) {
        return uint16_t(call(rt::Array{rt::Usual(rt::Symbol("NEW")), rt::Usual(rt::Symbol(cls))}, 0).at(1).toInt64());
    }
};

}  // namespace benchnet
