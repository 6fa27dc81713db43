// Applying navigation replies to an open remote table: the list block of the
// open, the reply cases of the reading rules as one table, the single-record
// form, BLOB values, deferred BLOB mode, malformed replies refused whole, and
// field values read out of the record buffer.
#include <cstring>

#include "driver_fixture.h"
#include "platform/os/clock.h"
#include "platform/runtime/memory.h"
#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"

namespace {

namespace tf = zor40::table;
using zct::DriverTest;
using namespace zorcdx;

// Public: the cases of the tables below reach into it.
class Reading : public DriverTest {
public:
    using DriverTest::info;
    using DriverTest::traces;

    // listBlock is set before connect() so that the open already uses it; the first test expects
    // records 1 to 5 in the cache after the open. The ORACLE area is a local open of the same
    // table and supplies every expected image and value.
    void SetUp() override {
        DriverTest::SetUp();
        options.listBlock = 4;
        connect();
        a = openRemote("CUSTOMER");
        ASSERT_NE(a, nullptr);
        oracle = openLocal("customer.dbf", "ORACLE");
        ASSERT_NE(oracle, nullptr);
    }
    // The protocol's image of record n: the DBF record and one blank.
    std::string image(uint32_t n) {
        // The record bytes are copied into a std::string of uiRecSize bytes and one blank is
        // appended, so an image is one byte longer than the local record.
        rdd::dispatch<rdd::Slot::GoTo>(oracle, n);
        uint8_t* bytes = nullptr;
        rdd::dispatch<rdd::Slot::GetRec>(oracle, &bytes);
        return std::string(reinterpret_cast<char*>(bytes), oracle->uiRecSize) + " ";
    }
    // Field 7 of the local table is the BLOB field whose value every entry carries and that
    // __ReadPtrValue(a, 7) is compared with.
    rt::Usual memo(uint32_t n) {
        rdd::dispatch<rdd::Slot::GoTo>(oracle, n);
        rt::Usual v;
        rdd::dispatch<rdd::Slot::GetValue>(oracle, 7u, &v);
        return v;
    }
    // Three elements: the image, nil, and an array with one value per BLOB field. The "two BLOB
    // values" case shows that the count in that inner array must match.
    rt::Usual data(uint32_t n) { return rt::Usual(rt::Array{rt::Usual(image(n)), rt::Usual(), rt::Usual(rt::Array{memo(n)})}); }
    // Entry layout: flags, record number, data, nil, position, next link (position + 1), previous
    // link (position - 1). For position 5 the links are 6 and 4, which the first test finds in the
    // order pipe.
    rt::Usual entry(uint32_t n, uint32_t position, uint32_t flags = 0) {
        return rt::Usual(rt::Array{rt::Usual(int32_t(flags)), rt::Usual(int32_t(n)), data(n), rt::Usual(),
                                   rt::Usual(int32_t(position)), rt::Usual(int32_t(position + 1)),
                                   rt::Usual(int32_t(position - 1))});
    }
    // The slots sit in a fixed order; cases below replace single slots through the tf::kReply*
    // indices rather than by position.
    static rt::Array reply(uint32_t recno, uint32_t count, uint32_t position, rt::Array block, uint32_t flags = 0) {
        return rt::Array{rt::Usual(true),          rt::Usual(int32_t(flags)),   rt::Usual(int32_t(recno)),
                         rt::Usual(int32_t(count)), rt::Usual(int32_t(position)), rt::Usual(0),
                         rt::Usual(block),         rt::Usual()};
    }
    // Stores the reply as the area's last reply and lets _Zor_ReadRecordData apply it. The tests
    // expect that slot to be empty afterwards, whether the reply was applied or refused.
    bool apply(const rt::Array& r) {
        lastReply(a->uiArea) = r;
        return _Zor_ReadRecordData(a);
    }
    // Its length is the remote area's uiRecSize; comparing it with image(n) means that size is one
    // more than the local record size.
    std::string buffer() const { return std::string(reinterpret_cast<char*>(a->lpRecord), a->uiRecSize); }
    // 0 stands for "no skip-cache position", which the cases that empty the skip cache test for.
    uint32_t positionOf(uint32_t n) { return AreaPipeGetRecnoPos(info(a), n); }

