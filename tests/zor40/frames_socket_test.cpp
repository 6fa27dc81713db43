// Frames over a real loopback TCP connection: coalesced and split frames,
// pings, pending bytes, peers that stall or close, the login receive, the
// secure forms, a full send buffer.
#include <random>
#include <thread>

#include "loopback.h"
#include "test_support.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/wire/blob_format.h"

using namespace rt;
using namespace zor40;
using zt::fromHex;

namespace {

constexpr uint32_t kSlot = 7;

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<uint8_t> kFrameA = fromHex("10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62");  // {"ab"}
const std::vector<uint8_t> kFrameB =
    fromHex("19 00 00 00 05 02 00 00 00 01 04 00 00 00 F0 D8 FF FF 07 02 00 00 00 65 76");  // {-10000, "ev"}
const std::vector<uint8_t> kPing = fromHex("00 00 00 00");

class FramesOnSocket : public zt::InTempDir {
protected:
    void SetUp() override {
        zt::InTempDir::SetUp();
        os::setClockScale(1000);
        clearPendingBytes(kSlot);
        // Writers in other threads may start late on a loaded machine: wait long
        // (600 ms real) unless a test is about the wait running out.
        setSocketWaitTime(600000);
    }
    void TearDown() override {
        clearPendingBytes(kSlot);
        setMaxFrameBytes(0);
        setMaxTcpPacket(0);
        setSocketWaitTime(0);
        os::setClockScale(1);
        zt::InTempDir::TearDown();
    }
    zt::LoopbackPair pair;
    zt::CountingChannel ch{pair.client};
    SocketRecord sock;
};

}  // namespace

TEST_F(FramesOnSocket, CoalescedFramesComeOneByOneTheSecondFromPendingBytes) {
    pair.serverWrite(cat({kFrameA, kFrameB}));
    Bytes f;
    ASSERT_TRUE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_EQ(f, kFrameA);
    EXPECT_EQ(pendingByteCount(kSlot), kFrameB.size());
    pair.closeServer();  // the second frame needs no socket
    int callsBefore = ch.receiveCalls;
    ASSERT_TRUE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_EQ(f, kFrameB);
    EXPECT_EQ(ch.receiveCalls, callsBefore);
}

TEST_F(FramesOnSocket, FrameSplitIntoSingleBytesIsAssembled) {
    std::vector<uint8_t> all = cat({kFrameB, kFrameA});
    std::thread writer([&] {
        for (uint8_t b : all) {
            pair.serverWrite({b});
            std::this_thread::yield();
        }
    });
    Bytes f1, f2;
    bool ok1 = receiveFrame(ch, sock, kSlot, f1);
    bool ok2 = receiveFrame(ch, sock, kSlot, f2);
    writer.join();
    ASSERT_TRUE(ok1);
    ASSERT_TRUE(ok2);
    EXPECT_EQ(f1, kFrameB);
    EXPECT_EQ(f2, kFrameA);
}

TEST_F(FramesOnSocket, PingsInFrontOfAndBetweenFramesAreSkipped) {
    zt::TraceCapture trace;
    // Pings of every length below 4, in front, between (so in the pending bytes), and behind.
    pair.serverWrite(cat({kPing, fromHex("03 00 00 00"), kFrameA, fromHex("01 00 00 00"), kPing, kFrameB, kPing}));
    Bytes f;
    ASSERT_TRUE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_EQ(f, kFrameA);
    ASSERT_TRUE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_EQ(f, kFrameB);  // delivered, not dropped with the ping in front of it
    EXPECT_TRUE(trace.contains("Server ping detected (1).....ignore it"));
    // Only pings left: no frame within the wait.
    setSocketWaitTime(0);
    EXPECT_FALSE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_EQ(sock.nLastError, wsa::kETIMEDOUT);
}

TEST_F(FramesOnSocket, LengthSplitOverTwoReceives) {
    std::vector<uint8_t> all = cat({kFrameA});
    pair.serverWrite({all.begin(), all.begin() + 2});
    std::thread writer([&] {
        os::Sleep(50);
        pair.serverWrite({all.begin() + 2, all.end()});
    });
    Bytes f;
    bool ok = receiveFrame(ch, sock, kSlot, f);
    writer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(f, kFrameA);
}

TEST_F(FramesOnSocket, NegativeOrOversizedLengthGivesNoFrame) {
    pair.serverWrite(fromHex("00 00 00 80 01 02 03"));
    Bytes f;
    EXPECT_FALSE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_TRUE(f.empty());
    // Nothing tells where a next frame would start: the stream is lost.
    EXPECT_EQ(sock.nLastError, wsa::kEMSGSIZE);

    zt::LoopbackPair other;
    zt::CountingChannel ch2(other.client);
    setMaxFrameBytes(1024);
    other.serverWrite(fromHex("01 10 00 00 05"));  // 4097 bytes announced
    sock.nLastError = 0;
    EXPECT_FALSE(receiveFrame(ch2, sock, kSlot, f));
    EXPECT_NE(clientLog().find("Frame length 4097 above the limit 1024"), std::string::npos);
    EXPECT_EQ(sock.nLastError, wsa::kEMSGSIZE);
}

