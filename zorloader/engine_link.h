// What the loader asks of the engine client library: open a connection as the
// loader's user (plain or HTTP), select the "Ftp" profile, switch compression,
// read the status code, create the server's file system, close. The library's
// link (makeClientLibraryLink) reaches these exports of Zor40 by name through
// the runtime's registry, as the loader always called them; a missing export
// raises EG_NOFUNC like any failed call, which the loader catches. One thread
// uses a link.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zorloader/zorfs.h"

namespace zorloader {

class EngineLink {
public:
    virtual ~EngineLink() = default;
    // TRUE when connected; the new connection is then the current one.
    virtual bool open(const std::string& server, const std::string& user, const std::string& password, int port,
                      bool http) = 0;
    virtual bool setProfile(std::string_view profile) = 0;
    virtual void enableCompression(bool on) = 0;
    // The status code of the current connection.
    virtual int32_t lastError() = 0;
    // After a failed open: why, as the log names it (connection_probe.h by default).
    virtual std::string failureCause(const std::string& server, int port, const std::string& user);
    // ZORFS:INIT on the current connection; raises when the server object cannot be made.
    virtual ZorFs makeFileSystem() = 0;
    // Zor_Close(0).
    virtual void close() = 0;
};

std::unique_ptr<EngineLink> makeClientLibraryLink();

}  // namespace zorloader
