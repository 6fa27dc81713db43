// Random and mutated texts: every one compiles and evaluates to a value or a clean
// error, never a crash, a hang or a runaway allocation. Deterministic seeds, so a
// failure repeats; a few thousand inputs of each kind.
#include <random>

#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

// Texts that must all run cleanly, covering blocks, aliases, macros, references, methods and
// assignment. MutatedSeeds starts from them; CTEXT and X are defined so they can run.
const char* const kSeeds[] = {
    "UPPER(NAME) + STR(ID, 10)",
    "DTOS(BORN) + CITY",
    "MV1 > 10 .AND. NAME $ \"XYZ\"",
    "{|a, b| a * b + LEN({a, b})}",
    "EVAL({|x| {|y| x + y}}, 1)",
    "IIF(ID > 5, 'big', IF(ID < 0, 'neg', 'small'))",
    "x := 1, x += 2, x++, --x, x ** 2",
    "{1, 'two', {3, .T.}, NIL, #SYM, 2024.02.29}[3, 1]",
    "CUSTOMER->NAME + ORDERS->(STR(AMOUNT, 8, 2))",
    "(2)->ID + 1->ID + FIELD->ID + M->MV1",
    "&('MV1 + 1') + &cText",
    "P:X := P:Sum(1) + P:DoubleX",
    "SETREF(@x, 'v'), x",
    "'abc' = 'ab' .OR. 'a' == 'a' .AND. !(1 <> 1)",
    "SUBSTR('hello', 2, 3) $ 'xellx'",
    "a := {1, {2, 3}}, a[2][1] := a[2, 2] * 10",
    "{|| I:=1-1 }",
    "{ || (I:=I+1) <= 10 }",
};

// Tokens are joined with nothing between them unless " " is drawn, so neighbouring words can merge
// into new names or operators.
const char* const kWords[] = {
    "NAME", "ID", "BORN", "CITY", "MV1", "P", "x", "a", "cText", "CUSTOMER", "ORDERS", "M", "FIELD",
    "UPPER", "STR", "LEN", "EVAL", "SUBSTR", "DTOS", "SETREF", "IIF", "IF", "NIL", "QQZ",
    "1", "0", "2.5", ".5", "0x10", "2024.01.01", "'s'", "\"t\"", "[u]", "#S", ".T.", ".F.",
    "+", "-", "*", "/", "%", "**", "^", "=", "==", "!=", "<>", "#", "<", "<=", ">", ">=", "$",
    ".AND.", ".OR.", ".NOT.", "!", ":=", "+=", "-=", "*=", "/=", "^=", "++", "--",
    "(", ")", "[", "]", "{", "}", "{|", "|", "||", ",", ":", "->", "@", "&", " ",
};

// The pool includes a tab, a backslash and two bytes above 0x7F. Callers skip the terminating NUL
// by using sizeof kBytes - 1.
const char kBytes[] = "abcxyzNAMEID019.,;:+-*/%^=!<>#$&@|()[]{}'\"  \t._\\~`?\x80\xff";

class MacroFuzz : public MacroFixture {
protected:
    // Compiles and evaluates the text; answers whether it gave a value.
    bool exercise(const std::string& text) {
        // A private frame local to this call holds CTEXT, which the seeds expand through &cText.
        PrivateFrame frame;
        PrivateCreate(Symbol("CTEXT"), Usual("ID * 2"));
        // The error block is saved and put back after each text, so whatever evaluation leaves
        // installed does not carry into the next input.
        Usual savedBlock = ErrorBlock();
        Usual result;
        bool ok = Sequence([&] {
            Usual block = MacroCompile(text);
            result = Eval(block);
            // The block is evaluated a second time with two arguments, so blocks with parameters
            // also run with values bound; only the first result is kept.
            Eval(block, {Usual(1), Usual("a")});
        }, &result);
        ErrorBlock(savedBlock);
        if (!ok) {
            // what breaks out is an error object with a generic code
            EXPECT_TRUE(result.isObject()) << text;
            EXPECT_GT(errGet(result.objectRef(), "GENCODE").asInt(), 0) << text;
        }
        // A text may leave another area selected, so area 1 is selected again before the next
        // input.
        areas.selectArea(1);
        return ok;
    }