TEST_F(FramesOnSocket, BigFrameGrowsAsItArrivesAndHonoursMaxTcpPacket) {
    Array big{Usual(std::string(300000, 'z')), Usual(42)};
    std::vector<uint8_t> blob = zt::blobOf(big);
    setMaxTcpPacket(1000);
    std::thread writer([&] { pair.serverWrite(blob); });
    Bytes f;
    bool ok = receiveFrame(ch, sock, kSlot, f);
    writer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(f, blob);
    // After the first read of up to 65535 bytes, at most 1000 bytes per call.
    EXPECT_GE(size_t(ch.receiveCalls), (blob.size() - 65535) / 1000);
}

// Large frames land in the slot's kept buffer, handed back after each frame
// as the request engine does: frames of random sizes below, between and past
// the kept sizes, each after a larger or a smaller one, come back exactly as
// sent; no buffer past the bound is kept, and a frame cut short by the peer
// leaves a buffer the next frame reads into cleanly.
TEST_F(FramesOnSocket, LargeFramesInTheKeptBufferComeBackExactlyWhateverCameBefore) {
    std::mt19937 rng(31337);
    auto frameOf = [&](size_t n) {
        std::vector<uint8_t> f(n);
        for (size_t i = 4; i < n; ++i) f[i] = uint8_t(rng());
        blob::putU32(f.data(), uint32_t(n));
        return f;
    };
    for (int i = 0; i < 40; ++i) {
        size_t n = i % 9 == 4 ? kMaxKeptFrame + 1 + rng() % (3u << 20)
                   : i % 3 == 0 ? 5 + rng() % kMinKeptFrame
                                : kMinKeptFrame + rng() % (3u << 20);
        std::vector<uint8_t> sent = frameOf(n);
        std::thread writer([&] { pair.serverWrite(sent); });
        Bytes f;
        bool ok = receiveFrame(ch, sock, kSlot, f);
        writer.join();
        ASSERT_TRUE(ok) << "frame " << i;
        ASSERT_EQ(f.size(), n) << "frame " << i;
        ASSERT_TRUE(f == sent) << "frame " << i << " of " << n << " bytes";
        keepFrameBuffer(kSlot, std::move(f));
        EXPECT_LE(keptFrameBytes(kSlot), kMaxKeptFrame);
    }
    std::vector<uint8_t> cut = frameOf(2u << 20);
    pair.serverWrite({cut.begin(), cut.begin() + (1 << 20)});
    pair.closeServer();
    Bytes f;
    EXPECT_FALSE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_TRUE(f.empty());
    EXPECT_GE(keptFrameBytes(kSlot), kMinKeptFrame) << "the buffer of the cut frame is kept";
    clearPendingBytes(kSlot);
    EXPECT_EQ(keptFrameBytes(kSlot), 0u);
}

TEST_F(FramesOnSocket, PeerClosingMidFrameEndsWithNoFrame) {
    pair.serverWrite({kFrameB.begin(), kFrameB.begin() + 10});
    pair.closeServer();
    Bytes blob;
    sock.nNetRate = 12;
    EXPECT_FALSE(receiveBlob(ch, sock, kSlot, false, "", false, blob));
    EXPECT_TRUE(blob.empty());
    EXPECT_EQ(sock.nLastError, wsa::kECONNABORTED);
    EXPECT_EQ(sock.nNetRate, -1);
}

TEST_F(FramesOnSocket, StalledPeerIsGivenUpAfterSixtyOneStalls) {
    zt::TraceCapture trace;
    setSocketWaitTime(0);
    pair.serverWrite({kFrameB.begin(), kFrameB.begin() + 10});
    Bytes f;
    EXPECT_FALSE(receiveFrame(ch, sock, kSlot, f));
    EXPECT_TRUE(trace.contains("err r 284"));
    EXPECT_EQ(sock.nLastError, wsa::kETIMEDOUT);
    // The first failure notes the missing count, 61 more make the stalls.
    EXPECT_EQ(ch.receiveCalls, 1 + 1 + 61);
}

TEST_F(FramesOnSocket, ArrayFormsWithCompressionAndScrambling) {
    zt::LoopbackPair p2;
    zt::CountingChannel server(p2.server), client(p2.client);
    SocketRecord serverSock;
    Array request{Usual(4 << 16), Usual(Array{Usual(Symbol("_SYS")), Usual(Symbol("SETPROTOCOLTYPE")), Usual(2), Usual("")}), Usual(0)};
    struct Form {
        bool compress;
        const char* key;
    } forms[] = {{false, ""}, {true, ""}, {false, "PC01-0000ABCD-0123456789ABCDEF"}, {true, "PC01-0000ABCD-0123456789ABCDEF"}};
    for (const Form& form : forms) {
        SCOPED_TRACE(std::to_string(form.compress) + form.key);
        ASSERT_TRUE(sendArray(client, sock, request, form.compress, form.key));
        Usual got = receiveArray(server, serverSock, kSlot + 1, form.compress, form.key, false);
        ASSERT_TRUE(got.isArray());
        EXPECT_EQ(zt::blobOf(got.array()), zt::blobOf(request));
        EXPECT_GE(serverSock.nNetRate, 0);
    }
    // Settings that disagree give no array, never a crash.
    ASSERT_TRUE(sendArray(client, sock, request, true, "key one"));
    EXPECT_TRUE(receiveArray(server, serverSock, kSlot + 1, true, "key two", false).isNil());
    clearPendingBytes(kSlot + 1);
}

