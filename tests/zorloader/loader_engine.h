// The engine server as the loader's tests and benchmarks start it: serving a
// folder on loopback, with the loader's account ("Loader" / "_Kestro_"), a
// small key for speed and its log dropped; and whether the client library can
// run the loader's calls yet.
#pragma once
#include <memory>
#include <string>

#include "engine/server/server.h"
#include "platform/runtime/registry.h"

namespace loadertest {

inline engine::ServerConfig loaderEngineConfig(const std::string& root) {
    auto users = std::make_shared<engine::UserTable>();
    users->add("Loader", 1, "_Kestro_", 1);
    engine::ServerConfig cfg;
    cfg.users = users;
    cfg.keyBits = 1024;
    cfg.root = root;
    cfg.log = [](std::string_view) {};
    return cfg;
}

inline std::unique_ptr<engine::Server> startLoaderEngine(const std::string& root, std::string& error) {
    auto server = std::make_unique<engine::Server>(loaderEngineConfig(root));
    if (!server->start(error)) return nullptr;
    return server;
}

// The first export the loader needs that the client library lacks, or "".
inline std::string missingClientExport() {
    for (const char* name : {"OPENZORCONNECTION", "ZOR_SETPROFILE", "CREATEREMOTEINSTANCE", "ZOR_CLOSE"})
        if (!rt::findFunction(rt::Symbol(name))) return name;
    return {};
}

}  // namespace loadertest
