// The file-less base driver under a driver without local files (as the remote
// driver is): fields laid out by the driver, values in its own record buffer,
// errors, compile and evaluation, filters, transfers, orders that do not exist,
// and a Release that zero-fills the record.
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/super_tables.h"
#include "platform/runtime/context.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Two fields {NAME C(8), QTY N(4)} laid out from offset 2, one record in memory.
struct MemoryDriver {
    // Holds the parent driver's method table, captured per area in init. It is static because
    // every method here is a plain function with no object, and each override forwards to it for
    // the inherited behaviour.
    static inline SuperTables parents;
    // Copy of the last condition the runtime passed to the OrderCondition slot, kept so a test can
    // inspect exactly what reached the driver.
    static inline DbOrderCondInfo lastCondition;
    // Lays out the two fields itself before the parent's Open: NAME at offset 2, QTY at 2 + 8 =
    // 10, so uiRecSize ends at 14. It then allocates and blanks its own one-record buffer and
    // stands on record 1.
    static int open(WorkArea* a, DbOpenInfo* info) {
        // The length picks the type below: 8 makes a character field, any other length a numeric
        // one.
        const std::pair<const char*, uint32_t> fields[] = {{"NAME", 8}, {"QTY", 4}};
        // Starting the size at 2 leaves two bytes before the first field, so a test can tell
        // whether the base driver kept this layout or recomputed its own.
        a->uiRecSize = 2;
        for (const auto& [name, len] : fields) {
            FieldDesc f{};
            f.symName = rt::Symbol(name);
            f.cType[0] = len == 8 ? 'C' : 'N';
            f.uiLen = len;
            f.uiType = valueTypeOf(f.cType[0], len, 0);
            // Both arrays are allocated once, on the first pass, with room for exactly the two
            // fields listed; uiFieldExtent records that capacity.
            if (!a->lpuiOffsets) {
                a->lpuiOffsets = static_cast<uint32_t*>(rt::MemAlloc(2 * sizeof(uint32_t)));
                a->lpFields = static_cast<FieldDesc*>(rt::MemAlloc(2 * sizeof(FieldDesc)));
                a->uiFieldExtent = 2;
            }
            // The offset is stored at index uiFieldCount before AddField runs. The test reads
            // offset 10 at index 1, which shows AddField advances the count between the two
            // passes.
            a->lpuiOffsets[a->uiFieldCount] = a->uiRecSize;
            a->uiRecSize += len;
            if (parents.call<Slot::AddField>(a, &f) != SUCCESS) return FAILURE;
        }
        // The parent opens only after both fields exist. The record buffer is allocated only once
        // that succeeds, so a failed open allocates no buffer here.
        if (parents.call<Slot::Open>(a, info) != SUCCESS) return FAILURE;
        a->lpRecord = static_cast<uint8_t*>(rt::MemAlloc(a->uiRecSize));
        // Blanks fill the record, which is why NAME reads back as "abc" padded to eight characters
        // after only three were put.
        std::memset(a->lpRecord, ' ', a->uiRecSize);
        a->lRecCount = 1;
        a->lRecno = 1;
        a->fEof = a->fBof = false;
        return SUCCESS;
    }
    // Only record 1 exists. Any other number sets EOF and parks on record 2, one past the count:
    // goTo(5) gives fEof true and lRecno 2.
    static int goTo(WorkArea* a, uint32_t recno) {
        a->fEof = recno != 1;
        a->lRecno = a->fEof ? 2 : 1;
        return SUCCESS;
    }
    // The parent releases first, while the area's fields and buffers are still in place. Then a
    // fixed span starting at the work area is zero-filled, and the parent's result is returned
    // unchanged.
    static int release(WorkArea* a) {
        int r = parents.call<Slot::Release>(a);
        std::memset(static_cast<void*>(a), 0, 968);
        return r;
    }
    // Only records the condition and reports success, so OrdCondSet can succeed with no index
    // layer behind it.
    static int orderCondition(WorkArea*, DbOrderCondInfo* c) {
        lastCondition = *c;
        return SUCCESS;
    }
    // Captures the inherited table for this area, then builds a table with just the five
    // overridden slots. RddInherit merges it into the given table, so every other slot keeps the
    // base driver's behaviour.
    static int init(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
        parents.capture(area, *table);
        MethodTable own{};
        own.set<Slot::Open>(open);
        own.set<Slot::GoTo>(goTo);
        own.set<Slot::Release>(release);
        own.set<Slot::OrderCondition>(orderCondition);
        // This name is what DBI_RDD_NAME returns and what errors report as their SUBSYSTEM.
        own.set<Slot::SysName>([](WorkArea*, std::string* out) {
            *out = "MEMRDD";
            return SUCCESS;
        });
        return RddInherit(table, table, &own, kSlotCount);
    }
};

