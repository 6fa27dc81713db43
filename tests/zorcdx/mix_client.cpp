// One user of the shared table in the randomized mix: mix_client DIR PORT ROOT
// connects "u"/"p" to the engine on PORT (its logs in DIR), and keeps two areas
// of the mix table: MIX through the remote driver and ROOT/mixl.dbf (a copy
// that the other users of the mix share too) through the local driver, and two
// of the child table of its relations in the same way. It runs
// one command a line from stdin and answers one line on stdout:
//   open D           SET DELETED D (0/1), then opens the areas shared    -> ok
//   step WORDS       runs the step on the remote area, then on the local one,
//                    and compares what a program sees of each: the step's
//                    results and raised errors, the flags, the record, the
//                    controlling order and every field value
//                                        -> "ok COUNT" (the local area's record
//                                           count) or "diff REMOTE | LOCAL"
//   close            closes the areas                                  -> ok
// End of input ends the program. Steps (values are s:TEXT, n:NUMBER, d:YYYYMMDD,
// l:T/F, i:INTEGER or nil; TEXT holds no blank; "-" leaves a field as it is):
//   skip N | skip0 | top | bottom | goto N | order N | seek KEY SOFT LAST
//   write V1 ... V7  the fields in their order, under a lock of the record, committed
//   append K AMT | delete | recall | filter N | clearfilter | scope LOW HIGH | clearscope
//   deleted D        SET DELETED D and ZorSyncEnvSettings()
//   refresh FORM     a user's refresh: ZorDbCacheRefresh(), or a transaction begun
//                    and rolled back or committed (FORM 0, 1, 2); the local area
//                    reads its record and the table's size again
//   flockseek KEY    seek, file lock, unlock | hold | unlock
//   rlock            a lock of the current record, kept with the others
//   runlock          the current record's lock released, the others kept
//   put V            the current record locked and its K (text) or AMT (number)
//                    changed, not committed: the next step writes it
//   eofwrite KEY     file lock, seek KEY (or go past the last record for "-"),
//                    a field written there, commit, unlock
//   keygoto N        OrdKeyGoto(N)
//   keys             OrdKeyNo() and OrdKeyCount()
//   bfilter N        the filter N given as a codeblock alone, without its text
//   tag NAME KEY D   a tag NAME on KEY (D 1: descending) made in the table's
//                    bag, which the other users have open (OrdCondSet, OrdCreate)
//   destroy NAME     OrdDestroy(NAME)
//   relation R       the relation into the child areas (MIXC through the
//                    remote driver, ROOT/mixcl.dbf through the local one; K
//                    C(6), V N(4,0), tag K): 0 none, 1 by K into the child's
//                    order K, 2 by K into the child in natural order (no
//                    record number: end of file), 3 by a record number. While
//                    one is set, every step's account holds the child's
//                    record, flags and key as well
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "local_refresh.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/registry.h"
#include "zor40/diag/value_text.h"
#include "zor40/exports.h"
#include "zor40/session/open_connection.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/extensions/space_commands.h"
#include "zorcdx/extensions/transactions.h"

