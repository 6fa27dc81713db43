// Folder zor40/net: sockets on the OS layer, the socket channel that frames are
// read from, ICMP echo. Uses connection/, diag/ and platform/.
//
// The socket layer under the frames: start-up, host names and addresses,
// connecting (directly or through a thread with a 10-second limit), binding,
// the window notifications of a connection's socket, liveness and waiting-byte
// queries, plain text reads and writes, error texts. Built on the OS layer's
// sockets. The connect address is kept per thread, so overlapping connects of
// several threads never mix their hosts. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/socket.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr unsigned kSocketMessage = 34002;   // read and close events of a connection's socket
inline constexpr long kReadCloseEvents = 33;        // FD_READ | FD_CLOSE
inline constexpr uint32_t kConnectThreadLimit = 10000;
inline constexpr uint32_t kDefaultSocketTimeout = 3000;
inline constexpr size_t kGetStringMost = 102400;

bool zorWinSockInit();
std::string hostName();
// The first IPv4 address of a host in dotted form; "" for an empty or unknown name.
std::string ipAddressOf(std::string_view host);
bool isDottedAddress(std::string_view text);

// The connect record of __Sock_ConnectThread, which its thread body __CONNECTFUNC
// fills: the result stays -1 until a connect succeeded.
struct ConnectRecord {
    int32_t result = -1;
    os::SOCKET socket = 0;
    int32_t addressLength = int32_t(sizeof(os::sockaddr_in));
    os::sockaddr_in address{};
};
// __CONNECTFUNC: connects the record's socket to its address and stores connect's
// result (0 or -1); an address length the record cannot hold leaves it at -1.
// Answers the result.
int32_t connectFunc(ConnectRecord& rec);

// Sock_connect: resolves into the thread's connect address, then connects.
bool sockConnect(os::SOCKET s, std::string_view host, uint16_t port);
// __Sock_Connect / __Sock_ConnectThread: connect to the thread's connect address.
bool connectToPrepared(os::SOCKET s);
bool connectThroughThread(os::SOCKET s);
bool sockBind(os::SOCKET s, uint16_t port, std::string_view address, int family);
// Zor_SetSocketTimeout.
uint32_t setSocketTimeout(uint32_t ms);
void resetSocketTimeout();

// Sock_NotifyTo: arms (mask != 0) or cancels (0) the notifications; 0 or the error.
int32_t sockNotifyTo(SocketRecord& rec, uintptr_t window, long mask);
int32_t sockReceivedBytes(SocketRecord& rec);
int32_t isBlocking(SocketRecord& rec);
bool sockInError(SocketRecord& rec);
std::string sockGetStringEx(SocketRecord& rec, size_t most);
bool sockSendRaw(os::SOCKET s, std::string_view bytes);
bool sockFlush(SocketRecord* rec);
// Sock_Available: moves waiting bytes into the connection's pending bytes.
int32_t sockAvailable(SocketRecord& rec);

std::string systemErrorString(int code, std::string_view fallback);
std::string inetErrorString(int code);
// _Ping: an ICMP echo to a dotted address or host name, answered within 1000 ms.
bool icmpPing(std::string_view host);
// Two hexadecimal digits and ";" per byte.
std::string ba2string(const uint8_t* p, size_t n);

// The record owns its socket: closing takes the handle out first, so a socket
// is closed once. closeSocketHandle also clears any record that holds it.
void closeRecordSocket(SocketRecord& rec);
int closeSocketHandle(os::SOCKET s);

}  // namespace zor40
