#include "engine/options.h"

#include <charconv>

namespace engine {

std::string usageText() {
    return "usage: zor-engine --root DIR --users FILE [--port N] [--key FILE] [--public-key FILE]\n"
           "                  [--max-pending-logins N]\n"
           "       zor-engine --hash-password   (reads a password on stdin, prints its hash)\n"
           "  --root DIR         the folder the server serves\n"
           "  --users FILE       one user per line: name type password-hash\n"
           "  --port N           TCP port on 127.0.0.1 (default 8980)\n"
           "  --key FILE         the server's RSA key pair (a private-key blob); made there when missing\n"
           "  --public-key FILE  writes the server's public-key blob there for clients\n"
           "  --max-pending-logins N  connections that may wait for their login at a time (default 128);\n"
           "                     more are closed at once\n";
}

bool parseOptions(const std::vector<std::string>& args, ProgramOptions& out, std::string& error) {
    out = ProgramOptions{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            if (!value(v)) return false;
            (a == "--root" ? out.root : a == "--users" ? out.users : a == "--key" ? out.key : out.publicKey) = v;
        } else if (a == "--port" || a == "--max-pending-logins") {
            if (!value(v)) return false;
            bool port = a == "--port";
            unsigned max = port ? 65535 : 1000000;
            unsigned n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 1 || n > max) {
                error = a + " must be a number from 1 to " + std::to_string(max) + ", not \"" + v + "\"";
                return false;
            }
            if (port) out.port = uint16_t(n);
            else out.maxPendingLogins = n;
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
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