namespace {

// The filters a step names by number.
const char* const kFilters[] = {"AMT > 0", "OK", "K >= 'K02'", "!DELETED() .AND. AMT < 20", "RATE > 1"};
// The keys of the relations a step names by number (0: none).
const char* const kRelationKeys[] = {"", "K", "K", "INT(ABS(AMT)) % 9 + 1"};

uint32_t remoteArea = 0, localArea = 0, remoteChild = 0, localChild = 0;
int relation = 0;

std::vector<rt::Usual> raised;
std::string lastDescription;  // of the last error seen, for the account of a difference

rt::Usual valueOf(const std::string& word) {
    if (word.size() < 2 || word[1] != ':') return rt::Usual();
    const std::string text = word.substr(2);
    switch (word[0]) {
        case 's': return rt::Usual(text);
        case 'n': return rt::Usual::flt(std::strtod(text.c_str(), nullptr), 10, 2);
        case 'i': return rt::Usual(int32_t(std::strtol(text.c_str(), nullptr, 10)));
        case 'd': return rt::SToD(rt::Usual(text));
        case 'l': return rt::Usual(text == "T");
        default: return rt::Usual();
    }
}

std::string flag(bool b) { return b ? "T" : "F"; }

// The errors raised since the last look, by generic code and subcode.
std::string newErrors(size_t& seen) {
    std::string s;
    for (; seen < raised.size(); ++seen) {
        const rt::Usual& e = raised[seen];
        if (!e.isObject()) continue;
        s += " err " + std::to_string(rt::errGet(e.objectRef(), "GENCODE").toInt64()) + "/" +
             std::to_string(rt::errGet(e.objectRef(), "SUBCODE").toInt64());
        rt::Usual text = rt::errGet(e.objectRef(), "DESCRIPTION");
        lastDescription = text.isString() ? text.string() : std::string();
    }
    return s;
}

std::string where() {
    std::string s = rdd::Eof() ? "eof" : "rec " + std::to_string(rdd::RecNo());
    s += " bof " + flag(rdd::Bof()) + " found " + flag(rdd::Found()) + " del " + flag(rdd::Deleted());
    return s + " ord " + std::to_string(rdd::IndexOrd());
}

// What a program sees of the selected area (and of its child, through a relation).
std::string observe() {
    std::string s = where();
    for (uint32_t f = 1; f <= rdd::FCount(); ++f) s += " " + zor40::valueText(rdd::FieldGet(f));
    if (relation == 0) return s;
    const bool remote = rdd::DbGetSelect() == remoteArea;
    rdd::AreaSelection child(remote ? remoteChild : localChild);
    return s + " child " + where() + " " + zor40::valueText(rdd::FieldGet(1));
}

// A record change under a lock of the current record; a value of another type
// raises its error and keeps the field.
std::string change(const std::vector<std::string>& words) {
    if (!rdd::RLock()) return "nolock";
    std::string s = "locked";
    for (size_t i = 1; i < words.size() && i <= rdd::FCount(); ++i)
        if (words[i] != "-") rdd::FieldPut(uint32_t(i), valueOf(words[i]));
    s += " commit " + flag(rdd::DbCommit());
    s += " unlock " + flag(rdd::DbUnlock());
    return s;
}

// Runs a step on the selected area; answers its results.
std::string runStep(const std::vector<std::string>& w, bool remote) {
    const std::string& verb = w.at(0);
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string("-"); };
    auto num = [&](size_t i) { return int32_t(std::strtol(arg(i).c_str(), nullptr, 10)); };
    if (verb == "skip") return flag(rdd::DbSkip(num(1)));
    if (verb == "skip0") return flag(rdd::DbSkip(0));
    if (verb == "top") return flag(rdd::DbGoTop());
    if (verb == "bottom") return flag(rdd::DbGoBottom());
    if (verb == "goto") return flag(rdd::DbGoto(rt::Usual(num(1))));
    if (verb == "order") return zor40::valueText(rdd::OrdSetFocus(rt::Usual(num(1))));
    if (verb == "seek") return flag(rdd::DbSeek(valueOf(arg(1)), rt::Usual(arg(2) == "1"), arg(3) == "1"));
    if (verb == "write") return change(w);
    if (verb == "put") {
        // Left unwritten: the user's next step writes it, a move or a lock as much as a commit.
        std::string r = rdd::RLock() ? "locked" : "nolock";
        rdd::FieldPut(valueOf(arg(1)).isString() ? 1 : 3, valueOf(arg(1)));
        return r;
    }
    if (verb == "runlock") return flag(rdd::DbRUnlock(rt::Usual(int32_t(rdd::RecNo()))));
    if (verb == "append") {
        if (!rdd::DbAppend()) return "noappend";
        rdd::FieldPut(1, valueOf(arg(1)));
        rdd::FieldPut(3, valueOf(arg(2)));
        std::string s = "commit " + flag(rdd::DbCommit());
        return s + " unlock " + flag(rdd::DbUnlock());
    }
    if (verb == "appendlock") {
        // A lock asked while the appended record is still unwritten: of
        // another record by number, or of the file ("f").
        if (!rdd::DbAppend()) return "noappend";
        rdd::FieldPut(1, valueOf(arg(1)));
        rdd::FieldPut(3, valueOf(arg(2)));
        std::string s = arg(3) == "f" ? "flock " + flag(rdd::FLock()) : "rlock " + flag(rdd::DbRLock(rt::Usual(num(3))));
        s += " " + observe();
        s += " commit " + flag(rdd::DbCommit());
        return s + " unlock " + flag(rdd::DbUnlock());
    }
    if (verb == "delete" || verb == "recall") {
        if (!rdd::RLock()) return "nolock";
        bool ok = verb == "delete" ? rdd::DbDelete() : rdd::DbRecall();
        return flag(ok) + " unlock " + flag(rdd::DbUnlock());
    }
    if (verb == "filter") {
        const char* text = kFilters[size_t(num(1)) % std::size(kFilters)];
        return flag(rdd::DbSetFilter(rt::MacroCompile(text), rt::Usual(text)));
    }
    if (verb == "clearfilter") return flag(rdd::DbClearFilter());
    if (verb == "scope") {
        rdd::OrdScope(0, valueOf(arg(1)));
        rdd::OrdScope(1, valueOf(arg(2)));
        return "";
    }
    if (verb == "clearscope") {
        rdd::OrdScope(0, rt::Usual());
        rdd::OrdScope(1, rt::Usual());
        return "";
    }
    if (verb == "deleted") {
        rdd::SetDeleted(arg(1) == "1");
        zorcdx::ZorSyncEnvSettings();
        return "";
    }
    if (verb == "refresh") {
        if (!remote) {
            zct::localRefresh();
            return "";
        }
        const int form = num(1);
        if (form == 0) {
            zorcdx::ZorDbCacheRefresh();
            return "";
        }
        zorcdx::StBegin();
        std::string s = "level " + std::to_string(zorcdx::StCount());
        if (form == 1) {
            zorcdx::StRollBack();
        } else {
            zorcdx::StCommit();
        }
        return s == "level 1" ? "" : s;
    }
    if (verb == "flockseek") {
        std::string s = "seek " + flag(rdd::DbSeek(valueOf(arg(1)))) + " " + observe();
        s += " flock " + flag(rdd::FLock()) + " " + observe();
        return s + " unlock " + flag(rdd::DbUnlock());
    }
    if (verb == "hold") return flag(rdd::FLock());
    if (verb == "rlock") return flag(rdd::DbRLock(rt::Usual(int32_t(rdd::RecNo()))));
    if (verb == "unlock") return flag(rdd::DbUnlock());
    if (verb == "keygoto") return flag(rdd::OrdKeyGoto(uint32_t(std::max(num(1), 0))));
    if (verb == "keys") return zor40::valueText(rdd::OrdKeyNo()) + " of " + zor40::valueText(rdd::OrdKeyCount());
    if (verb == "bfilter") return flag(rdd::DbSetFilter(rt::MacroCompile(kFilters[size_t(num(1)) % std::size(kFilters)])));
    if (verb == "tag") {
        rdd::DbOrderCondInfo c;
        c.fDescending = arg(3) == "1";
        bool made = rdd::OrdCondSet(c) && rdd::OrdCreate(rt::Usual(), rt::Usual(arg(1)), rt::Usual(arg(2)));
        return flag(made);
    }
    if (verb == "destroy") return flag(rdd::OrdDestroy(rt::Usual(arg(1))));
    if (verb == "relation") {
        relation = std::clamp(num(1), 0, int32_t(std::size(kRelationKeys)) - 1);
        std::string s = flag(rdd::DbClearRelation());
        if (relation == 0) return s;
        const uint32_t child = remote ? remoteChild : localChild;
        {
            rdd::AreaSelection selection(child);
            rdd::OrdSetFocus(rt::Usual(relation == 1 ? "K" : ""));
        }
        const char* key = kRelationKeys[relation];
        return s + " " + flag(rdd::DbSetRelation(rt::Usual(int32_t(child)), rt::MacroCompile(key), rt::Usual(key)));
    }
    if (verb == "eofwrite") {
        std::string s = "flock " + flag(rdd::FLock());
        if (arg(1) == "-") {
            rdd::DbGoBottom();
            rdd::DbSkip(1);
        } else {
            s += " seek " + flag(rdd::DbSeek(valueOf(arg(1))));
        }
        s += " eof " + flag(rdd::Eof());
        rdd::FieldPut(2, rt::Usual("lost"));
        s += " commit " + flag(rdd::DbCommit());
        return s + " unlock " + flag(rdd::DbUnlock());
    }
    return "?";
}

