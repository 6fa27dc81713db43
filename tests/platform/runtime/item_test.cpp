// The item API that driver code uses on runtime items.
#include "platform/runtime/item.h"

#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

// Items adds nothing to FreshSettings, so each test starts from the default settings; the Str()
// text checked below depends on SET DECIMALS having its default.
class Items : public FreshSettings {};

// The kind codes checked here are 1 for an integer, 3 for a float, 8 for a logical, 2 for a date,
// 7 for a string, 10 for a symbol, 18 for a pointer and 0 for nil.
TEST_F(Items, PutAndGetByKind) {
    Usual item;
    EXPECT_EQ(ItemPutNL(&item, -42), &item);
    EXPECT_EQ(ItemType(&item), 1u);
    EXPECT_EQ(ItemGetNL(&item), -42);
    EXPECT_EQ(ItemGetND(&item), -42.0);

    ItemPutND(&item, 2.5);
    EXPECT_EQ(ItemType(&item), 3u);
    EXPECT_EQ(ItemGetND(&item), 2.5);
    // 2.5 read as an integer gives 2, so the conversion drops the fraction and does not round up.
    EXPECT_EQ(ItemGetNL(&item), 2);
    EXPECT_EQ(Str(item).str(), "         2.50");  // SET DECIMALS
    ItemPutND(&item, 1e12);
    EXPECT_EQ(ItemGetNL(&item), INT32_MAX);  // clamped, never undefined

    ItemPutL(&item, true);
    EXPECT_EQ(ItemType(&item), 8u);
    EXPECT_TRUE(ItemGetL(&item));
    EXPECT_EQ(ItemGetNL(&item), 0);  // another kind reads as the empty value

    ItemPutDL(&item, 2460311);
    EXPECT_EQ(ItemType(&item), 2u);
    EXPECT_EQ(ItemGetDL(&item), 2460311);

    // The NUL in the middle shows that ItemPutCL keeps the length it is given and does not stop at
    // the first zero byte, so ItemLen reports 3.
    const char bytes[] = {'a', '\0', 'b'};
    ItemPutCL(&item, bytes, 3);
    EXPECT_EQ(ItemType(&item), 7u);
    EXPECT_EQ(ItemLen(&item), 3u);
    EXPECT_EQ(ItemGetC(&item), std::string_view(bytes, 3));
    // A null source with a length of 5 stores an empty text and reads nothing from the pointer.
    ItemPutCL(&item, nullptr, 5);
    EXPECT_EQ(ItemGetC(&item), "");
    ItemPutC(&item, "text");
    EXPECT_EQ(ItemGetC(&item), "text");

    // The symbol is put as "name" and read back equal to Symbol("NAME"), so the two spellings
    // match.
    ItemPutSym(&item, Symbol("name"));
    EXPECT_EQ(ItemType(&item), 10u);
    EXPECT_EQ(ItemGetSym(&item), Symbol("NAME"));
    int target = 0;
    ItemPutPtr(&item, &target);
    EXPECT_EQ(ItemType(&item), 18u);
    EXPECT_EQ(ItemGetPtr(&item), &target);
    ItemPutNil(&item);
    EXPECT_EQ(ItemType(&item), 0u);

    // A null item takes nothing and reads as empty.
    EXPECT_EQ(ItemPutNL(nullptr, 1), nullptr);
    EXPECT_EQ(ItemPutCL(nullptr, "x", 1), nullptr);
    EXPECT_EQ(ItemType(nullptr), 0u);
    EXPECT_EQ(ItemGetC(nullptr), "");
    EXPECT_EQ(ItemGetNL(nullptr), 0);
}

// ItemCopyUsual accepts strings, integers, floats, dates, logicals, arrays and nil. It refuses
// symbols, pointers, error objects and codeblocks: it answers null and leaves the item as it was.
TEST_F(Items, CopyUsualStoresEachKindItTakes) {
    Array shared{Usual(1), Usual(2)};
    struct Case {
        Usual value;
        bool taken;
        uint32_t type;
    } cases[] = {
        {Usual("abc"), true, 7},
        {Usual(7), true, 1},
        {Usual::flt(1.25, 12, 2), true, 3},
        {ymd(2024, 1, 31), true, 2},
        {Usual(true), true, 8},
        {Usual(shared), true, 5},
        {kNil, true, 0},
        {Usual(Symbol("S")), false, 0},
        {Usual::pointer(nullptr), false, 0},
        {Usual(makeError()), false, 0},
        {Usual(makeBlock([](Args) { return Usual(); })), false, 0},
    };
    // Every case starts from the string "before", so a refused copy shows up as an unchanged item.
    for (const Case& c : cases) {
        Usual item("before");
        Usual* r = ItemCopyUsual(&item, c.value);
        EXPECT_EQ(r != nullptr, c.taken) << int(c.value.kind());
        if (!c.taken) {
            EXPECT_EQ(item.str(), "before");  // left as it was
            continue;
        }
        EXPECT_EQ(ItemType(&item), c.type);
        EXPECT_TRUE(exactEquals(item, c.value));
    }
    Usual item;
    ItemCopyUsual(&item, Usual::flt(1.25, 12, 2));
    EXPECT_EQ(Str(item).str(), "        1.25");  // width and decimals kept
    ItemCopyUsual(&item, Usual(shared));
    EXPECT_EQ(item.identity(), Usual(shared).identity());  // the same array, not a copy
    Usual nil;
    EXPECT_EQ(ItemCopyUsual(&nil, kNil), &nil);
    // A null destination answers null, just as the ItemPut functions do.
    EXPECT_EQ(ItemCopyUsual(nullptr, Usual(1)), nullptr);
}

}  // namespace
