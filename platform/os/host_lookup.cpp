/*
 * WinSock host look-ups built on the POSIX resolver. gethostbyname fills a per-thread record and
 * returns a pointer into it, so the answer stays valid only until the same thread calls it again.
 * Dotted IPv4 text is taken as it stands; any other name goes through getaddrinfo, keeping IPv4
 * addresses in first-seen order without duplicates. inet_ntoa likewise writes into a per-thread
 * buffer.
 */
#include "platform/os/posix_net.h"  // first: see there

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/socket.h"

namespace os {
namespace {

// The calling thread's host record and its storage, as WinSock keeps one per thread.
struct HostRecord {
    // Every pointer in entry points into this record's own members, and each call rebuilds them
    // all.
    hostent entry{};
    std::string name;
    std::vector<uint32_t> addresses;
    std::vector<char*> addressPointers;
    char* noAliases[1] = {nullptr};
};
thread_local HostRecord hostRecord;
// 16 bytes hold the longest dotted quad, 15 characters, plus its terminator.
thread_local char ntoaBuffer[16];

bool parseDotted(const char* text, uint32_t& out) {
    ::in_addr a{};
    if (!text || !*text || ::inet_aton(text, &a) == 0) return false;
    out = a.s_addr;
    return true;
}

}  // namespace

hostent* gethostbyname(const char* name) {
    char local[256];
    // A null name means the local host. Its name is forced to end in NUL because a truncated name
    // may lack one.
    if (!name) {
        if (::gethostname(local, sizeof local) != 0) {
            WSASetLastError(WSANO_RECOVERY);
            return nullptr;
        }
        local[sizeof local - 1] = 0;
        name = local;
    }
    HostRecord& h = hostRecord;
    h.addresses.clear();
    h.name = name;
    uint32_t dotted;
    // A dotted name needs no resolver, and h.name stays exactly as it was given.
    if (parseDotted(name, dotted)) {
        h.addresses.push_back(dotted);
    } else {
        ::addrinfo hints{};
        hints.ai_family = posix::kAfInet;
        // Asking for stream sockets only keeps getaddrinfo from repeating each address once per
        // socket type.
        hints.ai_socktype = posix::kSockStream;
        hints.ai_flags = AI_CANONNAME;
        ::addrinfo* res = nullptr;
        int rc = ::getaddrinfo(name, nullptr, &hints, &res);
        if (rc != 0) {
            WSASetLastError(rc == EAI_AGAIN ? WSATRY_AGAIN
                            : rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAMILY ? WSAHOST_NOT_FOUND
                                                                                       : WSANO_RECOVERY);
            return nullptr;
        }
        if (res && res->ai_canonname) h.name = res->ai_canonname;
        for (::addrinfo* ai = res; ai; ai = ai->ai_next) {
            uint32_t a = reinterpret_cast<::sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            bool seen = false;
            // The linear check keeps the resolver's order: results A, B, A give the list A, B.
            for (uint32_t x : h.addresses) seen = seen || x == a;
            if (!seen) h.addresses.push_back(a);
        }
        ::freeaddrinfo(res);
        // A look-up that succeeds but yields no address still fails, with WSANO_DATA.
        if (h.addresses.empty()) {
            WSASetLastError(WSANO_DATA);
            return nullptr;
        }
    }
    // The pointers are built only after addresses is complete, because push_back may move the
    // vector's storage and leave earlier pointers dangling.
    h.addressPointers.clear();
    for (uint32_t& a : h.addresses) h.addressPointers.push_back(reinterpret_cast<char*>(&a));
    // The null entry ends h_addr_list.
    h.addressPointers.push_back(nullptr);
    h.entry.h_name = h.name.data();
    h.entry.h_aliases = h.noAliases;
    h.entry.h_addrtype = AF_INET;
    h.entry.h_length = 4;
    h.entry.h_addr_list = h.addressPointers.data();
    return &h.entry;
}

int gethostname(char* name, int nameLen) {
    char buf[256];
    if (!name || nameLen <= 0 || ::gethostname(buf, sizeof buf) != 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    buf[sizeof buf - 1] = 0;
    // A 9-character name needs nameLen of at least 10, to leave room for the NUL.
    if (std::strlen(buf) + 1 > size_t(nameLen)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::strcpy(name, buf);
    return 0;
}

uint32_t inet_addr(const char* text) {
    uint32_t a;
    return parseDotted(text, a) ? a : INADDR_NONE;
}

// The next call on the same thread overwrites the returned text.
char* inet_ntoa(in_addr addr) {
    ::in_addr a{};
    a.s_addr = addr.s_addr;
    ::inet_ntop(posix::kAfInet, &a, ntoaBuffer, sizeof ntoaBuffer);
    return ntoaBuffer;
}

}  // namespace os
