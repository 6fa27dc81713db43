// Internal to platform/os: the system's socket headers for the files that
// implement the socket layer. The WinSock names of socket.h (SOL_SOCKET,
// SO_RCVTIMEO, FIONBIO, htons...) are macros here, so this header takes the
// system's values under names of its own and then removes the macros; include it
// before any platform/os socket header, and only in the implementation.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os::posix {

inline constexpr int kAfInet = AF_INET;
inline constexpr int kSockStream = SOCK_STREAM;
inline constexpr int kSockDgram = SOCK_DGRAM;
inline constexpr int kSockRaw = SOCK_RAW;
inline constexpr int kIpprotoIp = IPPROTO_IP;
inline constexpr int kIpprotoIcmp = IPPROTO_ICMP;
inline constexpr int kIpprotoTcp = IPPROTO_TCP;
inline constexpr int kIpprotoUdp = IPPROTO_UDP;
inline constexpr int kSolSocket = SOL_SOCKET;
inline constexpr int kSoReuseAddr = SO_REUSEADDR;
inline constexpr int kSoKeepAlive = SO_KEEPALIVE;
inline constexpr int kSoBroadcast = SO_BROADCAST;
inline constexpr int kSoDontRoute = SO_DONTROUTE;
inline constexpr int kSoOobInline = SO_OOBINLINE;
inline constexpr int kSoLinger = SO_LINGER;
inline constexpr int kSoSndBuf = SO_SNDBUF;
inline constexpr int kSoRcvBuf = SO_RCVBUF;
inline constexpr int kSoError = SO_ERROR;
inline constexpr int kSoType = SO_TYPE;
inline constexpr int kSoAcceptConn = SO_ACCEPTCONN;
inline constexpr int kTcpNoDelay = TCP_NODELAY;
inline constexpr unsigned long kFionread = FIONREAD;
inline constexpr int kMsgPeek = MSG_PEEK;
inline constexpr int kMsgOob = MSG_OOB;
inline constexpr int kSomaxconn = SOMAXCONN;

}  // namespace os::posix

#undef AF_UNSPEC
#undef AF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef SOCK_RAW
#undef IPPROTO_IP
#undef IPPROTO_ICMP
#undef IPPROTO_TCP
#undef IPPROTO_UDP
#undef SOL_SOCKET
#undef SO_DEBUG
#undef SO_ACCEPTCONN
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_DONTROUTE
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_OOBINLINE
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef SO_ERROR
#undef SO_TYPE
#undef TCP_NODELAY
#undef FIONREAD
#undef FIONBIO
#undef MSG_OOB
#undef MSG_PEEK
#undef SOMAXCONN
#undef INADDR_ANY
#undef INADDR_NONE
#undef INADDR_LOOPBACK
#undef htons
#undef ntohs
#undef htonl
#undef ntohl
