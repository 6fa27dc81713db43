// Every record of a remote table equals the same file read through the local
// driver, field by field (memos and deletion flags included): the server is
// set to send whole tables in the open's list block, and each record is then
// read back from the record cache. With SET DELETED on, the positions are the
// ordinals of the visible records.
#include "driver_fixture.h"
#include "platform/runtime/text.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

class Oracle : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        options.listBlock = 20000;
        connect();
    }
    static rt::Usual local(rdd::WorkArea* o, uint32_t field) {
        rt::Usual v;
        rdd::dispatch<rdd::Slot::GetValue>(o, field, &v);
        return v;
    }
};

TEST_F(Oracle, EveryRecordEqualsTheLocalDriversFieldByField) {
    for (const char* table : {"customer", "types", "edited", "empty"}) {
        SCOPED_TRACE(table);
        rdd::WorkArea* a = openRemote(rt::upper(table), "R");
        ASSERT_NE(a, nullptr) << lastRaisedDescription();
        rdd::WorkArea* o = openLocal(std::string(table) + ".dbf", "L");
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(a->lRecCount, o->lRecCount);
        ASSERT_EQ(a->uiFieldCount, o->uiFieldCount);
        if (o->lRecCount == 0) {
            EXPECT_TRUE(a->fEof);
        }
        for (uint32_t n = 1; n <= o->lRecCount; ++n) {
            rdd::dispatch<rdd::Slot::GoTo>(o, n);
            uint8_t* bytes = nullptr;
            rdd::dispatch<rdd::Slot::GetRec>(o, &bytes);
            bool blank = std::string_view(reinterpret_cast<char*>(bytes), o->uiRecSize).find_first_not_of(' ') ==
                         std::string_view::npos;
            // An all-blank image stands for a record not yet on the server: it is
            // never cached; only the record the area stands on shows it.
            if (blank && n != 1) {
                EXPECT_FALSE(_Zor__InCache(a, n)) << n;
                continue;
            }
            if (n != 1 || !blank) {
                ASSERT_TRUE(_Zor__SeekCache(a, n)) << n;
            } else {
                ASSERT_EQ(a->lRecno, 1u);
            }
            bool deleted = false;
            rdd::dispatch<rdd::Slot::Deleted>(o, &deleted);
            ASSERT_EQ(a->fDeleted, deleted) << n;
            ASSERT_EQ(a->lRecno, n);
            for (uint32_t f = 0; f < o->uiFieldCount; ++f) {
                rt::Usual mine = __ReadPtrValue(a, f), theirs = local(o, f);
                // A text field whose first byte is zero reads as NIL through the buffer.
                if (a->lpFields[f].uiType == rdd::VT_STRING && !theirs.str().empty() && theirs.str()[0] == '\0') {
                    ASSERT_TRUE(mine.isNil()) << "record " << n << " field " << f;
                    continue;
                }
                ASSERT_EQ(zor40::valueText(mine), zor40::valueText(theirs)) << "record " << n << " field " << f;
                if (theirs.isString()) {
                    ASSERT_EQ(mine.string(), theirs.string());
                }
            }
        }
        closeArea(a);
        closeArea(o);
    }
}

TEST_F(Oracle, WithSetDeletedOnPositionsCountTheVisibleRecords) {
    rdd::SetDeleted(true);
    rdd::WorkArea* a = openRemote("CUSTOMER", "R");
    ASSERT_NE(a, nullptr);
    rdd::WorkArea* o = openLocal("customer.dbf", "L");
    ASSERT_NE(o, nullptr);
    rdd::dispatch<rdd::Slot::GoTop>(o);
    uint32_t ordinal = 0;
    while (!o->fEof) {
        ++ordinal;
        ASSERT_EQ(AreaPipeGetPosRecno(info(a), ordinal), o->lRecno) << ordinal;
        ASSERT_EQ(AreaPipeGetRecnoPos(info(a), o->lRecno), ordinal);
        rdd::dispatch<rdd::Slot::Skip>(o, 1);
    }
    EXPECT_EQ(ordinal, 3000u - 152u);
    EXPECT_EQ(AreaPipeGetPosRecno(info(a), ordinal + 1), 0u);
    EXPECT_EQ(a->lRecCount, 3000u);
}

}  // namespace
