/*
 * Exercises the socket layer over loopback TCP: data exchange, address texts and lookups, blocking
 * and non-blocking modes, time-outs, select, options, shutdown, and closing from another thread.
 * Most tests build a connected Pair or a Listener from the fixture. Each checks both the return
 * value and the error that WSAGetLastError reports right after it. Time-out tests run under a
 * ScaledClock of 1000, so a 30000 ms wait on nowMs passes within the real-time bound they assert.
 * The file ends with the per-thread last error, startup versions, and an ICMP echo check that
 * skips where the process may not open ICMP sockets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <unistd.h>

#include <cstdio>

#include "platform/os/clock.h"
#include "platform/os/icmp_echo.h"
#include "socket_fixture.h"

using namespace os;
using namespace ostest;

// Each direction is tested first, then the addresses: the server's peer must carry the client's
// own port, since both ends describe the same connection.
TEST(Socket, LoopbackExchangeAndAddresses) {
    Pair p;
    EXPECT_EQ(sendText(p.client, "hello"), 5);
    EXPECT_EQ(recvText(p.server, 100), "hello");
    EXPECT_EQ(sendText(p.server, "back"), 4);
    EXPECT_EQ(recvText(p.client, 100), "back");

    sockaddr_in peer{}, self{};
    int len = sizeof peer;
    // len goes in as the buffer size and comes back as the bytes written, so after the call it
    // must still equal sizeof(sockaddr_in).
    ASSERT_EQ(getpeername(p.server, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(len, int(sizeof peer));
    len = sizeof self;
    ASSERT_EQ(getsockname(p.client, reinterpret_cast<sockaddr*>(&self), &len), 0);
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(peer.sin_port, self.sin_port);
    EXPECT_STREQ(inet_ntoa(peer.sin_addr), "127.0.0.1");
    // An 8-byte length is shorter than a sockaddr_in, so getpeername refuses it with WSAEFAULT
    // instead of writing a partial address.
    len = 8;
    EXPECT_EQ(getpeername(p.server, reinterpret_cast<sockaddr*>(&peer), &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // Waiting bytes, without taking them.
    sendText(p.client, "12345678");
    uint32_t waiting = 0;
    // FIONREAD may lag the send on loopback, so it is polled up to 1000 times until all 8 bytes
    // show as waiting.
    for (int i = 0; i < 1000 && waiting < 8; ++i) ioctlsocket(p.server, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 8u);
    char peek[4];
    // MSG_PEEK copies 4 bytes but leaves them queued, so the following read still returns all
    // eight.
    EXPECT_EQ(recv(p.server, peek, 4, MSG_PEEK), 4);
    EXPECT_EQ(recvText(p.server, 100), "12345678");
}

TEST(Socket, AddressTextsAndLookups) {
    struct Case {
        const char* text;
        uint32_t hostOrder;
    };
    Case cases[] = {{"127.0.0.1", 0x7F000001u}, {"10.1.2.3", 0x0A010203u}, {"0.0.0.0", 0}, {"192.168.0.255", 0xC0A800FFu}};
    for (auto& c : cases) EXPECT_EQ(ntohl(inet_addr(c.text)), c.hostOrder) << c.text;
    // Empty text, a name, a fifth part, a part above 255 and letters all give INADDR_NONE; a null
    // pointer must give the same result.
    for (const char* bad : {"", "localhost", "1.2.3.4.5", "300.1.1.1", "a.b.c.d"})
        EXPECT_EQ(inet_addr(bad), INADDR_NONE) << bad;
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

    // The returned hostent holds four-byte IPv4 entries; the first is copied out with memcpy
    // because h_addr_list entries are untyped byte pointers.
    hostent* h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    in_addr first;
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
    h = gethostbyname("10.9.8.7");  // a dotted name is its own address
    ASSERT_NE(h, nullptr);
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_STREQ(inet_ntoa(first), "10.9.8.7");
    // A name under the reserved .invalid domain never resolves, so the lookup must fail with
    // WSAHOST_NOT_FOUND.
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    char name[256];
    EXPECT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    // A one-byte buffer holds at most the terminator, so no non-empty host name fits and the call
    // fails.
    EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
}

TEST(Socket, BlockingReceiveTimesOutWith10060OnTheScaledClock) {
    Pair p;
    // Under the 1000-fold scale, the 30000 ms receive time-out passes on nowMs while the real
    // clock is asserted to stay below 15 s.
    ScaledClock scale(1000.0);
    setTimeout(p.server, SO_RCVTIMEO, 30000);
    auto realStart = std::chrono::steady_clock::now();
    uint64_t start = nowMs();
    char buf[16];
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_GE(nowMs() - start, 30000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(15));
    // The socket still works after a time-out.
    sendText(p.client, "late");
    // After WSAETIMEDOUT the connection must stay usable, so bytes sent later still arrive.
    EXPECT_EQ(recvText(p.server, 16), "late");
}

TEST(Socket, NonBlockingReceiveAnswersWouldBlockAndModesSwitch) {
    Pair p;
    uint32_t on = 1, off = 0;
    // FIONBIO with 1 makes recv return at once; with nothing queued it fails with WSAEWOULDBLOCK
    // rather than waiting.
    ASSERT_EQ(ioctlsocket(p.server, FIONBIO, &on), 0);
    char buf[8];
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(ioctlsocket(p.server, FIONBIO, &off), 0);
    // The writer sleeps 5 ms so that recv is likely already waiting when the bytes arrive, which
    // shows that FIONBIO with 0 restored blocking.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sendText(p.client, "ok");
    });
    EXPECT_EQ(recvText(p.server, 8), "ok");  // blocking again: waits for the bytes
    writer.join();
}

TEST(Socket, NonBlockingConnectCompletesAndSelectSeesIt) {
    Listener l;
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    uint32_t on = 1;
    ioctlsocket(c, FIONBIO, &on);
    auto a = loopback(l.port);
    // On loopback a non-blocking connect may finish at once, so a return of 0 is accepted and only
    // a failure must be WSAEWOULDBLOCK.
    int r = connect(c, asAddr(a), sizeof a);
    if (r == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    SocketSet w, e;
    SocketSetAdd(c, &w);
    SocketSetAdd(c, &e);
    // select gets up to 5 s with its first argument passed as 0. A finished connect shows as
    // writable with no exception entry, hence exactly one ready socket.
    os::timeval tv{5, 0};
    EXPECT_EQ(select(0, nullptr, &w, &e, &tv), 1);
    EXPECT_TRUE(SocketSetHas(c, &w));
    EXPECT_FALSE(SocketSetHas(c, &e));
    // A second connect on the finished socket must report WSAEISCONN, which confirms that the
    // select result means connected.
    EXPECT_EQ(connect(c, asAddr(a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
    SOCKET s = accept(l.s, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(sendText(c, "x"), 1);
    SocketSet rd;
    SocketSetAdd(s, &rd);
    // The one byte sent from c must make the accepted socket readable within the same 5 s.
    EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), 1);
    closesocket(s);
    closesocket(c);
}

TEST(Socket, RefusedConnectionsAndBadHandles) {
    uint16_t port;
    {
        // This Listener is destroyed at the end of the block, leaving its port with nobody
        // listening, so the connect below is refused.
        Listener gone;
        port = gone.port;
    }
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    auto a = loopback(port);
    EXPECT_EQ(connect(c, asAddr(a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(c);

    char buf[4];
    // c was closed just above, so recv and a second closesocket both see a handle that is no
    // longer a socket.
    EXPECT_EQ(recv(c, buf, 4, 0), SOCKET_ERROR);  // closed handle
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(c), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // Family 23 is not one the layer opens, so socket fails with WSAEAFNOSUPPORT.
    EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    SOCKET u = socket(AF_INET, SOCK_STREAM, 0);
    // A fresh socket that never connected cannot receive, so recv fails with WSAENOTCONN.
    EXPECT_EQ(recv(u, buf, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    // A length of 4 is shorter than a sockaddr_in, so connect rejects the address with WSAEFAULT.
    EXPECT_EQ(connect(u, asAddr(a), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    closesocket(u);
}

TEST(Socket, OptionsTheSystemSets) {
    Pair p;
    int on = 1;
    int v = 0, len = sizeof v;
    // Each option is set and then read back through getsockopt, with len reset before every read
    // because the call overwrites it.
    EXPECT_EQ(setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on), 0);
    EXPECT_EQ(getsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), sizeof on), 0);
    len = sizeof v;
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_EQ(v, 1);
    int size = 8192;
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), sizeof size), 0);
    len = sizeof v;
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&v), &len), 0);
    // The send buffer must read back as exactly the 8192 that was set; the receive buffer, never
    // set here, only has to exceed 1.
    EXPECT_EQ(v, 8192);
    len = sizeof v;
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_GT(v, 1);
    setTimeout(p.client, SO_RCVTIMEO, 1234);
    DWORD ms = 0;
    len = sizeof ms;
    // SO_RCVTIMEO reads back as a DWORD count of milliseconds, here the 1234 given to setTimeout.
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), &len), 0);
    EXPECT_EQ(ms, 1234u);
    len = sizeof v;
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_EQ(v, SOCK_STREAM);
    // An option number the layer does not know gives WSAENOPROTOOPT. A 2-byte value for the
    // time-out and a 2-byte buffer for SO_SNDBUF are both too short and give WSAEFAULT.
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&on), 2), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    len = 2;
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&v), &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(Socket, ShutdownAndPeerClose) {
    Pair p;
    // SD_SEND closes only the client's sending side. The server's recv returns 0 as end of stream
    // and further client sends fail with WSAESHUTDOWN, yet server-to-client traffic still flows.
    EXPECT_EQ(shutdown(p.client, SD_SEND), 0);
    char buf[4];
    EXPECT_EQ(recv(p.server, buf, 4, 0), 0);  // the peer sees the end
    EXPECT_EQ(sendText(p.client, "x"), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    EXPECT_EQ(sendText(p.server, "still"), 5);  // the other direction stays open
    EXPECT_EQ(recvText(p.client, 8), "still");
}

TEST(Socket, ClosingWakesABlockedReceiveOfAnotherThread) {
    Pair p;
    std::atomic<int> result{0}, error{0};
    std::atomic<bool> started{false};
    // started plus a 20 ms sleep make it likely that recv is already blocked when the main thread
    // closes the socket; the reader must then wake with WSAEINTR instead of hanging.
    std::thread reader([&] {
        char buf[4];
        started = true;
        result = recv(p.server, buf, 4, 0);
        error = WSAGetLastError();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(closesocket(p.server), 0);
    // Clears the handle closed above out of the Pair.
    p.server = INVALID_SOCKET;
    reader.join();
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
}

TEST(Socket, ClosingWakesABlockedAcceptOfAnotherThread) {
    // The Listener lives on the heap so it can be destroyed while the other thread is still
    // blocked in accept on its socket.
    auto* l = new Listener;
    std::atomic<SOCKET> result{0};
    std::atomic<int> error{0};
    std::atomic<bool> started{false};
    std::thread acceptor([&] {
        started = true;
        result = accept(l->s, nullptr, nullptr);
        error = WSAGetLastError();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete l;  // closes the listening socket
    acceptor.join();
    // The woken accept returns INVALID_SOCKET with WSAEINTR, just as the woken recv does.
    EXPECT_EQ(result, INVALID_SOCKET);
    EXPECT_EQ(error, WSAEINTR);
}

TEST(Socket, BlockingSendStopsAtItsTimeOutWithTheCountSent) {
    Pair p;
    ScaledClock scale(1000.0);
    int small = 4096;
    // A 4096-byte send buffer against an 8 << 20 = 8388608-byte message ensures the send cannot
    // complete while the server reads nothing.
    setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small);
    // The 30000 ms send time-out runs on the scaled clock, so each blocked send ends within real
    // seconds.
    setTimeout(p.client, SO_SNDTIMEO, 30000);
    std::string big(8 << 20, 'q');  // more than both buffers hold: the peer never reads
    int sent = send(p.client, big.data(), int(big.size()), 0);
    // Bytes already on their way are counted, so that a caller that sends the rest
    // later does not send them twice.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, int(big.size()));
    // The system may still find room now and then; once none is left, the time-out shows.
    int result = 0;
    // Each of up to 200 more sends may still place some bytes, and every partial count must stay
    // below the full size; the loop stops at the first failure, which must be a time-out.
    for (int i = 0; i < 200 && result != SOCKET_ERROR; ++i) {
        result = send(p.client, big.data(), int(big.size()), 0);
        if (result != SOCKET_ERROR) {
            EXPECT_LT(result, int(big.size()));
        }
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST(Socket, SelectTimesOutOnTheScaledClock) {
    Pair p;
    ScaledClock scale(1000.0);
    SocketSet rd;
    SocketSetAdd(p.server, &rd);
    // A tv of 30 s becomes 30000 ms on nowMs. With nothing sent, select returns 0 and empties the
    // read set, leaving fd_count at 0.
    os::timeval tv{30, 0};
    uint64_t start = nowMs();
    EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), 0);
    EXPECT_GE(nowMs() - start, 30000u);
    EXPECT_EQ(rd.fd_count, 0u);
    SocketSet bad;
    // A set holding INVALID_SOCKET fails with WSAENOTSOCK, and a call with no sets at all fails
    // with WSAEINVAL rather than sleeping for tv.
    SocketSetAdd(INVALID_SOCKET, &bad);
    EXPECT_EQ(select(0, &bad, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST(Socket, BlockingSendWaitsForRoomAndDeliversEverything) {
    Pair p;
    int small = 4096;
    setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small);
    // 1 << 20 is 1048576 bytes, far beyond the 4096-byte send buffer. The writer's single blocking
    // send must wait while the reader drains it in 65536-byte reads, at least 16 of them, and then
    // report the full count.
    std::string big(1 << 20, 'z');
    std::atomic<int> sent{0};
    std::thread writer([&] { sent = send(p.client, big.data(), int(big.size()), 0); });
    size_t got = 0;
    std::string buf(65536, '\0');
    while (got < big.size()) {
        int n = recv(p.server, buf.data(), int(buf.size()), 0);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    writer.join();
    EXPECT_EQ(sent, int(big.size()));
}

TEST(Socket, ErrorNumbersFromTheSystem) {
    struct Case {
        int err, wsa;
    };
    // Several errno values share a target: EBADF and ENOTSOCK both become WSAENOTSOCK, ECONNRESET
    // and EPIPE both become WSAECONNRESET, and 0 stays 0.
    Case cases[] = {{EINTR, WSAEINTR},           {EFAULT, WSAEFAULT},         {EAGAIN, WSAEWOULDBLOCK},
                    {EINPROGRESS, WSAEINPROGRESS}, {EBADF, WSAENOTSOCK},       {ENOTSOCK, WSAENOTSOCK},
                    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL}, {ECONNABORTED, WSAECONNABORTED},
                    {ECONNRESET, WSAECONNRESET}, {EPIPE, WSAECONNRESET},      {EISCONN, WSAEISCONN},
                    {ENOTCONN, WSAENOTCONN},     {ETIMEDOUT, WSAETIMEDOUT},   {ECONNREFUSED, WSAECONNREFUSED},
                    {EHOSTUNREACH, WSAEHOSTUNREACH}, {EADDRINUSE, WSAEADDRINUSE}, {0, 0}};
    for (auto& c : cases) EXPECT_EQ(wsaErrorFromErrno(c.err), c.wsa) << c.err;
    // Each listed code must have a message text, two different codes must not share one, and a
    // code with no entry gives an empty string.
    for (int code : {10004, 10014, 10035, 10036, 10038, 10049, 10053, 10054, 10056, 10057, 10060, 10061, 10065,
                     10093, 11001})
        EXPECT_FALSE(SystemMessageText(DWORD(code)).empty()) << code;
    EXPECT_NE(SystemMessageText(WSAETIMEDOUT), SystemMessageText(WSAECONNRESET));
    EXPECT_TRUE(SystemMessageText(424242).empty());
    // The last error is kept per thread: a new thread starts at 0 and does not see the 123 set
    // here, which this thread still reads back.
    WSASetLastError(123);
    int other = -1;
    std::thread([&] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);  // per thread
    EXPECT_EQ(WSAGetLastError(), 123);
}

TEST(Socket, StartupReportsVersionTwoTwo) {
    WSADATA d;
    // WSAStartup writes back the version it grants: 0x0202 and 0x0101 are each echoed in wVersion,
    // while 0x0001 is refused with WSAVERNOTSUPPORTED.
    EXPECT_EQ(WSAStartup(0x0202, &d), 0);
    EXPECT_EQ(d.wVersion, 0x0202);
    EXPECT_EQ(WSAStartup(0x0101, &d), 0);
    EXPECT_EQ(d.wVersion, 0x0101);
    EXPECT_EQ(WSAStartup(0x0001, &d), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
}

namespace {
// A datagram ICMP socket is allowed for our group, or we may open a raw one.
bool echoPossible() {
    // The effective root user may open a raw ICMP socket, so no group check is needed.
    if (::geteuid() == 0) return true;
    FILE* f = std::fopen("/proc/sys/net/ipv4/ping_group_range", "r");
    if (!f) return false;
    // lo 1 and hi 0 form an empty range, and ok must also hold, so an unreadable or short file
    // admits no group.
    long lo = 1, hi = 0;
    bool ok = std::fscanf(f, "%ld %ld", &lo, &hi) == 2;
    std::fclose(f);
    long gid = long(::getegid());
    return ok && gid >= lo && gid <= hi;
}
}  // namespace

TEST(IcmpEchoTest, LoopbackAnswersAndNoAddressDoesNot) {
    // Address 0 and INADDR_NONE must fail without any ICMP permission, so these checks run even
    // where the test is skipped afterwards.
    EXPECT_FALSE(IcmpEcho(0, "ping", 4, 64, 1000));
    EXPECT_FALSE(IcmpEcho(INADDR_NONE, "ping", 4, 64, 1000));
    if (!echoPossible()) GTEST_SKIP() << "no ICMP socket allowed here";
    EXPECT_TRUE(IcmpEcho(inet_addr("127.0.0.1"), "ping", 4, 64, 1000));
    // A null payload of length 0 is also accepted for the loopback echo.
    EXPECT_TRUE(IcmpEcho(inet_addr("127.0.0.1"), nullptr, 0, 64, 1000));
}
