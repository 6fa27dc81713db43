// The socket utilities and the socket-level exports over the OS layer's
// loopback sockets, with the socket records of real connection records.
#include <thread>

#include "loopback.h"
#include "platform/os/message_queue.h"
#include "platform/os/registry_store.h"
#include "platform/os/socket_notify.h"
#include "platform/os/window.h"
#include "test_support.h"
#include "zor40/session/session_track.h"

using namespace rt;
using namespace zor40;
using zt::fromHex;

namespace {

// Each test gets a fresh connection table, the default socket time-out, a registry file inside its
// own directory, and a record built by ZOR_BUILDHTTP whose socket is the client end of a loopback
// pair.
class Sockets : public zt::InTempDir {
protected:
    void SetUp() override {
        zt::InTempDir::SetUp();
        // Tables and time-out are reset on both sides of a test, so records and settings of
        // earlier tests do not carry over.
        resetConnectionTable();
        resetSocketTimeout();
        // Registry reads, such as the socket time-out, go to a file in this test's temporary
        // directory.
        os::setRegistryPath((dir_ / "registry.ini").string());
        conn = buildRecord("ZOR_BUILDHTTP");
        // The record owns the client end from now on.
        conn->hCSocket.hSocket = int64_t(pair.client);
        // From here on the pair no longer refers to the client socket; only the record holds it.
        pair.client = os::INVALID_SOCKET;
        // sockHandle is the record's socket handle, which the SOCK_ exports take as their first
        // argument; it is not the raw socket number.
        sockHandle = Usual::pointer(socketHandleOf(*conn));
    }
    void TearDown() override {
        // The record's socket is closed and its pending bytes, kept per iStackIndex slot, are
        // dropped before the table is reset.
        closeRecordSocket(conn->hCSocket);
        clearPendingBytes(conn->iStackIndex);
        resetConnectionTable();
        resetSocketTimeout();
        // Clears the registry path set in SetUp before the temporary directory is removed.
        os::setRegistryPath("");
        zt::InTempDir::TearDown();
    }
    zt::LoopbackPair pair;
    ConnectionPtr conn;
    Usual sockHandle;
};

// Passes every message to DefWindowProc; the test reads the posted socket messages with
// PeekMessage and never dispatches them.
os::LRESULT quietWindowProc(os::HWND h, os::UINT m, os::WPARAM w, os::LPARAM l) { return os::DefWindowProc(h, m, w, l); }

}  // namespace

// GETIPADDRESS returns a dotted address unchanged and an empty string for empty input or an
// unresolved name; GETIPADDRESSPSZ does the same on C strings, with a null pointer on failure.
TEST(SocketBasics, StartUpNamesAndAddresses) {
    EXPECT_TRUE(CallFunction("ZORWINSOCKINIT", {}).asLogic());
    EXPECT_FALSE(CallFunction("HOSTNAME", {}).str().empty());
    EXPECT_EQ(CallFunction("GETIPADDRESS", {Usual("")}).str(), "");
    EXPECT_EQ(CallFunction("GETIPADDRESS", {Usual("127.0.0.1")}).str(), "127.0.0.1");
    EXPECT_EQ(CallFunction("GETIPADDRESS", {Usual("no-such-host.invalid")}).str(), "");
    char host[] = "127.0.0.1";
    Usual p = CallFunction("GETIPADDRESSPSZ", {Usual::pointer(host)});
    ASSERT_NE(p.asPointer(), nullptr);
    EXPECT_STREQ(static_cast<const char*>(p.asPointer()), "127.0.0.1");
    char bad[] = "no-such-host.invalid";
    EXPECT_EQ(CallFunction("GETIPADDRESSPSZ", {Usual::pointer(bad)}).asPointer(), nullptr);
}