// Each test starts with MEMRDD registered and open under alias MEM, selected, on its one blank
// record.
class BaseDriver : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        registerDriver("MEMRDD", MemoryDriver::init);
        // The path names no file on disk; this driver's open never touches the file system.
        ASSERT_TRUE(DbUseArea(true, "MEMRDD", "remote\\CUSTOMERS", "MEM"));
    }
};

TEST_F(BaseDriver, FieldsAndValuesOfADriverWithoutFiles) {
    EXPECT_EQ(areaState(Select())->drivers, (std::vector<std::string>{"MEMRDD"}));
    EXPECT_EQ(Alias(), "MEM");
    EXPECT_EQ(FCount(), 2u);
    WorkArea* a = areaRecord(Select());
    EXPECT_EQ(a->lpuiOffsets[0], 2u) << "the driver's layout stands";
    EXPECT_EQ(a->lpuiOffsets[1], 10u);
    EXPECT_EQ(a->uiRecSize, 14u);
    // The base driver stamps each field with the number of the area that owns it.
    EXPECT_EQ(a->lpFields[1].uiArea, a->uiArea);
    FieldPut(1, rt::Usual("abc"));
    FieldPut(2, rt::Usual(12));
    EXPECT_EQ(FieldGet(1).string(), "abc     ");
    EXPECT_EQ(FieldGet(2).asInt(), 12);
    EXPECT_EQ(DbInfo(DBI_RDD_NAME).string(), "MEMRDD");
    EXPECT_FALSE(DbInfo(DBI_ISDBF).asLogic());
    EXPECT_TRUE(DbInfo(DBI_CANPUTREC).asLogic());
    rddtest::ErrorCapture capture;
    // Append is not overridden, so it reaches the base driver. That raises EG_UNSUPPORTED through
    // the error system and the call returns false.
    EXPECT_FALSE(DbAppend());
    EXPECT_EQ(capture.lastGenCode(), rt::EG_UNSUPPORTED);
    EXPECT_EQ(capture.errors().back().description, "Operation not supported");
}

TEST_F(BaseDriver, ErrorsGoToTheErrorBlockWithTheDriversName) {
    rt::Usual seen;
    // The block records its single argument and returns 7. The previous block is saved and put
    // back after the dispatch, so later code sees the original handler.
    rt::Usual saved = rt::ErrorBlock(rt::Usual(rt::makeBlock(
        [&](rt::Args a) {
            seen = rt::arg(a, 0);
            return rt::Usual(7);
        },
        1)));
    WorkArea* a = areaRecord(Select());
    DbErrorInfo info;
    info.dwGenCode = rt::EG_CORRUPTION;
    info.dwSubCode = 102;
    info.pszDescription = "Encryption key error";
    info.pszOperation = "ENCKEYERROR";
    info.pszFileName = "X.DBF";
    // Dispatching the Error slot directly shows that the base driver builds the error object and
    // returns the block's numeric answer.
    EXPECT_EQ(dispatch<Slot::Error>(a, &info, 0), 7) << "the block's number is the answer";
    rt::ErrorBlock(saved);
    ASSERT_TRUE(seen.isObject());
    EXPECT_EQ(rt::errGet(seen.objectRef(), "SUBSYSTEM").string(), "MEMRDD");
    EXPECT_EQ(rt::errGet(seen.objectRef(), "SUBCODE").toInt64(), 102);
    EXPECT_EQ(rt::errGet(seen.objectRef(), "DESCRIPTION").string(), "Encryption key error");
    EXPECT_EQ(rt::errGet(seen.objectRef(), "OPERATION").string(), "ENCKEYERROR");
    EXPECT_EQ(rt::errGet(seen.objectRef(), "FILENAME").string(), "X.DBF");
    EXPECT_TRUE(rt::threadContext().lastDbError.isObject());
}

TEST_F(BaseDriver, CompileAndEvaluateInTheArea) {
    FieldPut(2, rt::Usual(5));
    WorkArea* a = areaRecord(Select());
    // Compile leaves the compiled block in the area's result item, which resultItem reads back.
    ASSERT_EQ(dispatch<Slot::Compile>(a, std::string_view("QTY * 2")), SUCCESS);
    rt::Usual block = resultItem(a);
    ASSERT_TRUE(block.isBlock());
    // With area 500 selected, the block still reads this area's QTY (5 * 2 = 10). Afterwards the
    // selection is back at 500.
    DbSetSelect(500);
    ASSERT_EQ(dispatch<Slot::EvalBlock>(a, block), SUCCESS);
    EXPECT_EQ(resultItem(a).asInt(), 10) << "evaluated with its own area selected";
    EXPECT_EQ(Select(), 500u);
    DbSetSelect(a->uiArea);
    // Against the filter "QTY > 3", QTY 5 passes and GoTop finds the record. Once QTY is 1 the
    // only record fails, and GoTop ends at EOF.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("QTY > 3")));
    rt::Usual text;
    ASSERT_EQ(dispatch<Slot::FilterText>(a, &text), SUCCESS);
    EXPECT_EQ(text.string(), "QTY > 3");
    ASSERT_TRUE(DbGoTop());
    EXPECT_FALSE(Eof());
    FieldPut(2, rt::Usual(1));
    ASSERT_TRUE(DbGoTop());
    EXPECT_TRUE(Eof());
}

