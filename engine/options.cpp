/*
 * Parses zor-engine's arguments into ProgramOptions and supplies the usage text. Each option is
 * matched on its exact text. Path options take the next argument as it is. Number options are
 * checked against that option's inclusive range and then stored, most of them in the ServerConfig
 * limits. With --help or --hash-password, --root and --users may be left out; otherwise both are
 * required.
 */
#include "engine/options.h"

#include <charconv>
#include <optional>
#include <utility>

namespace engine {
namespace {

// The numbers an option takes, or nullopt for an option that takes none.
std::optional<std::pair<unsigned, unsigned>> numberRange(const std::string& option) {
    // The bounds are inclusive. Only --login-delay-ms allows 0, which the usage text reads as no
    // delay.
    if (option == "--port") return std::make_pair(1u, 65535u);
    if (option == "--max-pending-logins") return std::make_pair(1u, 1000000u);
    if (option == "--areas-per-user") return std::make_pair(1u, 1023u);
    if (option == "--max-life-timeout" || option == "--locked-life-timeout") return std::make_pair(1u, 86400u);
    if (option == "--frame-seconds") return std::make_pair(1u, 3600u);
    if (option == "--login-delay-ms") return std::make_pair(0u, 500u);
    return std::nullopt;
}

}  // namespace

std::string usageText() {
    return "usage: zor-engine --root DIR --users FILE [--port N] [--key FILE] [--public-key FILE]\n"
           "                  [--max-pending-logins N] [--areas-per-user N] [--max-life-timeout S]\n"
           "                  [--locked-life-timeout S] [--frame-seconds S] [--login-delay-ms MS]\n"
           "       zor-engine --hash-password   (asks for a password, or reads it on stdin, prints its hash)\n"
           "  --root DIR         the folder the server serves\n"
           "  --users FILE       one user per line: name type password-hash\n"
           "  --port N           TCP port on 127.0.0.1 (default 8980)\n"
           "  --key FILE         the server's RSA key pair (a private-key blob); made there when missing\n"
           "  --public-key FILE  writes the server's public-key blob there for clients\n"
           "  --max-pending-logins N  connections that may wait for their login at a time (default 128);\n"
           "                     more are closed at once\n"
           "  --areas-per-user N the work areas one user may hold at once over its sessions (default 256)\n"
           "  --max-life-timeout S  the most #SETLIFETIMEOUT may set, in seconds (default 3600)\n"
           "  --locked-life-timeout S  how long a dropped session holding locks waits to be resumed\n"
           "                     (default 60)\n"
           "  --frame-seconds S  the time a frame may take, plus 1 s per 64 KiB of it (default 60)\n"
           "  --login-delay-ms MS  the first wait after repeated failed logins (default 250; it doubles\n"
           "                     up to 16 times that for a user name, 64 times for an address; 0: none)\n";
}

bool parseOptions(const std::vector<std::string>& args, ProgramOptions& out, std::string& error) {
    // out is reset first, so nothing from an earlier call survives a failed or partial parse.
    out = ProgramOptions{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The lambda takes the next argument by advancing i. No next argument, or an empty one,
        // fails with "<option> needs a value". A next argument that is itself an option is still
        // taken as the value, so "--root --users" makes "--users" the root.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--hash-password") {
            out.hashPassword = true;
        } else if (a == "--root" || a == "--users" || a == "--key" || a == "--public-key") {
            // The nested conditional picks which path member gets v. A repeated option overwrites
            // the earlier value, so the last one wins.
            if (!value(v)) return false;
            (a == "--root" ? out.root : a == "--users" ? out.users : a == "--key" ? out.key : out.publicKey) = v;
        } else if (auto range = numberRange(a)) {
            if (!value(v)) return false;
            unsigned n = 0;
            // from_chars on an unsigned accepts no sign and no leading space. The ptr check
            // refuses trailing text such as "80x", and a number too large for unsigned sets ec.
            // "--port 0" parses but fails the 1 to 65535 range.
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < range->first || n > range->second) {
                error = a + " must be a number from " + std::to_string(range->first) + " to " +
                        std::to_string(range->second) + ", not \"" + v + "\"";
                return false;
            }
            ServerConfig& l = out.limits;
            // The range caps --port at 65535, so the uint16_t cast never truncates. In the
            // branches that follow, --frame-seconds is stored as milliseconds (n * 1000, at most
            // 3,600,000).
            if (a == "--port") out.port = uint16_t(n);
            else if (a == "--max-pending-logins") out.maxPendingLogins = n;
            else if (a == "--areas-per-user") l.areasPerUser = n;
            else if (a == "--max-life-timeout") l.maxLifeTimeoutS = n;
            else if (a == "--locked-life-timeout") l.lockedLifeTimeoutS = n;
            else if (a == "--frame-seconds") l.frameTimeMs = n * 1000;
            else {
                // The branch left over is --login-delay-ms, and its one value sets three delays.
                // 250 gives a base of 250, a per-user cap of 4000 and a per-address cap of 16000.
                // 0 makes all three 0, and the largest value, 500, gives caps of 8000 and 32000.
                l.loginThrottle.baseDelayMs = n;
                l.loginThrottle.userMaxDelayMs = n * 16;
                l.loginThrottle.addressMaxDelayMs = n * 64;
            }
        } else {
            // Anything else, positional arguments included, is an error, and parsing stops at the
            // first fault.
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    // Help and password hashing need no root or users file, so the required-option checks are
    // skipped even when other options were also given.
    if (out.help || out.hashPassword) return true;
    if (out.root.empty()) {
        error = "--root is required";
        return false;
    }
    if (out.users.empty()) {
        error = "--users is required";
        return false;
    }
    return true;
}

}  // namespace engine
