// Socket notifications as window messages (the WSAAsyncSelect service). A socket
// registered with a window, a message number and an event mask makes one
// background poller (epoll, one thread for the process, no busy loop) post
// `message` to the window with wParam = the socket and lParam =
// WSAMAKESELECTREPLY(event, error), with Windows' re-enabling rules:
// - FD_READ is posted once, then again only after a recv (whatever it answered)
//   when data is still or again waiting;
// - FD_WRITE when sending is possible: at registration, after a connect, and
//   after a send that answered WSAEWOULDBLOCK;
// - FD_ACCEPT when a connection waits, again after each accept;
// - FD_CONNECT once when a connect completes, with its error (10061 refused...);
// - FD_CLOSE once when the peer closed and every byte has been read (error 0),
//   or at once when the connection was reset (10054) or aborted (10053).
// Registering (again) re-arms every event and posts at once what is pending:
// waiting data, a close, a waiting connection. The mask 0 cancels: nothing more
// is posted and the messages already queued stay. Registration makes the socket
// non-blocking until it is cancelled and FIONBIO switches it back. An accepted
// socket inherits its listener's registration. Thread-safe.
#pragma once
#include "platform/os/socket.h"
#include "platform/os/window.h"

namespace os {

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;
inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

inline LPARAM WSAMAKESELECTREPLY(long event, int error) { return LPARAM(MAKELONG(WORD(event), WORD(error))); }
inline WORD WSAGETSELECTEVENT(LPARAM lParam) { return LOWORD(uintptr_t(lParam)); }
inline WORD WSAGETSELECTERROR(LPARAM lParam) { return HIWORD(uintptr_t(lParam)); }

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};

// 0, or SOCKET_ERROR with WSAENOTSOCK / WSAEINVAL (a mask without a live window).
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT message, long events);
// A reader of its own for a while: pauseAsyncSelect keeps the registration but
// posts nothing and leaves the poller's entry waiting for nothing (false when
// the socket has no registration, or one paused already);
// resumeAsyncSelect gives it back: the read and close notifications are armed
// as the reader left them, and one is posted at once when data or the close
// is already there. Neither looks at the socket, so a request that reads its
// own reply costs one poller call on each side. A registration (again) or a
// cancel ends a pause.
bool pauseAsyncSelect(SOCKET s);
void resumeAsyncSelect(SOCKET s);
// The socket's registration is paused (pauseAsyncSelect, not resumed since).
bool asyncSelectPaused(SOCKET s);
// The events posted for the socket since the previous call (and their errors);
// the record is cleared. The event handle is not used.
int WSAEnumNetworkEvents(SOCKET s, HANDLE event, WSANETWORKEVENTS* networkEvents);

}  // namespace os