TEST_F(BaseDriver, TransferIntoADbfTable) {
    FieldPut(1, rt::Usual("moved"));
    FieldPut(2, rt::Usual(9));
    uint32_t mem = Select();
    rddtest::createAndOpen(dir / "dest.dbf", rddtest::structure({{"QTY", "N", 4, 0}, {"NAME", "C", 8, 0}}), "DEST");
    uint32_t dest = Select();
    // Each item pairs a source field with a destination field. NAME (1) goes to 2 and QTY (2) goes
    // to 1, because DEST declares QTY first.
    DbTransItem items[] = {{1, 2}, {2, 1}};
    DbTransInfo info;
    info.lpaSource = areaRecord(mem);
    info.lpaDest = areaRecord(dest);
    info.uiItemCount = 2;
    info.lpTransItems = items;
    ASSERT_EQ(dispatch<Slot::Trans>(areaRecord(mem), &info), SUCCESS);
    // The selected area is DEST here, since createAndOpen left it selected. It now holds the one
    // transferred record.
    EXPECT_EQ(RecCount(), 1u);
    ASSERT_TRUE(DbGoTop());
    EXPECT_EQ(FieldGet(1).asInt(), 9);
    EXPECT_EQ(FieldGet(2).string(), "moved   ");
}

TEST_F(BaseDriver, NoOrdersWithoutAnIndexLayer) {
    rddtest::ErrorCapture capture;
    // A named order raises EG_NOORDER. Order 0, the natural order, is accepted silently, so the
    // error count stays at 1.
    EXPECT_EQ(OrdSetFocus(rt::Usual("ANY")).string(), "");
    EXPECT_EQ(capture.lastGenCode(), rt::EG_NOORDER);
    EXPECT_EQ(OrdSetFocus(rt::Usual(0)).string(), "");
    EXPECT_EQ(capture.errors().size(), 1u) << "order 0 is the natural order";
    EXPECT_EQ(IndexOrd(), 0u);
    EXPECT_EQ(OrdNumber(), 0u);
    EXPECT_EQ(OrdName(), "");
    // With no orders, the key count and key number follow the natural order: one record, standing
    // on record 1.
    EXPECT_EQ(OrdKeyCount().toInt64(), 1);
    EXPECT_EQ(OrdKeyNo().toInt64(), 1);
    EXPECT_FALSE(DbSeek(rt::Usual("X")));
    EXPECT_EQ(capture.lastGenCode(), rt::EG_NOORDER);
    EXPECT_FALSE(OrdCreate(rt::Usual("BAG"), rt::Usual("TAG"), rt::Usual("NAME")));
    EXPECT_EQ(capture.lastGenCode(), rt::EG_UNSUPPORTED);
    // The condition reaches the driver in its declared order.
    DbOrderCondInfo c;
    c.abFor = "QTY > 0";
    c.lStep = 1;
    c.lStartRecno = 2;
    c.lNextCount = 3;
    c.lRecno = 4;
    c.fRest = true;
    c.fDescending = true;
    c.fAll = true;
    c.fAdditive = true;
    ASSERT_TRUE(OrdCondSet(c));
    const DbOrderCondInfo& got = MemoryDriver::lastCondition;
    // fActive and the compiled FOR block are filled in by the runtime on the way down; the test
    // sets neither.
    EXPECT_TRUE(got.fActive);
    EXPECT_EQ(got.abFor, "QTY > 0");
    EXPECT_TRUE(got.itmCobFor.isBlock()) << "the FOR text is compiled";
    // Weighting the four numbers as digits checks that each landed in its own member: 1 + 2·10 +
    // 3·100 + 4·1000 = 4321.
    EXPECT_EQ(got.lStep + got.lStartRecno * 10 + got.lNextCount * 100 + got.lRecno * 1000, 4321);
    EXPECT_TRUE(got.fRest && got.fDescending && got.fAll && got.fAdditive);
    EXPECT_FALSE(got.fUnused);
}

TEST_F(BaseDriver, ReleaseMayZeroFillTheRecord) {
    uint32_t n = Select();
    ASSERT_TRUE(DbCloseArea());
    EXPECT_FALSE(Used());
    // Release zero-filled the area record, including its number, yet the runtime sets uiArea back
    // to n afterwards.
    EXPECT_EQ(areaRecord(n)->uiArea, n) << "the runtime gives the record its number back";
    // A second open of the same driver shows that the zero-filled release leaves nothing that
    // blocks reuse.
    ASSERT_TRUE(DbUseArea(false, "MEMRDD", "again", "AGAIN"));
    EXPECT_EQ(FCount(), 2u);
}

}  // namespace