    rdd::WorkArea* a = nullptr;
    rdd::WorkArea* oracle = nullptr;
};

// After the open, record 1 is current, records 1 to 5 are cached with position equal to record
// number in both pipe directions, and record 6 is not.
TEST_F(Reading, TheOpensListBlockFillsTheCacheAndThePipes) {
    EXPECT_EQ(a->lRecno, 1u);
    EXPECT_EQ(buffer(), image(1));
    for (uint32_t n = 1; n <= 5; ++n) {
        EXPECT_TRUE(_Zor__InCache(a, n)) << n;
        EXPECT_EQ(positionOf(n), n);
        EXPECT_EQ(AreaPipeGetPosRecno(info(a), n), n);
    }
    EXPECT_FALSE(_Zor__InCache(a, 6));
    bool found = false;
    PipeEntry* e = PipeSeek(info(a).aOrderPointers, 5, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(e->next, 6u);
    EXPECT_EQ(e->previous, 4u);
    EXPECT_TRUE(__CheckForCache(info(a), a, 1));
    // The navigation reply was applied and dropped; the order descriptions' reply came after it.
    EXPECT_LE(lastReply(a->uiArea).size(), 1u);
    // An empty-block reply moves to record 2 without a block; the BLOB field is still expected to
    // read record 1's value.
    ASSERT_TRUE(apply(reply(2, 3000, 2, {})));
    EXPECT_TRUE(lastReply(a->uiArea).empty());
    EXPECT_EQ(__ReadPtrValue(a, 7).string(), memo(1).string());
    ASSERT_TRUE(_Zor__SeekCache(a, 3));  // a neighbour's BLOB block came with it
    EXPECT_EQ(__ReadPtrValue(a, 7).string(), memo(3).string());
}

// Each case runs on a freshly reopened CUSTOMER area (see the loop at the end), so the cache, skip
// positions and record pointer left by one case never reach the next.
TEST_F(Reading, ReplyCases) {
    struct Case {
        const char* what;
        std::function<void(Reading&)> run;
    };
    const Case cases[] = {
        {"EOF comes from a record number past the count",
         [](Reading& t) {
             // 3001 is one past the count of 3000, the highest record number accepted: it sets EOF
             // and is kept as lRecno, while 3002 is refused in the malformed cases.
             ASSERT_TRUE(t.apply(reply(3001, 3000, 0, {})));
             EXPECT_TRUE(t.a->fEof);
             EXPECT_EQ(t.a->lRecno, 3001u);
         }},
        {"a count without a block is not taken",
         [](Reading& t) {
             // Without a block the new count is ignored, even a very large one, but the record
             // number is still taken.
             ASSERT_TRUE(t.apply(reply(5, 4000, 5, {})));
             EXPECT_EQ(t.a->lRecCount, 3000u);
             EXPECT_EQ(t.a->lRecno, 5u);
             EXPECT_FALSE(t.a->fEof);
             ASSERT_TRUE(t.apply(reply(5, 2000000000, 5, {})));
             EXPECT_EQ(t.a->lRecCount, 3000u);
         }},
        {"a huge count reserves nothing",
         [](Reading& t) {
             // A count of 2000000000 must not size the cache arrays; capacity stays as before, and
             // only caching record 1500 makes it grow, to between 1500 and 4000 slots.
             const CacheDescriptor* c = cacheOf(t.a);
             ASSERT_NE(c, nullptr);
             const uint32_t capacity = c->arrayCapacity;
             EXPECT_LE(capacity, 2000u) << "not in proportion to the 3000 records";
             ASSERT_TRUE(t.apply(reply(20, 2000000000, 20, {t.entry(20, 20)})));
             EXPECT_EQ(t.a->lRecCount, 2000000000u);
             EXPECT_EQ(c->arrayCapacity, capacity);
             EXPECT_TRUE(_Zor__InCache(t.a, 20));
             ASSERT_TRUE(t.apply(reply(1500, 3000, 1500, {t.entry(1500, 1500)})));
             EXPECT_TRUE(_Zor__InCache(t.a, 1500)) << "the arrays grow with the records cached";
             EXPECT_GE(c->arrayCapacity, 1500u);
             EXPECT_LE(c->arrayCapacity, 4000u);
         }},
        {"a block brings the count",
         [](Reading& t) {
             // The same kind of count is taken once a block comes with it, and the landing
             // record's image fills the buffer.
             ASSERT_TRUE(t.apply(reply(20, 3100, 20, {t.entry(20, 20)})));
             EXPECT_EQ(t.a->lRecCount, 3100u);
             EXPECT_EQ(t.buffer(), t.image(20));
         }},
        {"a blank entry is skipped",
         [](Reading& t) {
             // An all-blank image of the remote record size stands for no record; record 40 gets
             // neither a cache slot nor a position, while record 39 in the same block does.
             rt::Array blank{rt::Usual(0), rt::Usual(40),
                             rt::Usual(rt::Array{rt::Usual(std::string(t.a->uiRecSize, ' ')), rt::Usual(),
                                                 rt::Usual(rt::Array{rt::Usual()})}),
                             rt::Usual(), rt::Usual(40), rt::Usual(41), rt::Usual(39)};
             ASSERT_TRUE(t.apply(reply(39, 3000, 39, {t.entry(39, 39), rt::Usual(blank)})));
             EXPECT_TRUE(_Zor__InCache(t.a, 39));
             EXPECT_FALSE(_Zor__InCache(t.a, 40));
             EXPECT_EQ(t.positionOf(40), 0u);
         }},
        {"a blank landing record is shown but not cached",
         [](Reading& t) {
             // The cache is emptied first, so any slot for record 2 afterwards could only come
             // from this reply.
             std::string blank(t.a->uiRecSize, ' ');
             rt::Array e{rt::Usual(0), rt::Usual(2),
                         rt::Usual(rt::Array{rt::Usual(blank), rt::Usual(), rt::Usual(rt::Array{rt::Usual("")})}),
                         rt::Usual(), rt::Usual(2), rt::Usual(3), rt::Usual(1)};
             _ZorZapCache(t.a->uiArea);
             ASSERT_TRUE(t.apply(reply(2, 3000, 2, {rt::Usual(e)})));
             EXPECT_EQ(t.buffer(), blank);
             EXPECT_FALSE(_Zor__InCache(t.a, 2));
             EXPECT_EQ(t.positionOf(2), 0u);
         }},
        {"a hot area keeps its buffer, its neighbours are cached",
         [](Reading& t) {
             // The buffer is filled with 'Z' to see whether it is overwritten; entry 60 is placed
             // at position 2. fHot is cleared before the cache is checked.
             t.a->fHot = true;
             std::memset(t.a->lpRecord, 'Z', t.a->uiRecSize);
             ASSERT_TRUE(t.apply(reply(1, 3000, 1, {t.entry(1, 1), t.entry(60, 2)})));
             EXPECT_EQ(t.buffer(), std::string(t.a->uiRecSize, 'Z'));
             t.a->fHot = false;
             EXPECT_TRUE(_Zor__InCache(t.a, 60));
         }},
        {"a position held by another record empties the skip cache",
         [](Reading& t) {
             // Record 50 lands on position 1, which record 1 held; the whole skip cache is
             // cleared, so records 1 and 2 lose their positions and only 50 gets one.
             ASSERT_EQ(t.positionOf(2), 2u);
             ASSERT_TRUE(t.apply(reply(50, 3000, 1, {t.entry(50, 1)})));
             EXPECT_EQ(t.positionOf(2), 0u);
             EXPECT_EQ(t.positionOf(1), 0u);
             EXPECT_EQ(t.positionOf(50), 1u);
         }},
        {"a record that moved empties the skip cache",
         [](Reading& t) {
             // Record 3 comes back at position 9 instead of 3; the trace text is matched
             // literally, and record 1's position is gone as well.
             ASSERT_TRUE(t.apply(reply(3, 3000, 9, {t.entry(3, 9)})));
             EXPECT_TRUE(t.traces->contains("recno changed pos 2- 3"));
             EXPECT_EQ(t.positionOf(1), 0u);
             EXPECT_EQ(t.positionOf(3), 9u);
         }},
        {"a change of SET DELETED empties the skip cache",
         [](Reading& t) {
             // SetDeleted is a global setting, so it is set back at the end of the case. Only the
             // positions are cleared; the cached records remain.
             rdd::SetDeleted(true);
             ASSERT_TRUE(t.apply(reply(2, 3000, 2, {})));
             EXPECT_EQ(t.positionOf(1), 0u);
             EXPECT_TRUE(_Zor__InCache(t.a, 1));  // the records themselves stay
             EXPECT_TRUE(t.apply(reply(2, 3000, 2, {t.entry(2, 2)})));
             EXPECT_EQ(t.positionOf(2), 2u);  // the same setting keeps it
             rdd::SetDeleted(false);
         }},
        {"a reply too short carries no record",
         [](Reading& t) {
             // A one-element reply is not refused, yet it marks the buffer invalid and leaves the
             // record number at 1.
             ASSERT_TRUE(t.apply(rt::Array{rt::Usual(true)}));
             EXPECT_FALSE(t.a->fValidBuffer);
             EXPECT_EQ(t.a->lRecno, 1u);
         }},
        {"the single-record form",
         [](Reading& t) {
             // Here the block slot holds one data array instead of a list of entries. The reply's
             // kFlagDeleted sets fDeleted, and the record is still cached with position 7.
             rt::Array single = t.data(7).array();
             ASSERT_TRUE(t.apply(reply(7, 3000, 7, single, tf::kFlagDeleted)));
             EXPECT_EQ(t.buffer(), t.image(7));
             EXPECT_TRUE(t.a->fDeleted);
             EXPECT_TRUE(_Zor__InCache(t.a, 7));
             EXPECT_EQ(t.positionOf(7), 7u);
             EXPECT_EQ(__ReadPtrValue(t.a, 7).string(), t.memo(7).string());
         }},
        {"the skip window lives 120 s",
         [](Reading& t) {
             // The window is two pairs of numbers. now is read before apply, so the expiry must
             // lie at least kSkipWindowLifeMs of ticks after it, measured with os::tickDiff.
             rt::Array r = reply(1, 3000, 1, {});
             r[tf::kReplyWindow] = rt::Usual(rt::Array{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(1)}),
                                                       rt::Usual(rt::Array{rt::Usual(3000), rt::Usual(3000)})});
             uint32_t now = os::GetTickCount();
             ASSERT_TRUE(t.apply(r));
             EXPECT_TRUE(t.info(t.a).aSkipWindow.isArray());
             EXPECT_GE(os::tickDiff(t.info(t.a).dwSkipWindowExpiry, now), int32_t(kSkipWindowLifeMs));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeArea(a);
        a = openRemote("CUSTOMER");
        ASSERT_NE(a, nullptr);
        c.run(*this);
    }
}

// Every case must return false and leave record number, count, EOF, buffer, cache, positions,
// window and last reply as the open left them. The cases share one area, so each also relies on
// the refusals before it having changed nothing.
TEST_F(Reading, MalformedRepliesAreRefusedWhole) {
    struct Case {
        const char* what;
        std::function<rt::Array(Reading&)> make;
    };
    // uint32_t(-5) is 4294967291, which reply() turns back into int32 -5. Record 3001 is accepted
    // as the reply's record number but refused inside a block.
    const Case cases[] = {
        {"record number 0", [](Reading&) { return reply(0, 3000, 0, {}); }},
        {"record number past the phantom", [](Reading&) { return reply(3002, 3000, 0, {}); }},
        {"a negative count", [](Reading&) { return reply(1, uint32_t(-5), 0, {}); }},
        {"position past the count", [](Reading&) { return reply(1, 3000, 3001, {}); }},
        {"order 65",
         [](Reading&) {
             rt::Array r = reply(1, 3000, 1, {});
             r[tf::kReplyOrder] = rt::Usual(65);
             return r;
         }},
        {"flags that are not a number",
         [](Reading&) {
             rt::Array r = reply(1, 3000, 1, {});
             r[tf::kReplyFlags] = rt::Usual("x");
             return r;
         }},
        {"a short image",
         [](Reading& t) {
             rt::Array e = t.entry(8, 8).array();
             e[tf::kEntryData] = rt::Usual(rt::Array{rt::Usual("short"), rt::Usual(), rt::Usual(rt::Array{rt::Usual()})});
             return reply(8, 3000, 8, {rt::Usual(e)});
         }},
        {"a single record of the wrong size",
         [](Reading& t) { return reply(8, 3000, 8, rt::Array{rt::Usual(t.image(8) + "x"), rt::Usual(), rt::Usual()}); }},
        {"two BLOB values for one BLOB field",
         [](Reading& t) {
             rt::Array e = t.entry(8, 8).array();
             e[tf::kEntryData] = rt::Usual(rt::Array{rt::Usual(t.image(8)), rt::Usual(), rt::Usual(rt::Array{rt::Usual(), rt::Usual()})});
             return reply(8, 3000, 8, {rt::Usual(e)});
         }},
        {"a block record past the count", [](Reading& t) { return reply(8, 3000, 8, {t.entry(8, 8), t.entry(3001, 9)}); }},
        {"a link past the count",
         [](Reading& t) {
             rt::Array e = t.entry(8, 8).array();
             e[tf::kEntryNext] = rt::Usual(99999);
             return reply(8, 3000, 8, {rt::Usual(e)});
         }},
        {"a block that is not an array",
         [](Reading&) {
             rt::Array r = reply(8, 3000, 8, {});
             r[tf::kReplyBlock] = rt::Usual("block");
             return r;
         }},
        {"a window record past the count",
         [](Reading&) {
             rt::Array r = reply(1, 3000, 1, {});
             r[tf::kReplyWindow] = rt::Usual(rt::Array{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(1)}),
                                                       rt::Usual(rt::Array{rt::Usual(4000), rt::Usual(1)})});
             return r;
         }},
    };
    // Taken once; every refused case must leave the buffer equal to this.
    const std::string before = buffer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(apply(c.make(*this)));
        EXPECT_EQ(a->lRecno, 1u);
        EXPECT_EQ(a->lRecCount, 3000u);
        EXPECT_FALSE(a->fEof);
        EXPECT_EQ(buffer(), before);
        EXPECT_FALSE(_Zor__InCache(a, 8));
        EXPECT_EQ(positionOf(1), 1u);
        EXPECT_TRUE(info(a).aSkipWindow.isNil());
        EXPECT_TRUE(lastReply(a->uiArea).empty());
    }
    // Matched literally against the driver log; the text names the out-of-range reason.
    EXPECT_NE(driverLog().find("_ZOR_READRECORDDATA reply refused (record number out of range) - alias:CUSTOMER"),
              std::string::npos);
}

