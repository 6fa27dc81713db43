// A scripted client of the tests: a plain TCP socket that writes and reads
// raw frames, with the frame layers done here with zlib and the scrambler, so
// the server is met as a peer and not through the client library. Waits are
// bounded in real time only so that a broken server fails the test instead of
// hanging it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "raw_blob.h"
#include "zor40/wire/pg_crypt.h"

namespace tb {

// A loopback port free a moment ago (another program may take it before the
// caller binds it).
inline uint16_t freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class RawClient {
public:
    // `from` binds the client's end to a loopback address of its own.
    explicit RawClient(uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(fd_);
                throw std::runtime_error("bind to " + std::string(from));
            }
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect to " + std::string(address) + ":" + std::to_string(port));
        }
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The frame layers this client applies both ways.
    bool compress = false;
    std::string key;

    void sendRaw(const Bytes& b, bool byteByByte = false) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::send(fd_, b.data() + off, byteByByte ? 1 : b.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            off += size_t(n);
        }
    }
    // The frame of a blob in this client's form.
    Bytes frameOf(const Bytes& blob) const {
        Bytes body = blob;
        if (compress) {
            uLongf cap = compressBound(uLong(blob.size()));
            Bytes z(4 + cap);
            if (::compress(z.data() + 4, &cap, blob.data(), uLong(blob.size())) != Z_OK)
                throw std::runtime_error("zlib");
            z.resize(4 + cap);
            putLength(z);
            body = z;
        }
        if (key.empty()) return body;
        Bytes out(4 + body.size());
        zor40::pgcrypt::apply(body.data(), body.size(), reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                              out.data() + 4);
        putLength(out);
        return out;
    }
    void sendArray(const rt::Array& a, bool byteByByte = false) { sendRaw(frameOf(blob(a)), byteByByte); }
    void request(int32_t word, const rt::Array& command, int32_t flags2 = 0) {
        sendArray(rt::Array{rt::Usual(word), rt::Usual(command), rt::Usual(flags2)});
    }

    // The next raw frame (its prefix included); nullopt on close or after waitMs.
    std::optional<Bytes> readFrame(int waitMs = 10000) {
        Bytes head;
        if (!readExact(head, 4, waitMs)) return std::nullopt;
        uint32_t len = getU32(head.data());
        if (len < 4 || len > (256u << 20)) return head;  // pings and bad lengths come back as they are
        Bytes rest;
        if (!readExact(rest, len - 4, waitMs)) return std::nullopt;
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // The blob of the next frame, the layers removed.
    Bytes readBlob(int waitMs = 10000) {
        std::optional<Bytes> f = readFrame(waitMs);
        if (!f) throw std::runtime_error("no frame came");
        Bytes body = *f;
        if (!key.empty()) {
            Bytes clear(body.size() - 4);
            zor40::pgcrypt::apply(body.data() + 4, clear.size(), reinterpret_cast<const uint8_t*>(key.data()),
                                  key.size(), clear.data());
            body = clear;
        }
        if (compress) {
            for (uLongf room = 4096;; room *= 4) {
                Bytes out(room);
                uLongf got = room;
                int rc = ::uncompress(out.data(), &got, body.data() + 4, uLong(body.size() - 4));
                if (rc == Z_BUF_ERROR && room < (1u << 28)) continue;
                if (rc != Z_OK) throw std::runtime_error("inflate");
                out.resize(got);
                body = out;
                break;
            }
        }
        return body;
    }
    rt::Array readArray(int waitMs = 10000) { return parse(readBlob(waitMs)); }

    // True when nothing arrives within waitMs (the connection stays open).
    bool silentFor(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 0;
    }
    // True when the server closes the connection within waitMs (bytes before the close are skipped).
    bool closedByPeer(int waitMs = 10000) {
        uint8_t buf[4096];
        while (true) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    static void putLength(Bytes& b) {
        uint32_t n = uint32_t(b.size());
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(n >> (8 * i));
    }
    bool readExact(Bytes& out, size_t n, int waitMs) {
        out.resize(n);
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) return false;
            ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    int fd_ = -1;
};

}  // namespace tb