bool openArea(const std::string& driver, const std::string& file, const std::string& alias) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = driver;
    args.file = file;
    args.alias = alias;
    args.shared = true;
    return rdd::TryDbUseArea(args);
}

std::string run(const std::string& line, const std::string& root) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "?";
    if (words[0] == "open") {
        rdd::SetDeleted(words.size() > 1 && words[1] == "1");
        if (!openArea("ZORCDX", "MIX", "R")) return "remote open failed";
        remoteArea = rdd::currentAreaNumber();
        if (!openArea("DBFCDX", root + "/mixl.dbf", "L")) return "local open failed";
        localArea = rdd::currentAreaNumber();
        if (!openArea("ZORCDX", "MIXC", "RC")) return "remote child open failed";
        remoteChild = rdd::currentAreaNumber();
        if (!openArea("DBFCDX", root + "/mixcl.dbf", "LC")) return "local child open failed";
        localChild = rdd::currentAreaNumber();
        return "ok";
    }
    if (words[0] == "close") {
        for (uint32_t area : {remoteArea, localArea, remoteChild, localChild}) {
            rdd::AreaSelection selection(area);
            rdd::DbCloseArea();
        }
        return "ok";
    }
    if (words[0] != "step" || words.size() < 2) return "?";
    words.erase(words.begin());
    std::string seen[2];
    int i = 0;
    for (uint32_t area : {remoteArea, localArea}) {
        rdd::AreaSelection selection(area);
        size_t from = raised.size();
        std::string result = runStep(words, area == remoteArea);
        result += newErrors(from);
        seen[i++] = result + " => " + observe() + newErrors(from);
    }
    if (seen[0] != seen[1]) {
        zorcdx::AreaInfo* info = zorcdx::areaInfo(remoteArea);
        return "diff " + seen[0] + " | " + seen[1] + " (last error: " + lastDescription + "; remote order " +
               std::to_string(info ? info->nCurrentOrder : 0) + " count " +
               std::to_string(rdd::areaRecord(remoteArea)->lRecCount) + ")";
    }
    return "ok " + std::to_string(rdd::areaRecord(localArea)->lRecCount);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || ::chdir(argv[1]) != 0) return 2;
    const std::string root = argv[3];
    zor40::installRemoteObjectHooks();
    rt::ErrorBlock(rt::Usual(rt::makeBlock([](rt::Args a) {
        raised.push_back(rt::arg(a, 0));
        return rt::Usual();
    }, 1)));
    if (!zor40::openHttpConnection("127.0.0.1", "u", "p", uint16_t(std::atoi(argv[2])))) return 3;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << run(line, root) << std::endl;
    return 0;
}
