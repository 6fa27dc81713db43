// A second client process of the remote driver for the tests:
// remote_client DIR PORT connects "u"/"p" to the engine on PORT (its logs in
// DIR), then runs one command a line from stdin and answers one line on stdout:
//   open NAME        opens NAME shared through the driver     -> 1 / 0
//   rlock N          locks record N, keeping the others        -> 1 / 0
//   flock            locks the file                            -> 1 / 0
//   unlock [N]       releases every lock, or record N's        -> 1 / 0
//   put N TEXT       writes TEXT into field 2 of record N      -> 1 / 0
//   name N           field 2 of record N, trimmed
//   count            records visible from the top
//   pack, zap        -> 1 / 0
//   close            closes the table                          -> 1
//   why              the description of the last error raised
// End of input ends the program.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"
#include "zor40/exports.h"
#include "zor40/session/open_connection.h"

namespace {

std::string flag(bool b) { return b ? "1" : "0"; }

std::string lastError;

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    uint32_t n = 0;
    if (verb == "open") {
        std::string name;
        in >> name;
        rdd::UseAreaArgs args;
        args.newArea = true;
        args.driver = "ZORCDX";
        args.file = name;
        args.shared = true;
        return flag(rdd::TryDbUseArea(args));
    }
    if (verb == "rlock" && in >> n) return flag(rdd::DbRLock(rt::Usual(int32_t(n))));
    if (verb == "flock") return flag(rdd::FLock());
    if (verb == "unlock") return flag(in >> n ? rdd::DbRUnlock(rt::Usual(int32_t(n))) : rdd::DbUnlock());
    if (verb == "put" && in >> n) {
        std::string text;
        std::getline(in >> std::ws, text);
        rdd::DbGoto(rt::Usual(int32_t(n)));
        rdd::FieldPut(2, rt::Usual(text));
        return flag(rdd::DbCommit());
    }
    if (verb == "name" && in >> n) {
        rdd::DbGoto(rt::Usual(int32_t(n)));
        rt::Usual v = rdd::FieldGet(2);
        return v.isString() ? std::string(rt::trimView(v.str())) : "?";
    }
    if (verb == "count") {
        uint32_t count = 0;
        for (rdd::DbGoTop(); !rdd::Eof() && count < 100000; rdd::DbSkip(1)) ++count;
        return std::to_string(count);
    }
    if (verb == "pack") return flag(rdd::DbPack());
    if (verb == "zap") return flag(rdd::DbZap());
    if (verb == "close") return flag(rdd::DbCloseArea());
    if (verb == "why") return lastError;
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || ::chdir(argv[1]) != 0) return 2;
    zor40::installRemoteObjectHooks();
    rt::ErrorBlock(rt::Usual(rt::makeBlock([](rt::Args a) {
        const rt::Usual& e = rt::arg(a, 0);
        if (e.isObject()) lastError = rt::errGet(e.objectRef(), "DESCRIPTION").string();
        return rt::Usual();
    }, 1)));
    if (!zor40::openHttpConnection("127.0.0.1", "u", "p", uint16_t(std::atoi(argv[2])))) return 3;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << run(line) << std::endl;
    return 0;
}
