// The array functions.
#include <random>

#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

class ArrayFunctions : public FreshSettings {};

// Builds an Array of integer Usuals in the given order.
Array ints(std::initializer_list<int> v) {
    Array a;
    for (int i : v) a.push_back(Usual(i));
    return a;
}

// The elements as text: numbers, strings, "nil", nested arrays in braces.
std::string shape(const Usual& v) {
    if (v.isNil()) return "nil";
    if (v.isString()) return v.string();
    if (v.isArray()) {
        std::string s = "{";
        // Nested arrays print recursively, so an array that contains itself would never finish
        // printing.
        for (size_t i = 0; i < v.array().size(); ++i) s += (i ? "," : "") + shape(v.array()[i]);
        return s + "}";
    }
    // Numbers go through NTrim, which drops the padding Str would add, so 1.5 prints as "1.5".
    return NTrim(v).string();
}

Usual block2(std::function<Usual(const Usual&, const Usual&)> f) {
    // Wraps a two-argument C++ callable as a runtime block of arity 2; arg(a, 0) and arg(a, 1)
    // fetch its arguments.
    return Usual(makeBlock([f](Args a) { return f(arg(a, 0), arg(a, 1)); }, 2));
}

TEST_F(ArrayFunctions, InsertAndDeleteShift) {
    struct Case {
        bool insert;
        int pos;
        const char* after;
    };
    // ADel shifts the later elements left and puts nil in the last slot. AIns shifts them right,
    // drops the last one and puts nil at the position. For example, ADel at 2 on {1,2,3,4} gives
    // {1,3,4,nil}. Positions 0 and 5 lie outside 1..4 and leave the array as it was.
    const Case cases[] = {
        {false, 1, "{2,3,4,nil}"}, {false, 2, "{1,3,4,nil}"}, {false, 4, "{1,2,3,nil}"},
        {false, 0, "{1,2,3,4}"},   {false, 5, "{1,2,3,4}"},   {true, 1, "{nil,1,2,3}"},
        {true, 2, "{1,nil,2,3}"},  {true, 4, "{1,2,3,nil}"},  {true, 0, "{1,2,3,4}"},
        {true, 5, "{1,2,3,4}"},
    };
    for (const Case& c : cases) {
        Usual a(ints({1, 2, 3, 4}));
        Usual r = c.insert ? AIns(a, Usual(c.pos)) : ADel(a, Usual(c.pos));
        // Both functions hand back the same array they were given, so the edit is seen through a.
        EXPECT_EQ(r.identity(), a.identity());
        EXPECT_EQ(shape(a), c.after) << (c.insert ? "AIns " : "ADel ") << c.pos;
    }
}

TEST_F(ArrayFunctions, SizeTailAddFillCopy) {
    Usual a(ints({1, 2, 3}));
    EXPECT_EQ(AAdd(a, Usual(4)).asInt(), 4);
    EXPECT_EQ(ATail(a).asInt(), 4);
    // Growing pads with nil; shrinking drops the tail.
    ASize(a, Usual(6));
    EXPECT_EQ(shape(a), "{1,2,3,4,nil,nil}");
    ASize(a, Usual(2));
    EXPECT_EQ(shape(a), "{1,2}");
    EXPECT_TRUE(ATail(Usual(Array{})).isNil());
    ASize(a, Usual(5));
    // Here the arguments are value, start and count, so only positions 2 and 3 get 7. With no
    // count, the next call fills from position 4 to the end.
    AFill(a, Usual(7), Usual(2), Usual(2));
    EXPECT_EQ(shape(a), "{1,7,7,nil,nil}");
    AFill(a, Usual(0), Usual(4));
    EXPECT_EQ(shape(a), "{1,7,7,0,0}");

    struct Case {
        Usual start, count, dstStart;
        const char* after;
    };
    // The arguments are source, target, source start, count and target start. Start 2 with no
    // count copies 2 and 3 into target positions 1 and 2. Start 1 with count 9 into position 2
    // copies only as far as the target's third slot. Start 9 lies past the source and copies
    // nothing.
    const Case cases[] = {
        {kNil, kNil, kNil, "{1,2,3}"},
        {Usual(2), kNil, kNil, "{2,3,0}"},
        {Usual(2), Usual(1), Usual(3), "{0,0,2}"},
        {Usual(1), Usual(9), Usual(2), "{0,1,2}"},  // stops at the target's end
        {Usual(9), kNil, kNil, "{0,0,0}"},
    };
    for (const Case& c : cases) {
        Usual dst(ints({0, 0, 0}));
        ACopy(Usual(ints({1, 2, 3})), dst, c.start, c.count, c.dstStart);
        EXPECT_EQ(shape(dst), c.after);
    }
    EXPECT_EQ(shape(ArrayCreate(Usual(2))), "{nil,nil}");
    // A negative size gives an empty array.
    EXPECT_EQ(shape(ArrayCreate(Usual(-2))), "{}");
    std::vector<Usual> dims = {Usual(2), Usual(3)};
    // Dimensions 2 and 3 give two rows of three nils.
    EXPECT_EQ(shape(ArrayNew(dims)), "{{nil,nil,nil},{nil,nil,nil}}");
}