TEST(SocketBasics, ConnectBindAndTheConnectThread) {
    os::SOCKET listener = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    // The listener is bound with port 0 and an empty address; the port the system chose is read
    // back with getsockname.
    ASSERT_TRUE(CallFunction("SOCK_BIND", {Usual(double(listener)), Usual(0), Usual(""), Usual(2)}).asLogic());
    ASSERT_EQ(os::listen(listener, 4), 0);
    os::sockaddr_in a{};
    int len = int(sizeof a);
    os::getsockname(listener, reinterpret_cast<os::sockaddr*>(&a), &len);
    int port = os::ntohs(a.sin_port);

    os::SOCKET c1 = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    EXPECT_TRUE(CallFunction("SOCK_CONNECT", {Usual(double(c1)), Usual("127.0.0.1"), Usual(port)}).asLogic());
    os::SOCKET c2 = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    // A host name is resolved as well as a dotted address.
    EXPECT_TRUE(CallFunction("SOCK_CONNECT", {Usual(double(c2)), Usual("localhost"), Usual(port)}).asLogic());
    // The connect thread uses the address this thread resolved last.
    os::SOCKET c3 = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    EXPECT_TRUE(CallFunction("__SOCK_CONNECTTHREAD", {Usual(double(c3))}).asLogic());
    os::SOCKET c4 = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    // When the name does not resolve, SOCK_CONNECT returns false.
    EXPECT_FALSE(CallFunction("SOCK_CONNECT", {Usual(double(c4)), Usual("no-such-host.invalid"), Usual(port)}).asLogic());
    // Another thread's connect address is its own.
    bool otherThread = true;
    // A fresh thread has resolved nothing of its own, so connectToPrepared fails there although
    // this thread resolved addresses earlier.
    std::thread([&] { otherThread = connectToPrepared(c4); }).join();
    EXPECT_FALSE(otherThread);
    // SOCK_BIND refuses an address that is not a valid IP.
    EXPECT_FALSE(CallFunction("SOCK_BIND", {Usual(double(c4)), Usual(0), Usual("not.an.address"), Usual(2)}).asLogic());
    // CLOSESOCKET returns 0 for each socket it closes.
    for (os::SOCKET s : {c1, c2, c3, c4, listener}) EXPECT_EQ(CallFunction("CLOSESOCKET", {Usual(double(s))}).asInt(), 0);
}

// A time-out of 0 only reads the setting: 3000 before anything is set, otherwise the last value
// set; after a reset, the TimeOut value in the ZOR_Socket registry section is what is read.
TEST_F(Sockets, SocketTimeoutSetting) {
    EXPECT_EQ(CallFunction("ZOR_SETSOCKETTIMEOUT", {Usual(), Usual(0)}).asInt(), 3000);
    EXPECT_EQ(CallFunction("ZOR_SETSOCKETTIMEOUT", {Usual(), Usual(1500)}).asInt(), 1500);
    EXPECT_EQ(CallFunction("ZOR_SETSOCKETTIMEOUT", {Usual(), Usual(0)}).asInt(), 1500);
    resetSocketTimeout();
    os::registrySetInt("ZOR_Socket", "TimeOut", 7000);
    EXPECT_EQ(CallFunction("ZOR_SETSOCKETTIMEOUT", {Usual(), Usual(0)}).asInt(), 7000);
}

TEST_F(Sockets, InErrorAfterThePeerClosed) {
    // SOCK_INERROR stays false while data arrives and is read, and turns true only after the peer
    // closes.
    EXPECT_FALSE(CallFunction("SOCK_INERROR", {sockHandle}).asLogic());
    pair.serverWrite({1, 2, 3});
    os::Sleep(20);
    EXPECT_FALSE(CallFunction("SOCK_INERROR", {sockHandle}).asLogic());
    EXPECT_EQ(CallFunction("SOCK_RECEIVEDBYTES", {sockHandle}).asInt(), 3);
    EXPECT_EQ(CallFunction("SOCK_GETSTRINGEX", {sockHandle, Usual(2)}).str(), std::string("\x01\x02"));
    // Asking for more than comes returns what came once the socket time-out passes.
    os::setClockScale(1000);
    EXPECT_EQ(CallFunction("SOCK_GETSTRINGEX", {sockHandle, Usual(10)}).str(), std::string("\x03"));
    os::setClockScale(1);
    pair.closeServer();
    bool broken = false;
    // The close is noticed asynchronously, so the test polls up to 200 times, five milliseconds
    // apart.
    for (int i = 0; i < 200 && !broken; ++i) {
        broken = CallFunction("SOCK_INERROR", {sockHandle}).asLogic();
        if (!broken) os::Sleep(5);
    }
    EXPECT_TRUE(broken);
    // The record keeps the code of the last socket error.
    EXPECT_EQ(conn->hCSocket.nLastError, 10054);
    // A stale socket handle is refused.
    EXPECT_TRUE(CallFunction("SOCK_INERROR", {Usual::pointer(reinterpret_cast<void*>(0x7F01))}).asLogic());
}

