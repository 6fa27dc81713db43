/*
 * Moves the server's current row and reports each move to clients. Every move first asks through
 * intentToMove; a FALSE answer refuses the move and leaves the position as it was, and after a
 * move moved() sends a record change. notify routes each kind to clients unless notifications are
 * suspended. setFilter compiles a text filter into a block over Row.
 */
#include <climits>

#include "platform/runtime/macro.h"
#include "textserver/csv/csv_server.h"

namespace textserver::csv {
namespace {

using rt::Usual;

// Keeps a row number in int32 range: 3000000000 becomes INT32_MAX.
int32_t clampRow(long long n) { return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n); }

}  // namespace

bool CsvServer::intentToMove() {
    Usual answer = notify(Usual(kNotifyIntentToMove), Usual());
    return answer.isLogic() && answer.asLogic();
}

void CsvServer::moved() { notify(Usual(kNotifyRecordChange), Usual()); }

Usual CsvServer::notify(const Usual& kindArg, const Usual& description) {
    const long long kind = kindArg.isNumeric() ? kindArg.toInt64() : 0;
    const bool quiet = suspended > 0;
    if (kind == kNotifyIntentToMove) {
        // Cleared on every intent-to-move, even while suspended, so BOF reflects only the latest
        // move.
        hitBof = false;
        return quiet ? Usual(true) : askClients(int(kind));
    }
    if (!quiet) {
        // Kinds up to 10 carry the description, kind 20 goes out as a filter change, kind 25 is
        // dropped, and any other kind is sent without a description.
        if (kind <= 10) sendToClients(int(kind), description, true);
        else if (kind == 20) sendToClients(kNotifyFilterChange, Usual(), false);
        else if (kind != 25) sendToClients(int(kind), Usual(), false);
    }
    return Usual(true);
}

bool CsvServer::goTop() {
    if (!intentToMove()) return false;
    current = 1;
    readRec();
    moved();
    return true;
}

bool CsvServer::goBottom() {
    if (!intentToMove()) return false;
    indexAll();
    if (filterBlock.isBlock()) {
        // The last row the filter accepts; the end when it accepts none.
        for (current = rows; current >= 1; --current)
            if (loadRow(current) && accepted()) break;
        if (current < 1) {
            current = rows + 1;
            loadRow(current);
        }
    } else {
        // An empty file puts current at row 1.
        current = rows > 0 ? rows : 1;
        loadRow(current);
    }
    moved();
    return true;
}

bool CsvServer::goTo(const Usual& target) {
    if (!intentToMove()) return false;
    long long n = target.isNumeric() ? target.toInt64() : 0;
    // A target below 1, or one that is not a number, reads row 1 and then sets BOF.
    current = n < 1 ? 1 : clampRow(n);
    readRec();
    if (n < 1) hitBof = true;
    moved();
    return true;
}

bool CsvServer::skip(const Usual& countArg) {
    if (!intentToMove()) return false;
    const long long count = countArg.isNumeric() ? countArg.toInt64() : 1;
    // Past the end every row number is the end.
    if (eofReached && current > rows + 1) current = rows + 1;
    long long target = (long long)current + count;
    // Example: with 10 rows and the end reached, current 9 with a skip of 5 gives a target of 14,
    // which becomes 11.
    if (eofReached && target > rows) target = (long long)rows + 1;
    if (target < 1) {
        hitBof = true;
        target = 1;
    }
    current = clampRow(target);
    // A backward move under a filter searches earlier rows through readBackward; every other move
    // reads forward with readRec.
    if (count < 0 && filterBlock.isBlock()) readBackward();
    else readRec();
    moved();
    return true;
}

bool CsvServer::setFilter(const Usual& filter) {
    if (!intentToMove()) return false;
    if (filter.isNil() || (filter.isString() && filter.str().empty())) {
        filterBlock = Usual();
        filterText.clear();
    } else if (filter.isString()) {
        // The text becomes the body of a block with one parameter, Row. A compile failure leaves
        // the old filter in place, although clients have already been asked about the move.
        Usual block = rt::MacroCompile("{|Row|" + filter.string() + "}");
        if (!block.isBlock()) return false;
        filterBlock = block;
        filterText = filter.string();
    } else if (filter.isBlock()) {
        filterBlock = filter;
        filterText = filter.block()->source();
    } else {
        return false;
    }
    // The notice goes to clients only while notifications are not suspended.
    notify(Usual(kNotifyFilterChange), Usual());
    return true;
}

}  // namespace textserver::csv
