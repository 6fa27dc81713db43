// Every tag of the table open in the selected area against its records: each
// record that passes the tag's FOR condition once, in key order (bytes for
// character keys), each under the key its record has now. Deleted records
// count: SET DELETED is off while it walks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/ops.h"

namespace tb {

// True when key a may stand before key b.
inline bool keyInOrder(const rt::Usual& a, const rt::Usual& b) {
    if (a.isString() && b.isString()) return a.str() <= b.str();
    bool ok = false;
    return rt::compareUsual(a, b, true, ok) <= 0 && ok;
}

inline void expectTagsMatchRecords(size_t atLeast = 1) {
    const bool deleted = rdd::SetDeleted(false);
    std::vector<std::string> orders;
    for (uint32_t i = 1; !rdd::OrdName(rt::Usual(int32_t(i))).empty(); ++i) orders.push_back(rdd::OrdName(rt::Usual(int32_t(i))));
    EXPECT_GE(orders.size(), atLeast);
    const uint32_t last = rdd::LastRec();
    for (const std::string& order : orders) {
        SCOPED_TRACE("tag " + order);
        rdd::OrdSetFocus(rt::Usual(order));
        const rt::Usual key = rt::MacroCompile(rdd::OrdKey());
        const std::string forText = rdd::OrdFor();
        const rt::Usual condition = forText.empty() ? rt::Usual() : rt::MacroCompile(forText);
        std::vector<uint32_t> seen, expected;
        rt::Usual previous;
        for (rdd::DbGoTop(); !rdd::Eof() && seen.size() <= last; rdd::DbSkip(1)) {
            seen.push_back(rdd::RecNo());
            const rt::Usual stored = rdd::OrdInfo(rdd::DBOI_KEYVAL);
            EXPECT_TRUE(rt::exactEquals(stored, rt::Eval(key))) << "record " << rdd::RecNo() << " stands under another key";
            if (!previous.isNil()) {
                EXPECT_TRUE(keyInOrder(previous, stored)) << "record " << rdd::RecNo() << " stands out of key order";
            }
            previous = stored;
        }
        for (uint32_t r = 1; r <= last; ++r) {
            rdd::DbGoto(rt::Usual(int32_t(r)));
            if (condition.isNil() || rt::Eval(condition).asLogic()) expected.push_back(r);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected) << "the tag does not hold each of its records once";
    }
    rdd::OrdSetFocus(rt::Usual(0));
    rdd::SetDeleted(deleted);
}

}  // namespace tb