TEST_F(ArrayFunctions, CloneIsDeep) {
    ObjectRef obj = makeError();
    Array inner = ints({1, 2});
    Array outer{Usual(inner), Usual(obj), Usual(Array{Usual(inner)})};
    // outer now holds itself as its fourth element.
    outer.push_back(Usual(outer));  // a cycle
    Usual copy = AClone(Usual(outer));
    Array c = copy.array();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FALSE(c.sameAs(outer));
    EXPECT_FALSE(c[0].array().sameAs(inner));  // nested arrays are copied ...
    c[0].array()[0] = Usual(99);
    EXPECT_EQ(inner[0].asInt(), 1);
    EXPECT_EQ(c[1].identity(), Usual(obj).identity());                    // ... objects shared
    // inner appeared twice in outer, once directly and once inside the third element, and the
    // clone maps both to a single copy.
    EXPECT_TRUE(c[2].array()[0].array().sameAs(c[0].array()));  // shared stays shared
    EXPECT_TRUE(c[3].array().sameAs(c));                         // the cycle points at the copy
    outer[3] = Usual();  // break the cycles so that both are freed
    c[3] = Usual();
    // A non-array argument gives nil.
    EXPECT_TRUE(AClone(Usual(5)).isNil());
}

TEST_F(ArrayFunctions, ScanByValueAndBlock) {
    // Usual::flt takes the value, a width and the decimals; 2 and the float 2.0 differ only in
    // kind.
    Usual a(Array{Usual("ABC"), Usual(2), Usual::flt(2.0, 0, 1), Usual("AB"), Usual()});
    struct Case {
        Usual target, start, count;
        int found;
    };
    // With EXACT off, "ABC" matches "AB" because only the target's length is compared, so the
    // first hit is 1; starting at 2 reaches the real "AB" at 4. 2 and 2.0 compare equal whatever
    // their decimals, and count 1 from 3 examines only position 3. A nil target finds the nil at
    // 5. Target 2 from start 4 finds nothing and gives 0.
    const Case cases[] = {
        {Usual("AB"), kNil, kNil, 1},  // EXACT off: "ABC" = "AB"
        {Usual("AB"), Usual(2), kNil, 4},
        {Usual(2), kNil, kNil, 2},
        {Usual::flt(2.0, 0, 2), Usual(3), kNil, 3},
        {Usual(2), Usual(3), Usual(1), 3},
        {kNil, kNil, kNil, 5},
        {Usual("X"), kNil, kNil, 0},
        {Usual(2), Usual(4), kNil, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AScan(a, c.target, c.start, c.count).asInt(), c.found);
    // With EXACT on, "ABC" no longer matches "AB", so the scan reaches position 4.
    Set(SET_EXACT, Usual(true));
    EXPECT_EQ(AScan(a, Usual("AB")).asInt(), 4);
    std::vector<int> seen;
    // A block target is called with each element and its 1-based position. The scan stops at the
    // first true answer, which is why seen ends at 5.
    Usual byBlock = AScan(a, block2([&](const Usual& x, const Usual& i) {
                              seen.push_back(i.asInt());
                              return Usual(x.isNil());
                          }));
    EXPECT_EQ(byBlock.asInt(), 5);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ArrayFunctions, EvalVisitsWithPositions) {
    Usual a(ints({10, 20, 30, 40}));
    std::string visits;
    AEval(a, block2([&](const Usual& x, const Usual& i) {
              visits += NTrim(i).string() + "=" + NTrim(x).string() + " ";
              return Usual();
          }),
          Usual(2), Usual(2));
    // Start 2 and count 2 visit only positions 2 and 3.
    EXPECT_EQ(visits, "2=20 3=30 ");
}

TEST_F(ArrayFunctions, SortWithoutBlock) {
    struct Case {
        Usual a;
        Usual start, count;
        const char* after;
    };
    // Start 2 with count 3 sorts only positions 2..4 of {5,4,3,2,1}. Strings order by byte, so "B"
    // comes before "a", "a" before "ab", and the byte 0xE0 comes after the ASCII letters. Mixed
    // kinds go nil first, then numbers, then strings.
    const Case cases[] = {
        {Usual(ints({3, 1, 2})), kNil, kNil, "{1,2,3}"},
        {Usual(ints({5, 4, 3, 2, 1})), Usual(2), Usual(3), "{5,2,3,4,1}"},
        {Usual(Array{Usual(3), Usual::flt(1.5, 0, 1), Usual(-2)}), kNil, kNil, "{-2,1.5,3}"},
        {Usual(Array{Usual("b"), Usual("a"), Usual("ab"), Usual("B"), Usual("\xe0")}), kNil, kNil,
         "{B,a,ab,b,\xe0}"},
        {Usual(Array{Usual("b"), Usual(2), Usual(), Usual("a"), Usual(1)}), kNil, kNil, "{nil,1,2,a,b}"},
        {Usual(Array{}), kNil, kNil, "{}"},
    };
    for (const Case& c : cases) {
        ASort(c.a, c.start, c.count);
        EXPECT_EQ(shape(c.a), c.after);
    }
    // Mixed dates and logicals: the test expects false, then true, then the dates in ascending
    // order.
    Usual dates(Array{ymd(2024, 1, 2), ymd(2023, 5, 1), Usual(true), Usual(false)});
    ASort(dates);
    Array d = dates.array();
    EXPECT_FALSE(d[0].asLogic());
    EXPECT_TRUE(d[1].asLogic());
    EXPECT_EQ(d[2].asDate(), ymd(2023, 5, 1).asDate());
}

TEST_F(ArrayFunctions, SortOfManyAgreesWithAPlainStableSort) {
    std::mt19937 rng(11);
    // Strings sharing long prefixes and differing in length, numbers with equal
    // values but other decimals, and integers: each compared with a reference.
    Array strings, numbers, integers;
    // The reference is std::stable_sort, so equal keys must keep their input order. Comparing
    // decimals as well as values catches equal numbers that were swapped.
    for (int i = 0; i < 3000; ++i) {
        std::string s = "CUSTOMER" + std::to_string(rng() % 50);
        // Appends 0 to 2 NUL bytes, so some strings differ only by trailing NULs.
        if (rng() % 3 == 0) s += std::string(rng() % 3, '\0');
        strings.push_back(Usual(s));
        numbers.push_back(Usual::flt(double(rng() % 20) / 2, 0, int(rng() % 3)));
        // Half the integers are divided by 65536, so both full-range and small values occur.
        integers.push_back(Usual(int32_t(rng()) / (rng() % 2 ? 1 : 65536)));
    }
    auto reference = [](const Array& a, auto less) {
        std::vector<Usual> v(a.begin(), a.end());
        std::stable_sort(v.begin(), v.end(), less);
        return v;
    };
    auto expectSame = [](const Array& sorted, const std::vector<Usual>& want) {
        ASSERT_EQ(sorted.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_TRUE(exactEquals(sorted[i], want[i])) << i;
            ASSERT_EQ(sorted[i].decimals(), want[i].decimals()) << i;  // equal values keep their order
        }
    };
    auto wantStrings = reference(strings, [](const Usual& x, const Usual& y) { return x.str() < y.str(); });
    auto wantNumbers =
        reference(numbers, [](const Usual& x, const Usual& y) { return x.asDouble() < y.asDouble(); });
    auto wantIntegers = reference(integers, [](const Usual& x, const Usual& y) { return x.asInt() < y.asInt(); });
    // Usual(strings) wraps the same Array, so the sorted order is read back through strings.
    ASort(Usual(strings));
    ASort(Usual(numbers));
    ASort(Usual(integers));
    expectSame(strings, wantStrings);
    expectSame(numbers, wantNumbers);
    expectSame(integers, wantIntegers);

    // A part of the array: the rest stays where it was.
    Usual part(ints({9, 8, 7, 6, 5, 4}));
    Array p = part.array();
    p[2].setFormat(4, 0);  // a formatted integer takes the general path
    // Positions 2..5 hold {8,7,6,5} and become {5,6,7,8}; the 9 and the 4 outside that range stay
    // where they were.
    ASort(part, Usual(2), Usual(4));
    EXPECT_EQ(shape(part), "{9,5,6,7,8,4}");
}

TEST_F(ArrayFunctions, SortWithBlockIsStable) {
    // Rows {key, original position}; the block compares keys only.
    Array rows;
    const int keys[] = {3, 1, 2, 1, 3, 2, 1};
    for (int i = 0; i < 7; ++i) rows.push_back(Usual(Array{Usual(keys[i]), Usual(i)}));
    ASort(Usual(rows), kNil, kNil, block2([](const Usual& x, const Usual& y) {
              return opLess(x.array()[0], y.array()[0]);
          }));
    // The three rows with key 1 came from positions 1, 3 and 6 and keep that order, so the block
    // sort is stable.
    EXPECT_EQ(shape(Usual(rows)), "{{1,1},{1,3},{1,6},{2,2},{2,5},{3,0},{3,4}}");
    Usual desc(ints({1, 3, 2}));
    // A block answering x > y gives descending order.
    ASort(desc, kNil, kNil, block2([](const Usual& x, const Usual& y) { return opGreater(x, y); }));
    EXPECT_EQ(shape(desc), "{3,2,1}");
}

TEST_F(ArrayFunctions, SortSurvivesContradictoryAndBreakingBlocks) {
    std::mt19937 rng(7);
    Array a;
    for (int i = 0; i < 2000; ++i) a.push_back(Usual(int32_t(rng() % 100)));
    std::vector<int> before;
    for (const Usual& u : a) before.push_back(u.asInt());
    // The block answers at random, so the comparisons contradict each other. The test requires
    // only that the sort ends with the same multiset of elements.
    ASort(Usual(a), kNil, kNil, block2([&](const Usual&, const Usual&) { return Usual(rng() % 2 == 0); }));
    std::vector<int> after;
    for (const Usual& u : a) after.push_back(u.asInt());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);  // same elements, some order

    Usual b(ints({3, 2, 1}));
    int calls = 0;
    // Break on the second comparison leaves ASort and the Sequence, which returns false; the array
    // must show no partial result.
    bool completed = Sequence([&] {
        ASort(b, kNil, kNil, block2([&](const Usual& x, const Usual& y) -> Usual {
                  if (++calls == 2) Break(Usual("stop"));
                  return opLess(x, y);
              }));
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(shape(b), "{3,2,1}");  // untouched

    // A block that empties the array while it sorts.
    Usual c(ints({3, 2, 1}));
    // The block shrinks c to one element on every call; ASort must still finish, and the test
    // expects {1}.
    ASort(c, kNil, kNil, block2([&](const Usual& x, const Usual& y) {
              ASize(c, Usual(1));
              return opLess(x, y);
          }));
    EXPECT_EQ(shape(c), "{1}");
}

TEST_F(ArrayFunctions, WrongArgumentsRaise) {
    // With catchErrors("sub") in effect, each failing call below returns "sub" instead of
    // breaking.
    catchErrors(Usual("sub"));
    struct Case {
        Usual result;
        int gencode;
    };
    // Each call runs while the table is being built, in the order shown.
    const Case cases[] = {
        {AAdd(Usual(5), Usual(1)), EG_ARG},
        {AAdd(Usual::nullArray(), Usual(1)), EG_ARG},
        {ASize(Usual(Array{}), Usual("x")), EG_ARG},
        {ASort(Usual(Array{}), kNil, kNil, Usual(3)), EG_ARG},
        {AEval(Usual(Array{}), kNil), EG_ARG},
        {ArrayCreate(Usual::flt(1e12, 0, 0)), EG_BOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result.str(), "sub");
    // 100000 by 100000 is ten billion elements; ArrayNew answers "sub" and the last error code is
    // EG_BOUND.
    std::vector<Usual> huge = {Usual(100000), Usual(100000)};
    EXPECT_EQ(ArrayNew(huge).str(), "sub");
    EXPECT_EQ(lastGencode(), EG_BOUND);
    // Reading a null array is fine.
    EXPECT_EQ(AScan(Usual::nullArray(), Usual(1)).asInt(), 0);
}

}  // namespace