TEST_F(Sockets, SendRawGetStringAndFlush) {
    os::SOCKET s = os::SOCKET(conn->hCSocket.hSocket.load());
    // SOCK_SENDRAW takes the raw socket number, not the record handle, and writes the text without
    // framing; the server end then reads exactly its five bytes.
    EXPECT_TRUE(CallFunction("SOCK_SENDRAW", {Usual(double(s)), Usual("hello")}).asLogic());
    char buf[8] = {};
    zt::CountingChannel server(pair.server);
    int32_t err = 0;
    EXPECT_EQ(server.receive(reinterpret_cast<uint8_t*>(buf), 5, 5000, err), 5);
    EXPECT_STREQ(buf, "hello");
    pair.serverWrite({0xAB, 0x01});
    os::Sleep(20);
    // SOCK_FLUSH takes the waiting bytes and writes them to the client log as upper-case hex
    // pairs, each followed by a semicolon; a null handle makes it return false.
    EXPECT_TRUE(CallFunction("SOCK_FLUSH", {sockHandle}).asLogic());
    EXPECT_NE(clientLog().find("AB;01;"), std::string::npos);
    EXPECT_FALSE(CallFunction("SOCK_FLUSH", {Usual::pointer(nullptr)}).asLogic());
    // BA2STRING uses the same format: the first two bytes of buf, h and e, give 68;65;.
    EXPECT_EQ(CallFunction("BA2STRING", {Usual::pointer(buf), Usual(2)}).str(), "68;65;");
}

TEST_F(Sockets, AvailableMovesWaitingBytesIntoThePendingBuffer) {
    std::vector<uint8_t> frame = fromHex("10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62");
    pair.serverWrite(frame);
    os::Sleep(20);
    // SOCK_AVAILABLE reports the sixteen waiting bytes and moves all of them into the connection's
    // pending buffer; BSOCK_GETARRAY then decodes the whole frame from there.
    EXPECT_EQ(CallFunction("SOCK_AVAILABLE", {sockHandle}).asInt(), 16);
    EXPECT_EQ(pendingByteCount(conn->iStackIndex), 16u);
    Usual got = CallFunction("BSOCK_GETARRAY", {sockHandle, Usual(false)});
    ASSERT_TRUE(got.isArray());
    EXPECT_EQ(got.array()[0].str(), "ab");
}

