/*
 * ClientLibraryLink implements EngineLink by calling the client library's exports by name through
 * the runtime registry. Each call after open fetches the current connection anew through
 * GETCURRENTZORCONNECTION. failureCause, by default, hands the question to the connection probe.
 */
#include "zorloader/engine_link.h"

#include <vector>

#include "platform/runtime/registry.h"
#include "zorloader/connection_probe.h"

namespace zorloader {
namespace {

// rt::Args views the storage of the vector, which lives until the call returns.
rt::Usual callExport(const char* name, std::vector<rt::Usual> args = {}) {
    return rt::CallFunction(rt::Symbol(name), rt::Args(args.data(), args.size()));
}

class ClientLibraryLink : public EngineLink {
public:
    bool open(const std::string& server, const std::string& user, const std::string& password, int port,
              bool http) override {
        // The fifth argument of the open call is the login mode, fixed at 3 for both the plain and
        // the HTTP open.
        constexpr int32_t kLoginMode = 3;
        return callExport(http ? "OPENHTTPZORCONNECTION" : "OPENZORCONNECTION",
                          {rt::Usual(server), rt::Usual(user), rt::Usual(password), rt::Usual(int32_t(port)),
                           rt::Usual(kLoginMode)})
            .asLogic();
    }
    bool setProfile(std::string_view profile) override {
        return callExport("ZOR_SETPROFILE", {current(), rt::Usual(profile)}).asLogic();
    }
    void enableCompression(bool on) override { callExport("ZOR_ENABLECOMPRESSION", {current(), rt::Usual(on)}); }
    // The export's result is read as a 64-bit integer and narrowed to int32.
    int32_t lastError() override { return int32_t(callExport("ZOR_GETLASTERROR", {current()}).toInt64()); }
    ZorFs makeFileSystem() override {
        ZorFs fs;
        fs.Init();
        return fs;
    }
    // The close passes 0 rather than the current connection.
    void close() override { callExport("ZOR_CLOSE", {rt::Usual(0)}); }

private:
    static rt::Usual current() { return callExport("GETCURRENTZORCONNECTION"); }
};

}  // namespace

std::string EngineLink::failureCause(const std::string& server, int port, const std::string& user) {
    return probeConnectionFailure(server, port, user);
}

std::unique_ptr<EngineLink> makeClientLibraryLink() { return std::make_unique<ClientLibraryLink>(); }

}  // namespace zorloader
