/*
 * Puts the engine server behind a frame relay so a test can make DIR lie. The engine's
 * __FILESYSTEM factory is swapped for one that wraps each real file system in LyingFileSystem,
 * which answers DIR from the shared Lie and passes every other call on. A before-reply hook counts
 * DIR commands and, while a replacement function is set, adds a pending replacement. The relay
 * callback uses up one pending count per frame and sends the function's bytes instead. The rawblob
 * helpers build those bytes by hand.
 */
#include "lying_server.h"



#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"
#include "loader_engine.h"

namespace loadertest {
namespace rawblob {
namespace {

// Little-endian: 0x01020304 goes out as 04 03 02 01.
void putU32(WireBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// An element is one tag byte, a 4-byte data length, then the data; integer(7) gives 01 04 00 00 00
// 07 00 00 00.
WireBytes element(uint8_t tag, const WireBytes& data) {
    WireBytes e{tag};
    putU32(e, uint32_t(data.size()));
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

}  // namespace

WireBytes integer(int32_t v) {
    WireBytes data;
    putU32(data, uint32_t(v));
    return element(1, data);
}

WireBytes array(const WireBytes& nestedBlob) { return element(5, nestedBlob); }

WireBytes blob(const std::vector<WireBytes>& elements) {
    // The total counts the blob's own 9-byte header (4-byte total, tag 5, 4-byte element count),
    // so blob({}) is 9 bytes declaring 9.
    size_t total = 9;
    for (const WireBytes& e : elements) total += e.size();
    WireBytes out;
    putU32(out, uint32_t(total));
    out.push_back(5);
    putU32(out, uint32_t(elements.size()));
    for (const WireBytes& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

WireBytes reply(int32_t routingElement, const WireBytes& valueBlob) {
    // The value sits two arrays down: outer blob {routing, array}, inner blob {0, array of the
    // value blob}.
    return blob({integer(routingElement), array(blob({integer(0), array(valueBlob)}))});
}

}  // namespace rawblob

namespace {

const rt::Symbol kDir("DIR");

// The served file system, except for what the test makes DIR answer.
class LyingFileSystem : public engine::ServerObject {
public:
    LyingFileSystem(std::unique_ptr<engine::ServerObject> real, std::shared_ptr<LyingServer::Lie> lie)
        : real_(std::move(real)), lie_(std::move(lie)) {}
    rt::Array call(engine::CallContext& ctx, rt::Symbol method, const rt::Array& args) override {
        if (method == kDir) {
            std::lock_guard lk(lie_->mu);
            // The error wins over a listing, though answerDir and failDir each clear the other.
            if (lie_->error) throw engine::ServerError(engine::proto::kErrCallFailed, *lie_->error, method);
            if (lie_->listing) return {*lie_->listing};
        }
        return real_->call(ctx, method, args);
    }
    rt::Usual read(engine::CallContext& ctx, rt::Symbol field) override { return real_->read(ctx, field); }
    rt::Usual write(engine::CallContext& ctx, rt::Symbol field, const rt::Usual& value) override {
        return real_->write(ctx, field, value);
    }

private:
    std::unique_ptr<engine::ServerObject> real_;
    std::shared_ptr<LyingServer::Lie> lie_;
};

// The blob's element 1, the reply's routing element (header 9 bytes, element header 5).
constexpr size_t kRoutingOffset = 14;

}  // namespace

LyingServer::LyingServer(const std::string& root) {
    // The relay listens first: the new logon's key is scrambled with the port the client dialled.
    engine::ServerConfig cfg = loaderEngineConfig(root);
    cfg.twoStepOpen = false;
    cfg.unscramblePort = relay_.port();
    const engine::ClassFactory* real = cfg.classes.find(rt::Symbol("__FILESYSTEM"));
    engine::ClassFactory makeReal = real ? *real : engine::ClassFactory();
    // Registering under the same symbol replaces the factory, so every file system the engine
    // creates is wrapped; each wrapper shares lie_ with answerDir and failDir.
    cfg.classes.add(rt::Symbol("__FILESYSTEM"),
                    [makeReal, lie = lie_](engine::CallContext& ctx, engine::Creation& c) {
                        return std::make_unique<LyingFileSystem>(makeReal(ctx, c), lie);
                    });
    engine_ = std::make_unique<engine::Server>(cfg);
    // The hook runs before the reply is written, so the pending count is already raised when the
    // relay sees that reply's frame.
    engine_->instruments().setBeforeReply([this](const rt::Array& command) {
        if (command.size() == 0 || !command.at(0).isSymbol() || command.at(0).asSymbol() != kDir) return;
        ++dirCalls_;
        std::lock_guard lk(mu_);
        if (replace_) ++pendingReplacements_;
    });
}

LyingServer::~LyingServer() { engine_->stop(); }

bool LyingServer::start(std::string& error) {
    // A port of 0 means the relay failed to listen.
    if (relay_.port() == 0) {
        error = "the relay cannot listen";
        return false;
    }
    if (!engine_->start(error)) return false;
    // The reply to a DIR is put aside whole when the test asked for it.
    relay_.start(engine_->port(), [this](const WireBytes& frame, bool&) -> std::optional<WireBytes> {
        // The routing integer's payload starts 14 bytes in (9-byte blob header plus 5-byte element
        // header), so a frame needs at least 18 bytes to be read.
        if (frame.size() < kRoutingOffset + 4 || pendingReplacements_.load() <= 0) return std::nullopt;
        // The count is used up even when replace_ was cleared since, and then the frame passes
        // unchanged.
        --pendingReplacements_;
        std::function<WireBytes(int32_t)> make;
        {
            std::lock_guard lk(mu_);
            make = replace_;
        }
        if (!make) return std::nullopt;
        return make(int32_t(testcommon::relayU32At(frame.data() + kRoutingOffset)));
    });
    return true;
}

void LyingServer::answerDir(rt::Usual listing) {
    std::lock_guard lk(lie_->mu);
    lie_->listing = std::move(listing);
    lie_->error.reset();
}

void LyingServer::failDir(std::string description) {
    std::lock_guard lk(lie_->mu);
    lie_->error = std::move(description);
    lie_->listing.reset();
}

void LyingServer::replaceDirReply(std::function<WireBytes(int32_t)> make) {
    std::lock_guard lk(mu_);
    replace_ = std::move(make);
}

}  // namespace loadertest