// With deferred BLOB reads the current BLOB block holds no values: 13 bytes for the one BLOB
// field, its element nil.
TEST_F(Reading, DeferredBlobModeKeepsNoValues) {
    driver().deferBlobGet = true;
    ASSERT_TRUE(apply(reply(7, 3000, 7, data(7).array())));
    AreaInfo& i = info(a);
    ASSERT_EQ(i.dwCurrentBlobLen, 13u);  // an empty block for the one BLOB field
    EXPECT_TRUE(zor40::bin2ArrayElement(i.hbCurrentBlob, i.dwCurrentBlobLen, 1).isNil());
    const uint8_t* current = i.hbCurrentBlob;
    // The pointer is compared, not the contents, so this tests that a list reply does not replace
    // the block.
    ASSERT_TRUE(apply(reply(7, 3000, 7, {entry(7, 7), entry(8, 8)})));
    EXPECT_EQ(i.hbCurrentBlob, current);  // a list leaves the current block alone
    // Reset because the driver's setting would otherwise carry into later tests.
    driver().deferBlobGet = false;
}

TEST_F(Reading, FieldValuesFromTheRecordBuffer) {
    // 21 bytes for three empty elements, against 13 for the one-element block in the deferred
    // test; elements 1 and 3 both read as nil.
    uint32_t length = 0;
    uint8_t* empty = EmptyArrayStream(3, length);
    EXPECT_EQ(length, 21u);
    EXPECT_EQ(empty[4], 5);
    EXPECT_TRUE(zor40::bin2ArrayElement(empty, length, 1).isNil());
    EXPECT_TRUE(zor40::bin2ArrayElement(empty, length, 3).isNil());
    rt::MemFree(empty);
    // Fields 0 to 6 of records 1 to 5 are read from the remote buffer and compared as text with
    // the local table's values; field 7 is checked in the earlier tests.
    for (uint32_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(_Zor__SeekCache(a, n));
        for (uint32_t f = 0; f < 7; ++f) {
            rt::Usual local;
            rdd::dispatch<rdd::Slot::GoTo>(oracle, n);
            rdd::dispatch<rdd::Slot::GetValue>(oracle, f, &local);
            EXPECT_EQ(zor40::valueText(__ReadPtrValue(a, f)), zor40::valueText(local)) << n << ":" << f;
        }
    }
    // Byte offsets of fields 6 and 1 in the remote record buffer. Each case writes one byte there
    // directly, and the writes add up as the cases run.
    const uint32_t active = a->lpuiOffsets[6], code = a->lpuiOffsets[1];
    struct Case {
        uint32_t offset;
        char byte;
        uint32_t field;
        rt::Usual value;
    };
    // For field 6, 'Y' and 't' read as true, and 'N' and a blank read as false; a zero byte at the
    // start of field 1 makes it read as nil.
    for (Case c : {Case{active, 'Y', 6, rt::Usual(true)}, Case{active, 't', 6, rt::Usual(true)},
                   Case{active, 'N', 6, rt::Usual(false)}, Case{active, ' ', 6, rt::Usual(false)},
                   Case{code, '\0', 1, rt::Usual()}}) {
        a->lpRecord[c.offset] = uint8_t(c.byte);
        EXPECT_EQ(zor40::valueText(__ReadPtrValue(a, c.field)), zor40::valueText(c.value)) << c.byte;
    }
    // A field index past the record's fields yields nil.
    EXPECT_TRUE(__ReadPtrValue(a, 99).isNil());
}

}  // namespace