TEST_F(FramesOnSocket, LoginReceiveSkipsZeroPingsAndReadsNothingPastTheFrame) {
    pair.serverWrite(cat({kPing, kFrameA, kFrameB}));
    Bytes f;
    ASSERT_TRUE(receiveLoginFrame(ch, sock, f));
    EXPECT_EQ(f, kFrameA);
    ASSERT_TRUE(receiveLoginFrame(ch, sock, f));
    EXPECT_EQ(f, kFrameB);
    EXPECT_EQ(pendingByteCount(kSlot), 0u);
}

TEST_F(FramesOnSocket, LoginReceiveRefusesShortAndNegativeLengths) {
    pair.serverWrite(fromHex("02 00 00 00"));
    Bytes f;
    EXPECT_FALSE(receiveLoginFrame(ch, sock, f));
    EXPECT_NE(clientLog().find("nStreamSize < nNumchars\r\n2 < 4"), std::string::npos);
    pair.serverWrite(fromHex("FE FF FF FF"));
    EXPECT_FALSE(receiveLoginFrame(ch, sock, f));
    EXPECT_NE(clientLog().find("ERROR nStreamSize -2"), std::string::npos);
}

TEST_F(FramesOnSocket, LoginReceiveGivesUpAfterSixtySeconds) {
    zt::TraceCapture trace;
    uint32_t start = os::GetTickCount();
    Bytes f;
    EXPECT_FALSE(receiveLoginFrame(ch, sock, f));
    EXPECT_TRUE(trace.contains("GETBINARRAY TIMEOUT"));
    EXPECT_GE(uint32_t(os::GetTickCount() - start), kLoginDeadline);
}

TEST_F(FramesOnSocket, LoginDeadlineSurvivesTheTickWrap) {
    os::setTickOffset(0u - os::GetTickCount() - 100);  // the tick count wraps 100 ms from now
    uint32_t start = os::GetTickCount();
    Bytes f;
    EXPECT_FALSE(receiveLoginFrame(ch, sock, f));
    uint32_t spent = uint32_t(os::GetTickCount() - start);
    os::setTickOffset(0);
    EXPECT_GE(spent, kLoginDeadline);
    EXPECT_LT(spent, 10 * kLoginDeadline);  // ended by the deadline, not by a wrapped comparison
}

TEST_F(FramesOnSocket, LoginReceiveOfAPeerClosingMidFrame) {
    pair.serverWrite({kFrameA.begin(), kFrameA.begin() + 6});
    pair.closeServer();
    Bytes f;
    EXPECT_FALSE(receiveLoginFrame(ch, sock, f));
    EXPECT_EQ(sock.nLastError, wsa::kECONNABORTED);
    EXPECT_NE(clientLog().find("....(partial) gracefully closed 6 : 0"), std::string::npos);
}

TEST_F(FramesOnSocket, SendKeepsRetryingWhileTheSendBufferIsFull) {
    std::vector<uint8_t> blob = zt::blobOf(Array{Usual(std::string(8 << 20, 'k'))});
    bool sent = false;
    // On a loaded machine the sender thread may start seconds late (10 s real here).
    setSocketWaitTime(10000000);
    std::thread sender([&] { sent = sendBlob(ch, sock, blob, false, ""); });
    // The reader starts late: the sender meets a full buffer first.
    os::Sleep(200);
    zt::CountingChannel reader(pair.server);
    SocketRecord rs;
    Bytes f;
    bool ok = receiveFrame(reader, rs, kSlot + 2, f);
    // Should the reader fail, closing its end ends the sender too.
    pair.closeServer();
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(ok);
    EXPECT_EQ(f, blob);
}

TEST(FrameExports, SocketWaitTimeAndDataPing) {
    EXPECT_EQ(CallFunction("__SOCKETWAITTIME", {Usual(250)}).asInt(), 250);
    EXPECT_EQ(socketWaitTime(), 250u);
    EXPECT_EQ(CallFunction("__SOCKETWAITTIME", {Usual(0)}).asInt(), 5000);
    uint8_t ping[4] = {3, 0, 0, 0}, frame[4] = {4, 0, 0, 0};
    EXPECT_TRUE(CallFunction("__ISDATAPING", {Usual::pointer(ping)}).asLogic());
    EXPECT_FALSE(CallFunction("__ISDATAPING", {Usual::pointer(frame)}).asLogic());
}
