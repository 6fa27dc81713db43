// EAN codes as bar-code font texts, drawn with a glyph table of the font's
// characters and read back by zbar; QR codes read back by zbar, accents included.
#include <map>

#include "platform/runtime/text.h"
#include "reportext/report_ext.h"
#include "tests/reportext/pictures.h"
#include "tests/reportext/report_test.h"

using reporttest::ReportTest;
using rt::Symbol;
using rt::Usual;

namespace {

// The modules the bar-code font draws for each character (1 a bar, 0 a space).
const std::map<char, std::string>& glyphs() {
    // Built once, on first use. A–J map to the left-hand set A and a–j to set B, the second digit
    // table. 0–9 map to the right-hand set, which is set A with every module inverted; for
    // example, digit 0 turns 0001101 into 1110010. ',' is the 101 edge guard and '/' the 01010
    // centre guard.
    static const std::map<char, std::string> g = [] {
        const char* setA[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
        const char* setB[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                              "0111001", "0000101", "0010001", "0001001", "0010111"};
        std::map<char, std::string> m{{',', "101"}, {'/', "01010"}};
        for (int d = 0; d < 10; ++d) {
            m[char('A' + d)] = setA[d];
            m[char('a' + d)] = setB[d];
            std::string right = setA[d];
            for (char& c : right) c = c == '0' ? '1' : '0';
            m[char('0' + d)] = right;
        }
        return m;
    }();
    return g;
}

// Draws a font text as a picture: the characters before the first "," (the leading
// digit of EAN-13) have no bars; 3 pixels per module, 12 quiet modules each side.
std::string drawFontText(const std::string& text, const std::string& path) {
    std::string modules;
    // Drawing starts at the first ','; for EAN-13 the leading digit before it has no glyph. A text
    // with no ',' gives npos, so the loop draws nothing.
    size_t start = text.find(',');
    for (size_t i = start; i < text.size(); ++i) modules += glyphs().at(text[i]);
    reporttest::Picture p;
    const int scale = 3, quiet = 12;
    // The width covers the modules plus 12 quiet modules on each side, at 3 pixels each. An EAN-8
    // text such as ",JGDI/5074," has 3 + 28 + 5 + 28 + 3 = 67 modules, so the picture is (67 + 24)
    // * 3 = 273 pixels wide.
    p.width = int(modules.size() + 2 * quiet) * scale;
    p.height = 80;
    p.rgb.assign(size_t(p.width) * size_t(p.height), 0xFFFFFF);
    // Each '1' module becomes a black bar 3 pixels wide over rows 10 to 69, leaving white above
    // and below. The module index is offset by the quiet zone before scaling.
    for (size_t m = 0; m < modules.size(); ++m)
        if (modules[m] == '1')
            for (int y = 10; y < 70; ++y)
                for (int dx = 0; dx < scale; ++dx) p.rgb[size_t(y) * size_t(p.width) + (quiet + m) * scale + size_t(dx)] = 0;
    reporttest::writeFile(path, reporttest::encodePicture(p, "png"));
    // zbar reads the written PNG back, so the result is whatever codes it finds in the picture.
    return reporttest::readCodes(path);
}

// Appends the EAN check digit to the other digits.
std::string withCheckDigit(const std::string& digits) {
    // Weights alternate 3, 1 starting from the rightmost given digit. For 9638507 the sum is 21 +
    // 0 + 15 + 8 + 9 + 6 + 27 = 86, so the check digit is 4, giving 96385074.
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        int d = digits[digits.size() - 1 - i] - '0';
        sum += i % 2 == 0 ? 3 * d : d;
    }
    // The outer % 10 makes a sum that is already a multiple of 10 give 0 rather than 10.
    return digits + char('0' + (10 - sum % 10) % 10);
}

}  // namespace

