// The command line of zor-engine:
//   zor-engine --root DIR --users FILE [--port N] [--key FILE] [--public-key FILE]
//              [--max-pending-logins N] [--areas-per-user N] [--max-life-timeout S]
//              [--locked-life-timeout S] [--frame-seconds S] [--login-delay-ms MS]
//   zor-engine --hash-password      (asks for a password on a terminal, or reads it on
//                                    stdin, and prints its hash)
// Pure; thread-safe.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/server/config.h"

namespace engine {

inline constexpr uint16_t kDefaultPort = 8980;

struct ProgramOptions {
    std::filesystem::path root;
    std::filesystem::path users;
    uint16_t port = kDefaultPort;
    std::filesystem::path key;        // the key pair as a private-key blob; made there when missing
    std::filesystem::path publicKey;  // where to write the public-key blob for clients
    uint32_t maxPendingLogins = kDefaultMaxPendingLogins;  // connections that may wait for their login
    // The limits of ServerConfig (server/config.h), there with their defaults.
    ServerConfig limits;
    bool hashPassword = false;
    bool help = false;
};

// False with a message that names the faulty option.
bool parseOptions(const std::vector<std::string>& args, ProgramOptions& out, std::string& error);
std::string usageText();

}  // namespace engine
