/*
 * Finds why a connection to the engine server failed. probeConnectionFailure resolves the host to
 * an IPv4 address, and tryConnect attempts a non-blocking TCP connect on the given port, bounded
 * by the timeout. systemCause turns the resulting errno into the Italian log text. A successful
 * connect puts the blame on the login instead.
 */
#include "zorloader/connection_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime/text.h"

namespace zorloader {
namespace {

// ECONNREFUSED means the host answered but nothing listens on the port. The four network-down and
// host-down codes share one text. Any other code is reported with its strerror text.
std::string systemCause(int err, const std::string& where) {
    switch (err) {
        case ECONNREFUSED: return "connessione rifiutata da " + where + " (nessun server in ascolto)";
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETDOWN: return where + " irraggiungibile (" + std::strerror(err) + ")";
        case ETIMEDOUT: return where + " irraggiungibile (nessuna risposta)";
        default: return "connessione a " + where + " non riuscita (" + std::strerror(err) + ")";
    }
}

// 0 when connected, else the error; ETIMEDOUT when nothing answered in time.
int tryConnect(const sockaddr_in& address, uint32_t timeoutMs) {
    // The socket is non-blocking so that connect returns EINPROGRESS at once and poll can bound
    // the wait.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                // A poll interrupted by a signal is retried, and each retry starts the full
                // timeout again.
                ready = ::poll(&p, 1, int(timeoutMs));
            } while (ready < 0 && errno == EINTR);
            // A zero return means nothing answered within timeoutMs. Otherwise SO_ERROR holds the
            // outcome of the connect, with 0 when it succeeded.
            if (ready == 0) {
                err = ETIMEDOUT;
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
    }
    ::close(fd);
    return err;
}

}  // namespace

std::string probeConnectionFailure(const std::string& host, int port, const std::string& user, uint32_t timeoutMs) {
    // The names the client library reads as this machine.
    std::string name = host.empty() || rt::lower(host) == "localhost" ? std::string("127.0.0.1") : host;
    std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found) ::freeaddrinfo(found);
        return "server " + host + " sconosciuto (" + ::gai_strerror(rc) + ")";
    }
    // Only the first IPv4 result of the lookup is tried.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(uint16_t(port));
    int err = tryConnect(address, timeoutMs);
    if (err != 0) return systemCause(err, where);
    // This text is reached only when the TCP connect succeeded.
    return "il server " + where + " risponde ma l'accesso dell'utente " + user +
           " non \xE8 riuscito (nome o password errati, o accessi sospesi)";
}

}  // namespace zorloader