    // The fixed seed makes every run draw the same inputs, and each test starts the sequence anew
    // with its own fixture.
    std::mt19937 rng{20240131};
    // Answers a uniform index from 0 to n-1; n must be at least 1. pick(48) gives 0 to 47
    // characters, so empty texts occur.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
};

TEST_F(MacroFuzz, SeedsAreValid) {
    for (const char* s : kSeeds) {
        PrivateFrame frame;
        PrivateCreate(Symbol("CTEXT"), Usual("ID * 2"));
        PrivateCreate(Symbol("X"), Usual(1));
        Outcome o = run(s);
        EXPECT_TRUE(o.ok) << s << ": " << o.field("DESCRIPTION");
    }
}

TEST_F(MacroFuzz, RandomBytes) {
    int values = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        size_t len = pick(48);
        for (size_t k = 0; k < len; ++k) text += kBytes[pick(sizeof kBytes - 1)];
        values += exercise(text);
    }
    EXPECT_GT(values, 0);
}

TEST_F(MacroFuzz, RandomTokenSequences) {
    int values = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // 1 + pick(24) gives between 1 and 24 tokens.
        size_t len = 1 + pick(24);
        for (size_t k = 0; k < len; ++k) text += kWords[pick(std::size(kWords))];
        values += exercise(text);
    }
    EXPECT_GT(values, 0);
}

TEST_F(MacroFuzz, MutatedSeeds) {
    int values = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = kSeeds[pick(std::size(kSeeds))];
        int edits = 1 + int(pick(4));
        for (int e = 0; e < edits; ++e) {
            // Positions run up to text.size(), so an insert can also append at the end.
            size_t at = text.empty() ? 0 : pick(text.size() + 1);
            switch (pick(5)) {
                // Deletes 1 to 3 characters; erase stops at the end of the text.
                case 0: if (at < text.size()) text.erase(at, 1 + pick(3)); break;
                case 1: text.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]); break;
                case 2: text.insert(at, kWords[pick(std::size(kWords))]); break;
                case 3: if (at < text.size()) text[at] = kBytes[pick(sizeof kBytes - 1)]; break;
                // Splices the text before the position onto a random tail of another seed.
                default: {
                    std::string other = kSeeds[pick(std::size(kSeeds))];
                    size_t cut = pick(other.size() + 1);
                    text = text.substr(0, at) + other.substr(cut);
                    break;
                }
            }
        }
        values += exercise(text);
    }
    EXPECT_GT(values, 0);
}

TEST_F(MacroFuzz, DeepAndLongTexts) {
    // Depths 255, 256 and 257 probe either side of a nesting limit, and 100000 goes far past it.
    // The third text is only unbalanced opening brackets.
    for (int depth : {100, 255, 256, 257, 1000, 100000}) {
        exercise(std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')'));
        exercise(std::string(size_t(depth), '{') + std::string(size_t(depth), '}'));
        exercise(std::string(size_t(depth), '[') );
        std::string chain = "1";
        // The chain stops growing once it reaches kMacroMaxText, so long depths stay near the text
        // limit instead of far beyond it.
        for (int i = 0; i < depth && chain.size() < kMacroMaxText; ++i) chain += "+1";
        exercise(chain);
    }
    std::string manyArgs = "LEN({";
    for (int i = 0; i < 20000; ++i) manyArgs += "1,";
    // A list of 20001 elements must still evaluate to a value, so a wide list is accepted where
    // deep nesting is not.
    EXPECT_TRUE(exercise(manyArgs + "1})"));
}

}  // namespace