// A window plus a nonzero argument arms notifications: data from the peer posts kSocketMessage to
// the window, with the raw socket in wParam and FD_READ as the select event in lParam.
TEST_F(Sockets, NotificationsArriveAsMessage34002) {
    os::WNDCLASS wc{};
    wc.lpfnWndProc = quietWindowProc;
    wc.lpszClassName = "ZorTestSocketWnd";
    os::RegisterClass(&wc);
    os::HWND w = os::CreateWindow("ZorTestSocketWnd", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Usual window = Usual::pointer(w);
    EXPECT_EQ(CallFunction("SOCK_NOTIFYTO", {sockHandle, window, Usual(33)}).asInt(), 0);
    pair.serverWrite({7});
    os::MSG msg{};
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        // Waits up to 50 ms for input, then drains this window's queue, for up to 100 rounds.
        os::MsgWaitForMultipleObjects(0, nullptr, 0, 50, os::QS_ALLINPUT);
        while (os::PeekMessage(&msg, w, 0, 0, os::PM_REMOVE))
            if (msg.message == kSocketMessage) seen = true;
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(msg.wParam, os::WPARAM(conn->hCSocket.hSocket.load()));
    EXPECT_EQ(os::WSAGETSELECTEVENT(msg.lParam), os::FD_READ);
    // A second call with 0 returns 0 as well.
    EXPECT_EQ(CallFunction("SOCK_NOTIFYTO", {sockHandle, window, Usual(0)}).asInt(), 0);
    // Arming without a window writes the client log line and arms nothing.
    CallFunction("SOCK_NOTIFYTO", {sockHandle, Usual::pointer(nullptr), Usual(33)});
    EXPECT_NE(clientLog().find(" .or. __hWnd=0"), std::string::npos);
    os::DestroyWindow(w);
}

TEST_F(Sockets, FrameExportsOverTheRecords) {
    // Client side: the record's socket; server side: a second record on the other end.
    ConnectionPtr peer = buildRecord("ZOR_BUILDHTTP");
    peer->hCSocket.hSocket = int64_t(pair.server);
    pair.server = os::INVALID_SOCKET;
    Usual peerHandle = Usual::pointer(socketHandleOf(*peer));
    // The request holds the number 4 << 16, an array of two symbols and 0; both ends compare it
    // only as its array2Bin blob.
    Array req{Usual(4 << 16), Usual(Array{Usual(Symbol("_SYS")), Usual(Symbol("USERSCOUNT"))}), Usual(0)};

    // SOCK_SENDARRAY frames the array on one record's socket and SOCK_GETARRAY decodes it from the
    // other; the blobs must match byte for byte.
    EXPECT_TRUE(CallFunction("SOCK_SENDARRAY", {sockHandle, Usual(req), Usual(false)}).asLogic());
    Usual got = CallFunction("SOCK_GETARRAY", {peerHandle, Usual(false)});
    EXPECT_EQ(zt::blobOf(got.array()), zt::blobOf(req));

    char key[] = "session-key";
    // The SSOCK_ and BSSOCK_ variants take an extra key argument, and the same key is given on
    // both ends.
    EXPECT_TRUE(CallFunction("SSOCK_SENDARRAY", {sockHandle, Usual(req), Usual(true), Usual::pointer(key)}).asLogic());
    std::vector<Usual> args{peerHandle, Usual(true), Usual(0), Usual::pointer(key)};
    // BSSOCK_GETBINARRAY returns the frame as an allocated block and writes its length back into
    // the third argument, so the arguments live in a vector passed through Args and are read
    // afterwards; the block is freed with MemFree.
    Usual block = CallFunction(Symbol("BSSOCK_GETBINARRAY"), Args(args));
    ASSERT_NE(block.asPointer(), nullptr);
    EXPECT_EQ(uint32_t(args[2].asInt()), zor40::blobLength(req));
    EXPECT_EQ(zor40::bin2Array(block.asPointer()).array().size(), 3u);
    MemFree(block.asPointer());

    std::vector<uint8_t> blob = zt::blobOf(req);
    // SSOCK_SENDBINARRAY sends a ready-made blob with its length; here both ends pass an empty
    // key.
    EXPECT_TRUE(CallFunction("SSOCK_SENDBINARRAY",
                             {sockHandle, Usual::pointer(blob.data()), Usual(int(blob.size())), Usual(false), Usual("")})
                    .asLogic());
    EXPECT_EQ(zt::blobOf(CallFunction("SSOCK_GETARRAY", {peerHandle, Usual(false), Usual("")}).array()), blob);

    // A stale record handle fails cleanly.
    Usual stale = Usual::pointer(reinterpret_cast<void*>(0x12345601));
    // For a handle that resolves to no record, sending returns false, and the get returns null and
    // sets the length argument from 5 to 0.
    EXPECT_FALSE(CallFunction("SOCK_SENDARRAY", {stale, Usual(req), Usual(false)}).asLogic());
    std::vector<Usual> staleArgs{stale, Usual(false), Usual(5)};
    EXPECT_EQ(CallFunction(Symbol("SOCK_GETBINARRAY"), Args(staleArgs)).asPointer(), nullptr);
    EXPECT_EQ(staleArgs[2].asInt(), 0);
    // The peer record took over the server socket, so the test closes it here; TearDown closes
    // only conn's socket.
    closeRecordSocket(peer->hCSocket);
}

TEST(SocketBasics, PingTheLoopback) {
    char local[] = "127.0.0.1";
    char unknown[] = "no-such-host.invalid";
    zt::TraceCapture trace;
    // An unresolved name fails before any packet is sent, and the trace shows nIP = 0; the
    // loopback ping runs only if a datagram or raw ICMP socket can be opened.
    EXPECT_FALSE(CallFunction("_PING", {Usual::pointer(unknown)}).asLogic());
    EXPECT_TRUE(trace.contains("nIP = 0"));
    os::SOCKET probe = os::socket(os::AF_INET, os::SOCK_DGRAM, os::IPPROTO_ICMP);
    if (probe == os::INVALID_SOCKET) probe = os::socket(os::AF_INET, os::SOCK_RAW, os::IPPROTO_ICMP);
    if (probe == os::INVALID_SOCKET) GTEST_SKIP() << "this system allows no ICMP socket";
    os::closesocket(probe);
    EXPECT_TRUE(CallFunction("_PING", {Usual::pointer(local)}).asLogic());
}

TEST(SocketTexts, ErrorStringsAndSafeStr) {
    // SYSTEMERRORSTRING returns the fallback for 0 and for a code with no system text, and the
    // system message otherwise.
    EXPECT_EQ(CallFunction("SYSTEMERRORSTRING", {Usual(0), Usual("fallback")}).str(), "fallback");
    EXPECT_FALSE(CallFunction("SYSTEMERRORSTRING", {Usual(10054), Usual("fallback")}).str().empty());
    EXPECT_NE(CallFunction("SYSTEMERRORSTRING", {Usual(10054), Usual("fallback")}).str(), "fallback");
    EXPECT_EQ(CallFunction("SYSTEMERRORSTRING", {Usual(987654), Usual("fallback")}).str(), "fallback");
    EXPECT_EQ(CallFunction("INETERRORSTRING", {Usual(5)}).str(), "");
    // SAFESTR right-aligns the number in ten characters, and the line and channel readers give
    // empty results for nil or missing arguments.
    EXPECT_EQ(CallFunction("SAFESTR", {Usual(42)}).str(), "        42");
    EXPECT_EQ(CallFunction("SOCK_GETLINEFROM", {Usual(), Usual(), Usual()}).str(), "");
    EXPECT_EQ(CallFunction("READCHANNEL", {}).asPointer(), nullptr);
}

TEST_F(Sockets, ClosingTheHandleClearsTheRecord) {
    os::SOCKET s = os::SOCKET(conn->hCSocket.hSocket.load());
    // Closing the raw socket that a record holds also sets the record's hSocket to 0.
    EXPECT_EQ(CallFunction("CLOSESOCKET", {Usual(double(s))}).asInt(), 0);
    EXPECT_EQ(conn->hCSocket.hSocket.load(), 0);
    closeRecordSocket(conn->hCSocket);  // nothing left to close twice
}

TEST_F(Sockets, ConnectFuncConnectsTheRecordsSocketAndKeepsItsResult) {
    os::sockaddr_in a;
    os::SOCKET listener = zt::loopbackListener(a);

    ConnectRecord rec;
    rec.socket = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    rec.address = a;
    // __CONNECTFUNC connects rec.socket to rec.address and stores the result in rec.result as well
    // as returning it: 0 on success, -1 when refused, when addressLength exceeds what the record
    // holds, or for a null record.
    EXPECT_EQ(CallFunction("__CONNECTFUNC", {Usual::pointer(&rec)}).asInt(), 0);
    EXPECT_EQ(rec.result, 0);
    os::closesocket(rec.socket);

    // An address length the record cannot hold: nothing is tried, the result stays -1.
    ConnectRecord tooLong;
    tooLong.socket = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    tooLong.address = a;
    tooLong.addressLength = 64;
    EXPECT_EQ(CallFunction("__CONNECTFUNC", {Usual::pointer(&tooLong)}).asInt(), -1);
    EXPECT_EQ(tooLong.result, -1);
    os::closesocket(tooLong.socket);

    // Nobody listens any more.
    os::closesocket(listener);
    ConnectRecord refused;
    refused.socket = os::socket(os::AF_INET, os::SOCK_STREAM, 0);
    refused.address = a;
    EXPECT_EQ(CallFunction("__CONNECTFUNC", {Usual::pointer(&refused)}).asInt(), -1);
    os::closesocket(refused.socket);
    EXPECT_EQ(CallFunction("__CONNECTFUNC", {Usual::pointer(nullptr)}).asInt(), -1);
}

// The IPTR_ functions work on the pending buffer of the connection found through handleOf, with a
// read position: ADDDATA appends text, or a pointer and length, and returns the new total; GET
// points at the read position.
TEST_F(Sockets, PendingByteFunctionsWorkOnTheConnectionsBuffer) {
    const uint32_t slot = conn->iStackIndex;
    Usual h = Usual::pointer(handleOf(*conn));
    auto bytesAt = [](const Usual& p, size_t n) {
        return p.asPointer() ? std::string(static_cast<const char*>(p.asPointer()), n) : std::string("(null)");
    };
    EXPECT_EQ(CallFunction("IPTR_GET", {h}).asPointer(), nullptr);
    EXPECT_EQ(CallFunction("IPTR_ADDDATA", {h, Usual("xyab")}).asInt(), 4);
    const char more[] = "cd";
    EXPECT_EQ(CallFunction("IPTR_ADDDATA", {h, Usual::pointer(const_cast<char*>(more)), Usual(2)}).asInt(), 6);
    EXPECT_EQ(bytesAt(CallFunction("IPTR_GET", {h}), 1), "x");
    // Bytes before the read position are read: they are no longer pending.
    EXPECT_EQ(bytesAt(CallFunction("IPTR_READ", {h, Usual(3)}), 2), "ab");
    // Of the six bytes xyabcd, the two before the returned pointer are gone, which leaves four
    // pending.
    EXPECT_EQ(pendingByteCount(slot), 4u);
    EXPECT_EQ(bytesAt(CallFunction("IPTR_MOVE", {h, Usual(1)}), 1), "b");
    // After moving one byte further, PACK shifts the unread bcd to the front of the buffer.
    EXPECT_EQ(bytesAt(CallFunction("IPTR_PACK", {h}), 3), "bcd");
    EXPECT_EQ(bytesAt(CallFunction("IPTR_READ", {h, Usual(1)}), 1), "b");
    // A read of 4 asks for more than is left here and returns null.
    EXPECT_EQ(CallFunction("IPTR_READ", {h, Usual(4)}).asPointer(), nullptr);
    // Moving past the end packs the buffer empty.
    CallFunction("IPTR_READ", {h, Usual(1)});
    EXPECT_EQ(CallFunction("IPTR_MOVE", {h, Usual(3)}).asPointer(), nullptr);
    EXPECT_EQ(pendingByteCount(slot), 0u);
    CallFunction("IPTR_ADDDATA", {h, Usual("zz")});
    // IPTR_CLEAR empties the buffer outright.
    CallFunction("IPTR_CLEAR", {h});
    EXPECT_EQ(pendingByteCount(slot), 0u);

    // The frame reader takes the unread bytes only.
    std::vector<uint8_t> frame = fromHex("10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62");
    std::string junkAndFrame = "??" + std::string(frame.begin(), frame.end());
    CallFunction("IPTR_ADDDATA", {h, Usual(junkAndFrame)});
    // Skipping the two junk bytes leaves the frame as the unread part, which BSOCK_GETARRAY then
    // decodes through sockHandle from the same connection's buffer.
    CallFunction("IPTR_MOVE", {h, Usual(2)});
    Usual got = CallFunction("BSOCK_GETARRAY", {sockHandle, Usual(false)});
    ASSERT_TRUE(got.isArray());
    EXPECT_EQ(got.array()[0].str(), "ab");

    // A connection that does not resolve changes nothing.
    Usual stale = Usual::pointer(reinterpret_cast<void*>(0x12345601));
    EXPECT_EQ(CallFunction("IPTR_ADDDATA", {stale, Usual("x")}).asInt(), 0);
    EXPECT_EQ(CallFunction("IPTR_GET", {stale}).asPointer(), nullptr);
}

TEST_F(Sockets, SessionTrackReadsFramesThroughItsOwnBuffer) {
    // __INITSESSION returns 1000 here. A SESSIONTRACK built on the connection's handle reads
    // frames into its own buffer, and each SOCK_AVAILABLE call returns the number of bytes it
    // took.
    EXPECT_EQ(CallFunction("__INITSESSION", {}).asInt(), 1000);
    std::vector<Usual> init{Usual::pointer(handleOf(*conn))};
    Usual track = CreateInstance(Symbol("SESSIONTRACK"), Args(init));
    IVarPut(track, Symbol("UCALLBACK"), Usual(makeBlock([](Args a) { return Usual("seen " + a[0].string()); }, 1)));
    // Nothing waits: the call answers at once.
    EXPECT_EQ(Send(track, Symbol("SOCK_AVAILABLE")).asInt(), 0);

    std::vector<uint8_t> frames = zt::blobOf(Array{Usual("first"), Usual(2)});
    std::vector<uint8_t> second = zt::blobOf(Array{Usual("second")});
    frames.insert(frames.end(), second.begin(), second.end());
    pair.serverWrite(frames);
    size_t read = 0;
    // Polls until the bytes of both frames are counted, and sleeps only when a call took nothing.
    for (int i = 0; i < 1000 && read < frames.size(); ++i) {
        int32_t n = Send(track, Symbol("SOCK_AVAILABLE")).asInt();
        ASSERT_GE(n, 0);
        read += size_t(n);
        if (n == 0) os::Sleep(5);
    }
    ASSERT_EQ(read, frames.size());
    EXPECT_EQ(pendingByteCount(conn->iStackIndex), 0u);  // the call's own buffer, not the connection's
    // __CALLBACK hands each frame's first element to UCALLBACK in arrival order, and returns nil
    // once no frame is left.
    EXPECT_EQ(Send(track, Symbol("__CALLBACK")).str(), "seen first");
    EXPECT_EQ(Send(track, Symbol("__CALLBACK")).str(), "seen second");
    EXPECT_TRUE(Send(track, Symbol("__CALLBACK")).isNil());

    // A connection that compresses: the frame is inflated first; an object target
    // receives the event method.
    ClassBuilder("ZTCALLBACKTARGET").method("ONDATA", [](Object&, Args a) { return Usual("object " + a[0].string()); });
    IVarPut(track, Symbol("UCALLBACK"), CreateInstance(Symbol("ZTCALLBACKTARGET")));
    IVarPut(track, Symbol("SYMEVENTMETHODNAME"), Usual(Symbol("ONDATA")));
    // With lCompress set on the record, the incoming frame is compressFrame output; ONDATA, named
    // in SYMEVENTMETHODNAME, receives the element after inflation.
    conn->lCompress.store(true);
    zor40::Bytes packed;
    ASSERT_TRUE(zor40::compressFrame(zt::blobOf(Array{Usual("zipped")}), packed));
    pair.serverWrite(packed);
    read = 0;
    for (int i = 0; i < 1000 && read < packed.size(); ++i) {
        int32_t n = Send(track, Symbol("SOCK_AVAILABLE"), {}).asInt();
        // A negative count is left out of the total.
        read += size_t(std::max(n, 0));
        if (n <= 0) os::Sleep(5);
    }
    EXPECT_EQ(Send(track, Symbol("__CALLBACK")).str(), "object zipped");
    // Set back to false before TearDown resets the table.
    conn->lCompress.store(false);
}

// EVALCALLBACKWITHDATA takes an EventEntry allocated with MemAlloc and holding an array2Bin frame.
// It passes element 2 to a block or to the object's SYMEVENTMETHODNAME method, and a block's
// result lands in URESETCALLBACK.
TEST(SessionTrackClass, EvalCallBackWithDataTakesAnEventEntryByName) {
    auto entry = [](const Array& event) {
        uint32_t len = 0;
        auto* e = static_cast<EventEntry*>(MemAlloc(sizeof(EventEntry)));
        e->frame = array2Bin(event, len);
        e->routingId = 102;
        return Usual::pointer(e);
    };
    Usual track = CreateInstance(Symbol("SESSIONTRACK"));
    std::vector<Usual> args{entry(Array{Usual(-9898), Usual("data")}),
                            Usual(makeBlock([](Args a) { return Usual("got " + a[0].string()); }, 1))};
    Send(track, Symbol("EVALCALLBACKWITHDATA"), Args(args));
    EXPECT_EQ(IVarGet(track, Symbol("URESETCALLBACK")).str(), "got data");

    // An object target receives the event method with element 2.
    static std::string received;
    ClassBuilder("ZTEVENTTARGET").method("ONEVENT", [](Object&, Args a) {
        received = a[0].string();
        return Usual();
    });
    IVarPut(track, Symbol("SYMEVENTMETHODNAME"), Usual(Symbol("ONEVENT")));
    std::vector<Usual> toObject{entry(Array{Usual(-10000), Usual("for the object")}),
                                CreateInstance(Symbol("ZTEVENTTARGET"))};
    Send(track, Symbol("EVALCALLBACKWITHDATA"), Args(toObject));
    EXPECT_EQ(received, "for the object");

    // An error inside the callback is traced and swallowed.
    zt::TraceCapture trace;
    std::vector<Usual> failing{entry(Array{Usual(-9898), Usual(1)}),
                               Usual(makeBlock([](Args a) { return opAdd(a[0], Usual("text")); }, 1))};
    Send(track, Symbol("EVALCALLBACKWITHDATA"), Args(failing));
    EXPECT_TRUE(trace.contains("!!! ERROR IN SESSIONTRACK:EVALCALLBACKWITHDATA"));
    // A null entry with a nil target returns nil.
    std::vector<Usual> none{Usual::pointer(nullptr), Usual()};
    EXPECT_TRUE(Send(track, Symbol("EVALCALLBACKWITHDATA"), Args(none)).isNil());
}
