// Sockets the way WinSock gives them, in namespace os: socket handles, blocking
// and non-blocking connect, bind, listen, accept, send, recv, shutdown,
// closesocket, select, the options the system sets, ioctlsocket, host look-ups
// and address texts. Failures answer SOCKET_ERROR (or INVALID_SOCKET, null) and
// leave the WinSock error number in WSAGetLastError (wsa_errors.h).
//
// Each socket is one non-blocking descriptor. "Blocking" is a mode of the handle:
// a blocking receive or send waits for readiness through the scaled clock, up to
// SO_RCVTIMEO / SO_SNDTIMEO (then WSAETIMEDOUT, 10060, where a non-blocking call
// answers WSAEWOULDBLOCK, 10035); switching modes never races with another
// thread's call. closesocket wakes calls that wait on the socket in other
// threads (they answer WSAEINTR).
//
// Differences from WinSock: IPv4 only; socket start-up is not required before the
// first call; a stream socket is bound with the system's address reuse, so that a
// server can listen again on a port whose old connections linger; SO_SNDBUF and
// SO_RCVBUF read back what was set. Thread-safe.
//
// The constants carry WinSock's values. The system's socket headers define some of
// the same names as macros: a file that includes this header must not include
// them (the implementation uses platform/os/posix_net.h first). The C library
// declares its own `timeval`: under `using namespace os`, write os::timeval.
#pragma once
#include <bit>
#include <cstdint>

#include "platform/os/win_types.h"
#include "platform/os/wsa_errors.h"

#if defined(SOL_SOCKET) || defined(FIONBIO)
#error "platform/os/socket.h: the system's socket macros are defined; include platform/os/posix_net.h first"
#endif

namespace os {

using SOCKET = uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int SOCK_RAW = 3;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_ICMP = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_DEBUG = 0x0001;
inline constexpr int SO_ACCEPTCONN = 0x0002;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005;  // DWORD milliseconds, 0 = no limit
inline constexpr int SO_RCVTIMEO = 0x1006;  // DWORD milliseconds, 0 = no limit
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;

inline constexpr uint32_t FIONREAD = 0x4004667Fu;
inline constexpr uint32_t FIONBIO = 0x8004667Eu;

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
// Not a Windows flag: recv answers WSAEWOULDBLOCK at once, rather than wait,
// when nothing has come, whether the socket blocks or not.
inline constexpr int MSG_NOWAIT = 0x10000;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr int SOMAXCONN = 0x7FFFFFFF;

inline constexpr uint32_t INADDR_ANY = 0;
inline constexpr uint32_t INADDR_NONE = 0xFFFFFFFFu;
inline constexpr uint32_t INADDR_LOOPBACK = 0x7F000001u;  // host order

struct in_addr {
    uint32_t s_addr;  // network order
};

// 16 bytes, as on the wire of the WinSock calls: family, port (network order), address.
struct sockaddr {
    uint16_t sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    int16_t sin_family;
    uint16_t sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};

struct hostent {
    char* h_name;
    char** h_aliases;
    int16_t h_addrtype;
    int16_t h_length;
    char** h_addr_list;  // addresses of h_length bytes in network order, null-terminated
};

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    uint16_t iMaxSockets;
    uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

struct linger {
    uint16_t l_onoff;
    uint16_t l_linger;
};

// WinSock's fd_set: a count and up to 64 handles.
inline constexpr unsigned SOCKET_SET_SIZE = 64;
struct SocketSet {
    uint32_t fd_count = 0;
    SOCKET fd_array[SOCKET_SET_SIZE] = {};
};
void SocketSetClear(SocketSet* set);
void SocketSetAdd(SOCKET s, SocketSet* set);
bool SocketSetHas(SOCKET s, const SocketSet* set);

inline uint16_t htons(uint16_t v) {
    return std::endian::native == std::endian::little ? uint16_t(__builtin_bswap16(v)) : v;
}
inline uint32_t htonl(uint32_t v) { return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v; }
inline uint16_t ntohs(uint16_t v) { return htons(v); }
inline uint32_t ntohl(uint32_t v) { return htonl(v); }

// Answers 0 and fills the data: version 2.2 is offered to every request of 1.1 or later.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();

SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int nameLen);
int bind(SOCKET s, const sockaddr* name, int nameLen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);
int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen);
int ioctlsocket(SOCKET s, uint32_t cmd, uint32_t* arg);
int getpeername(SOCKET s, sockaddr* name, int* nameLen);
int getsockname(SOCKET s, sockaddr* name, int* nameLen);
// Readiness of the sets' sockets, waiting up to the (scaled) time-out, for ever
// when it is null; the sets keep the ready sockets. Answers their count.
int select(int nfds, SocketSet* readFds, SocketSet* writeFds, SocketSet* exceptFds, const timeval* timeout);

// The host's IPv4 addresses; the record belongs to the calling thread and is
// valid until its next gethostbyname. Null with WSAHOST_NOT_FOUND (11001) when
// the name does not resolve.
hostent* gethostbyname(const char* name);
int gethostname(char* name, int nameLen);
// Dotted address text to a network-order address; INADDR_NONE when it is none.
uint32_t inet_addr(const char* text);
// Dotted text of the address, in a buffer of the calling thread (valid until its next call).
char* inet_ntoa(in_addr addr);

}  // namespace os
