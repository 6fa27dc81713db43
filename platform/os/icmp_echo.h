// ICMP echo (ping) of an IPv4 address: one echo request, then a wait on the scaled
// clock for its reply. It uses a datagram ICMP socket where the system allows one
// (net.ipv4.ping_group_range), a raw socket when the process runs as root, and
// answers false when neither is possible. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace os {

// address in network order; true when the matching echo reply came within timeoutMs.
bool IcmpEcho(uint32_t address, const void* data, size_t size, uint8_t ttl, uint32_t timeoutMs);

}  // namespace os