TEST_F(ReportTest, EanFontTexts) {
    // The error block in force is saved, so the test can check afterwards that the conversions
    // left it in place.
    Usual before = rt::ErrorBlock();
    // The cases show several rules. Blanks around the input are trimmed. A non-digit comes out as
    // A, as a zero would. A 13-digit code prints its leading digit before the first ','. Four or
    // fourteen digits, a number argument or no argument give an empty text.
    expectResults({
        {"ConvertiEAN('96385074')", ",JGDI/5074,"},
        {"ConvertiEAN('  96385074  ')", ",JGDI/5074,"},
        {"ConvertiEAN('1234567')", ",BCDE/567,"},
        {"ConvertiEAN('12345')", ",BCD/45,"},
        {"ConvertiEAN('1234')", ""},
        {"ConvertiEAN('0123456789012')", "0,BCDEFG/789012,"},
        {"ConvertiEAN('1234567890128')", "1,CDeFgh/890128,"},
        {"ConvertiEAN('12345678901234')", ""},
        {"ConvertiEAN('12a4567')", ",BCAE/567,"},
        {"ConvertiEAN(12345678)", ""},
        {"ConvertiEAN()", ""},
        {"NumtoBinary13('5')", "5,AaaAAa/000000,"},
        {"NumtoBinary8('')", ",/,"},
    });
    EXPECT_EQ(rt::ErrorBlock().identity(), before.identity()) << "the caller's error block is back";
    // An EAN-8 text is 11 characters: two edge guards, eight digits and the centre guard.
    EXPECT_EQ(eval("ConvertiEAN('96385074')").string().size(), 11u);
}

TEST_F(ReportTest, EanTextsDrawnWithTheFontReadBackAsTheirCodes) {
    // One EAN-13 code for every leading digit, so that every number-set pattern is read.
    std::vector<std::string> codes;
    // Ten 13-digit codes differ only in the leading digit, each with its check digit appended, so
    // each of the ten leading-digit patterns of sets A and B is drawn and read.
    for (char lead = '0'; lead <= '9'; ++lead) codes.push_back(withCheckDigit(std::string(1, lead) + "80012345678"));
    // Two EAN-8 codes follow: one whose check digit is already in place, and one whose check digit
    // is computed here.
    codes.push_back("96385074");
    codes.push_back(withCheckDigit("5512345"));
    for (const std::string& code : codes) {
        std::string text = reportext::ConvertiEAN(Usual(code)).string();
        ASSERT_FALSE(text.empty()) << code;
        // Every code is drawn to the same file name, so each pass overwrites the previous picture
        // before reading it back.
        std::string read = drawFontText(text, dir() + "ean.png");
        EXPECT_EQ(read, code) << code << " drawn as " << text;
    }
}

TEST_F(ReportTest, QrCodesReadBackToTheirText) {
    // GeneraQR writes into the folder named by the host's PATHTMP, so the host is set as the
    // application object before any call.
    Usual host = reporttest::makeHost();
    rt::IVarPut(host, Symbol("PATHTMP"), Usual(dir()));
    rt::SetAppObject(host);
    struct Case {
        std::string data;
        const char* size;
        const char* type;
    } cases[] = {{"https://example.invalid/fattura?n=42", "NIL", "NIL"},
                 {"Perch\xE9 cos\xEC: citt\xE0 \x80 12,50", "3", "1"},
                 {std::string(600, 'Z') + "\xE8", "2", "3"},
                 {"a", "2", "2"}};
    std::set<std::string> paths;
    for (const Case& c : cases) {
        // Each case gets its own private frame, so cData is created fresh for the call and goes
        // away when the frame ends.
        rt::PrivateFrame frame;
        rt::PrivateCreate(Symbol("CDATA"), Usual(c.data));
        std::string path = eval(std::string("GeneraQR(cData, ") + c.size + ", " + c.type + ")").string();
        ASSERT_EQ(path.rfind(dir() + "__QrCode", 0), 0u) << path;
        // The data is held as cp1252 bytes, and the code must carry their UTF-8 form, accents and
        // the byte above 0x7F included.
        EXPECT_EQ(reporttest::readCodes(path, true), rt::cp1252ToUtf8(c.data)) << "UTF-8 bytes in the code";
        paths.insert(path);
    }
    // Four distinct paths show that each call wrote its own file, even for calls that run close
    // together.
    EXPECT_EQ(paths.size(), 4u) << "one file per call";
    EXPECT_EQ(eval("GeneraQR('')").string(), "");
    EXPECT_EQ(eval("GeneraQR(Replicate('x', 8000))").string(), "") << "more than a QR code holds";
    // When PATHTMP points at a folder that does not exist, the call must return an empty name
    // rather than fail.
    rt::IVarPut(host, Symbol("PATHTMP"), Usual(dir() + "missing/"));
    EXPECT_EQ(eval("GeneraQR('x')").string(), "") << "a folder that cannot take the file";
}
