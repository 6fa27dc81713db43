// A server that lies, for the loader's tests: the engine server on loopback,
// whose file system answers DIR with what the test sets (any value, or an
// error reply), behind a relay that passes every byte on except the reply to
// a DIR that the test asked it to replace with bytes of its own (a frame length
// above the cap, a blob the engine would never write). The relay carries every
// connection, also those of a recovery; the engine names no session port, so
// nothing bypasses it. Set what DIR answers before the loader runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/server.h"
#include "platform/runtime/usual.h"
#include "tests/common/frame_relay.h"

namespace loadertest {

using WireBytes = testcommon::RelayBytes;

// Value blobs written by hand, for what the engine's writer refuses to write.
namespace rawblob {
WireBytes integer(int32_t v);
WireBytes array(const WireBytes& nestedBlob);
WireBytes blob(const std::vector<WireBytes>& elements);
// A reply frame {routing element, {0, value}} around a value's blob.
WireBytes reply(int32_t routingElement, const WireBytes& valueBlob);
}  // namespace rawblob

class LyingServer {
public:
    // Serves `root` as the loader's engine would, with the loader's account.
    explicit LyingServer(const std::string& root);
    ~LyingServer();
    LyingServer(const LyingServer&) = delete;
    LyingServer& operator=(const LyingServer&) = delete;

    bool start(std::string& error);
    // Where clients connect: the relay.
    uint16_t port() const { return relay_.port(); }
    engine::Server& engine() { return *engine_; }

    // DIR answers `listing` instead of the served folder's listing.
    void answerDir(rt::Usual listing);
    // DIR fails with an error reply carrying `description`.
    void failDir(std::string description);
    // The reply to every DIR from now on goes out as `make`(element 1 of the
    // real reply, its routing element) in place of the real frame.
    void replaceDirReply(std::function<WireBytes(int32_t routingElement)> make);
    // DIR requests the engine answered.
    int dirCalls() const { return dirCalls_.load(); }

    struct Lie {
        std::mutex mu;
        std::optional<rt::Usual> listing;
        std::optional<std::string> error;
    };

private:
    testcommon::FrameRelay relay_;
    std::shared_ptr<Lie> lie_ = std::make_shared<Lie>();
    std::unique_ptr<engine::Server> engine_;
    std::mutex mu_;
    std::function<WireBytes(int32_t)> replace_;
    std::atomic<int> pendingReplacements_{0};
    std::atomic<int> dirCalls_{0};
};

}  // namespace loadertest
