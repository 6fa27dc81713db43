/*
 * Keeps a per-thread socket error code and converts POSIX errno values into WSA-style codes. It
 * also looks up a fixed English message for a system or WSA code. The two converters keep no
 * state, and the only shared state is the thread-local slot read by WSAGetLastError and written by
 * WSASetLastError. Nothing here writes the slot by itself, so a caller that wants the code stored
 * must run wsaErrorFromErrno and then WSASetLastError.
 */
#include "platform/os/wsa_errors.h"

#include <cerrno>
#include <unordered_map>

namespace os {
namespace {

// thread_local gives each thread its own copy, starting at 0, so a code set on one thread is never
// seen by another.
thread_local int lastSocketError = 0;

}  // namespace

// Returns the value last stored on the calling thread, or 0 if that thread has stored nothing yet.
int WSAGetLastError() { return lastSocketError; }
// Stores any int without checking it; passing 0 clears the slot.
void WSASetLastError(int error) { lastSocketError = error; }

// Several errno values fold into one code: EACCES and EPERM, EMFILE and ENFILE, ECONNRESET and
// EPIPE, ENOBUFS and ENOMEM. EBADF gives WSAENOTSOCK, the same as ENOTSOCK. A result of WSAEINVAL
// therefore does not prove the input was EINVAL, because the default case gives it too.
int wsaErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // Where EWOULDBLOCK is the same value as EAGAIN, this case also covers it. Where it differs,
    // EWOULDBLOCK is not listed and falls to the default.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Any errno not listed, for example ENOENT, becomes WSAEINVAL.
    default: return WSAEINVAL;
    }
}

// The static table is built once, on the first call, and shared by every later call on any thread.
// It is only read after that. Keys mix small system codes with WSA codes, and each key maps to one
// fixed string.
std::string SystemMessageText(DWORD code) {
    static const std::unordered_map<DWORD, const char*> texts = {
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {32, "The process cannot access the file because it is being used by another process."},
        {87, "The parameter is incorrect."},
        {WSAEINTR, "A blocking operation was interrupted."},
        {WSAEBADF, "The file handle supplied is not valid."},
        {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access permissions."},
        {WSAEFAULT, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
        {WSAEINVAL, "An invalid argument was supplied."},
        {WSAEMFILE, "Too many open sockets."},
        {WSAEWOULDBLOCK, "A non-blocking socket operation could not be completed immediately."},
        {WSAEINPROGRESS, "A blocking operation is currently executing."},
        {WSAEALREADY, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
        {WSAENOTSOCK, "An operation was attempted on something that is not a socket."},
        {WSAEDESTADDRREQ, "A required address was omitted from an operation on a socket."},
        {WSAEMSGSIZE, "A message sent on a datagram socket was larger than the internal message buffer or some "
                      "other network limit."},
        {WSAEPROTOTYPE, "A protocol was specified in the socket call that does not support the semantics of the "
                        "socket type requested."},
        {WSAENOPROTOOPT, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or "
                         "setsockopt call."},
        {WSAEPROTONOSUPPORT, "The requested protocol has not been configured into the system."},
        {WSAESOCKTNOSUPPORT, "The support for the specified socket type does not exist in this address family."},
        {WSAEOPNOTSUPP, "The attempted operation is not supported for the type of object referenced."},
        {WSAEPFNOSUPPORT, "The protocol family has not been configured into the system."},
        {WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used."},
        {WSAEADDRINUSE, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
        {WSAEADDRNOTAVAIL, "The requested address is not valid in its context."},
        {WSAENETDOWN, "A socket operation encountered a dead network."},
        {WSAENETUNREACH, "A socket operation was attempted to an unreachable network."},
        {WSAENETRESET, "The connection has been broken due to keep-alive activity detecting a failure while the "
                       "operation was in progress."},
        {WSAECONNABORTED, "An established connection was aborted by the software in your host machine."},
        {WSAECONNRESET, "An existing connection was forcibly closed by the remote host."},
        {WSAENOBUFS, "An operation on a socket could not be performed because the system lacked sufficient buffer "
                     "space or because a queue was full."},
        {WSAEISCONN, "A connect request was made on an already connected socket."},
        {WSAENOTCONN, "A request to send or receive data was disallowed because the socket is not connected."},
        {WSAESHUTDOWN, "A request to send or receive data was disallowed because the socket had already been shut "
                       "down in that direction."},
        {WSAETIMEDOUT, "A connection attempt failed because the connected party did not properly respond after a "
                       "period of time, or the established connection failed because the connected host has failed "
                       "to respond."},
        {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it."},
        {WSAELOOP, "Cannot translate name."},
        {WSAENAMETOOLONG, "Name component or name was too long."},
        {WSAEHOSTDOWN, "A socket operation failed because the destination host was down."},
        {WSAEHOSTUNREACH, "A socket operation was attempted to an unreachable host."},
        {WSASYSNOTREADY, "The network subsystem is unavailable."},
        {WSAVERNOTSUPPORTED, "The requested socket version is not supported."},
        {WSANOTINITIALISED, "Socket start-up has not yet been performed successfully."},
        {WSAHOST_NOT_FOUND, "No such host is known."},
        {WSATRY_AGAIN, "This is usually a temporary error during host name resolution and means that the local "
                       "server did not receive a response from an authoritative server."},
        {WSANO_RECOVERY, "A non-recoverable error occurred during a database lookup."},
        {WSANO_DATA, "The requested name is valid, but no data of the requested type was found."},
    };
    // An unknown code gives an empty string rather than a generic text, so a caller that needs a
    // message must test for empty.
    auto it = texts.find(code);
    return it == texts.end() ? std::string() : std::string(it->second);
}

}  // namespace os
