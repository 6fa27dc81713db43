// Images from BLOB fields: written as PNG, JPEG and BMP files and decoded back by
// stb_image, the colour replacement, the cache by alias, record, value and
// format, our BMP reader and writer on their byte layout, signatures and HTML.
#include <sys/stat.h>

#include <filesystem>

#include "platform/rdd/core/workarea_functions.h"
#include "reportext/image.h"
#include "reportext/report_ext.h"
#include "tests/reportext/pictures.h"
#include "tests/reportext/report_test.h"

using reporttest::Picture;
using reporttest::ReportTest;
using rt::Symbol;
using rt::Usual;

namespace {

namespace fs = std::filesystem;

// Removes the files the tests made in the library's private folder, and the folder.
struct MadeFiles {
    // Paths returned by the tests, removed when this global object is destroyed at process exit.
    std::vector<std::string> paths;
    // A file inside a folder whose name starts with ReportExt- takes the whole folder with it;
    // other files are removed one by one. Errors land in ec, so a file or folder that is already
    // gone does not throw.
    ~MadeFiles() {
        std::error_code ec;
        for (const std::string& p : paths) {
            fs::path folder = fs::path(p).parent_path();
            if (folder.filename().string().rfind("ReportExt-", 0) == 0) fs::remove_all(folder, ec);
            else fs::remove(p, ec);
        }
    }
};
// One list shared by every test in this file, emptied only at process exit.
MadeFiles g_made;

std::string made(const Usual& path) {
    // Only non-empty paths are recorded, so a call that failed and returned "" adds nothing to
    // clean up.
    if (!path.string().empty()) g_made.paths.push_back(path.string());
    return path.string();
}

// 40 x 30: a near-white background with a little noise, a red block, a light grey
// pixel just outside the tolerance and a blue line along the bottom.
Picture samplePicture() {
    Picture p;
    p.width = 40;
    p.height = 30;
    // Every pixel starts as 0xFAFAFA before the noise, block and line are painted over it.
    p.rgb.assign(size_t(p.width) * size_t(p.height), 0xFAFAFA);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint32_t& px = p.rgb[size_t(y) * 40 + size_t(x)];
            // Pixel (0,0) lies on these diagonals, so the top-left colour is 0xF0FFFA. The plain
            // 0xFAFAFA pixels differ from it by 10, 5 and 0 per channel, all within 15.
            if ((x + y) % 3 == 0) px = 0xF0FFFA;  // within 15 of the top-left pixel
            // The red block covers x 10..29 and y 8..19 and overwrites any noise drawn there.
            if (x >= 10 && x < 30 && y >= 8 && y < 20) px = 0xFF0000;
            // The bottom row is blue everywhere, over noise and background alike.
            if (y == 29) px = 0x0000FF;
        }
    // 0xE1E1E1 differs from the 0xFAFAFA background by 25 in each channel.
    p.rgb[size_t(2) * 40 + 35] = 0xE1E1E1;  // 25 away: stays
    return p;
}

class Images : public ReportTest {
protected:
    // The one sample picture is encoded as PNG, JPEG and BMP and stored in memo records 1 to 3.
    // Record 4 holds plain text. The table is then opened under the alias PICS.
    void SetUp() override {
        ReportTest::SetUp();
        Picture p = samplePicture();
        png = reporttest::encodePicture(p, "png");
        jpg = reporttest::encodePicture(p, "jpg");
        bmp = reporttest::encodePicture(p, "bmp");
        makeTable("pictures.dbf", {{Usual("ID"), Usual("N"), Usual(3), Usual(0)}, {Usual("IMG"), Usual("M"), Usual(10), Usual(0)}},
                  {{Usual(1), Usual(png)}, {Usual(2), Usual(jpg)}, {Usual(3), Usual(bmp)}, {Usual(4), Usual("not a picture")}});
        open("pictures.dbf", "PICS");
    }
    // The memo field of record n, read through the table.
    Usual field(uint32_t recno) {
        // The record is moved first and the alias expression evaluated after, so the value comes
        // from record n.
        rdd::DbGoto(Usual(int32_t(recno)));
        return eval("PICS->IMG");
    }
    std::string png, jpg, bmp;
};

// Returns the largest difference in any one channel over all pixels; the shifts 0, 8 and 16 pick
// the blue, green and red bytes.
int largestDifference(const Picture& a, const Picture& b) {
    int d = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        for (int s = 0; s <= 16; s += 8) d = std::max(d, std::abs(int((a.rgb[i] >> s) & 0xFF) - int((b.rgb[i] >> s) & 0xFF)));
    return d;
}

}  // namespace

TEST_F(Images, FieldValuesAreWrittenInTheThreeFormatsAndDecodeBack) {
    Picture source = samplePicture();
    ASSERT_EQ(field(1).str(), png) << "the memo holds the bytes as they are";
    // A symbol picks the format. .T. gives JPEG, while .F., NIL and an unknown symbol give BMP.
    // The tolerance is 40 wherever JPEG is written or read, including a PNG made from the JPEG
    // record, since the loss happened on input.
    struct Case {
        uint32_t recno;
        const char* format;
        const char* extension;
        int tolerance;  // JPEG is lossy, in and out
    } cases[] = {{1, "#PNG", ".PNG", 0}, {1, ".F.", ".BMP", 0}, {1, ".T.", ".JPG", 40}, {1, "NIL", ".BMP", 0},
                 {1, "#OTHER", ".BMP", 0}, {2, "#PNG", ".PNG", 40}, {3, "#JPG", ".JPG", 40}, {3, "#PNG", ".PNG", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recno) + " " + c.format);
        // BlobSave reads the field of the table's current record and returns the written path,
        // which is recorded for cleanup.
        std::string path = made(eval("BlobSave(PICS->IMG, " + std::string(c.format) + ")"));
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).extension(), c.extension);
        // Every written name starts with RPT.
        EXPECT_EQ(fs::path(path).filename().string().rfind("RPT", 0), 0u);
        Picture back = reporttest::loadPicture(path);
        ASSERT_EQ(back.width, 40);
        ASSERT_EQ(back.height, 30);
        EXPECT_LE(largestDifference(back, source), c.tolerance);
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The file is readable and writable by its owner only, and the folder below carries mode
        // 0700.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private folder of the process";
        rdd::DbGoto(Usual(int32_t(c.recno)));
    }
}

TEST_F(Images, CallsWithinOneTickNeverShareAFile) {
    rdd::DbGoto(Usual(1));
    std::set<std::string> names;
    // Five saves of the same record in a quick row must give five distinct names, and every one of
    // the files must exist.
    for (int i = 0; i < 5; ++i) names.insert(made(eval("BlobSave(PICS->IMG, #PNG)")));
    EXPECT_EQ(names.size(), 5u);
    for (const std::string& n : names) EXPECT_TRUE(fs::exists(n));
}

TEST_F(Images, AFolderTakenAwayIsMadeAgain) {
    rdd::DbGoto(Usual(1));
    std::string first = made(eval("BlobSave(PICS->IMG, #PNG)"));
    // Removing the whole private folder between two saves must not stop the second save; the
    // folder is created again.
    fs::remove_all(fs::path(first).parent_path());
    std::string second = made(eval("BlobSave(PICS->IMG, #PNG)"));
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(Images, UnreadableValuesGiveAnEmptyName) {
    // The unreadable inputs include a PNG cut in half, a BMP cut to its header and six bytes, a
    // header with its width bytes overwritten, a bare BM signature, a JPEG start marker with
    // nothing after it, and 100 blanks.
    std::string truncated = png.substr(0, png.size() / 2);
    std::string hugeBmp = bmp.substr(0, 54);
    hugeBmp[18] = hugeBmp[19] = hugeBmp[20] = char(0x7F);  // width near 2^31
    for (const std::string& bytes : {std::string("not a picture"), truncated, bmp.substr(0, 60), hugeBmp,
                                     std::string("BM"), std::string("\xFF\xD8\xFF\xE0", 4), std::string(100, ' ')}) {
        // Both the plain save and the cached save must return an empty name for each input.
        EXPECT_EQ(reportext::BlobSave(Usual(bytes), Usual(Symbol("PNG")), Usual()).string(), "");
        EXPECT_EQ(reportext::BlobSaveCache(Usual(bytes), Usual(), Usual("PICS")).string(), "");
    }
    // A nil value and a number are not picture bytes either.
    EXPECT_EQ(reportext::BlobSave(Usual(), Usual(), Usual()).string(), "");
    EXPECT_EQ(reportext::BlobSave(Usual(12), Usual(), Usual()).string(), "");
    rdd::DbGoto(Usual(4));
    EXPECT_EQ(eval("BlobSave(PICS->IMG)").string(), "") << "record 4 holds text";
}

// Four-colour JPEGs as print shops and photo editors save them: blocks of known
// inks, written by libjpeg in the three ways such files store them, come out as
// the colours the inks print.
TEST_F(Images, FourColourJpegsAreWrittenInTheirColours) {
    // Each block gives its ink levels, 0 to 255, and the colour it prints. The expected colours
    // follow (255 - ink) * (255 - K) / 255 per channel: C 0, M 128, Y 255, K 64 gives 191, 95 and
    // 0, that is 0xBF5F00.
    struct Block {
        uint8_t c, m, y, k;
        uint32_t rgb;
    } blocks[] = {{0, 0, 0, 0, 0xFFFFFF},       {0, 255, 255, 0, 0xFF0000}, {255, 0, 255, 0, 0x00FF00},
                  {255, 255, 0, 0, 0x0000FF},   {0, 0, 0, 255, 0x000000},   {0, 0, 0, 128, 0x7F7F7F},
                  {0, 128, 255, 64, 0xBF5F00}};
    // Blocks are 16 pixels square and laid side by side, so the seven blocks make a picture of 112
    // x 16.
    const int side = 16, width = side * int(std::size(blocks)), height = side;
    std::vector<uint8_t> inks;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Block& b = blocks[x / side];
            // Four bytes per pixel, in C, M, Y, K order, row by row.
            inks.insert(inks.end(), {b.c, b.m, b.y, b.k});
        }
    using reporttest::CmykJpeg;
    for (CmykJpeg kind : {CmykJpeg::Adobe, CmykJpeg::AdobeYcck, CmykJpeg::Plain}) {
        SCOPED_TRACE(int(kind));
        std::string jpeg = reporttest::encodeCmykJpeg(inks, width, height, kind);
        ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        for (const char* format : {"PNG", "JPG"}) {
            SCOPED_TRACE(format);
            // Each of the three storage kinds is saved both as PNG and as JPEG, and each result is
            // decoded again.
            std::string path = made(reportext::BlobSave(Usual(jpeg), Usual(Symbol(format)), Usual()));
            ASSERT_FALSE(path.empty());
            Picture back = reporttest::loadPicture(path);
            ASSERT_EQ(back.width, width);
            ASSERT_EQ(back.height, height);
            for (size_t i = 0; i < std::size(blocks); ++i) {
                // Each block is sampled at its centre, away from the edges where JPEG blurs
                // neighbouring blocks, and each channel may differ by up to 6.
                uint32_t got = back.at(int(i) * side + side / 2, side / 2);
                for (int shift = 0; shift <= 16; shift += 8)
                    EXPECT_NEAR(int((got >> shift) & 0xFF), int((blocks[i].rgb >> shift) & 0xFF), 6)
                        << "block " << i << " got " << std::hex << got;
            }
        }
    }
}

TEST_F(Images, TheTopLeftColourIsReplacedWithinItsTolerance) {
    rdd::DbGoto(Usual(1));
    // The new colour in the system's form: red in the low byte.
    std::string path = made(eval("BlobSave(PICS->IMG, #PNG, 0xFF0000)"));
    Picture back = reporttest::loadPicture(path);
    ASSERT_EQ(back.width, 40);
    // The low-byte-red form 0xFF0000 turns into 0x0000FF in the picture's RGB.
    EXPECT_EQ(back.at(0, 0), 0x0000FFu) << "the background becomes blue";
    EXPECT_EQ(back.at(3, 0), 0x0000FFu) << "so do the pixels within 15 of it";
    EXPECT_EQ(back.at(35, 2), 0xE1E1E1u) << "25 away stays";
    // The red block and the blue bottom row keep their colours; the row was already blue.
    EXPECT_EQ(back.at(15, 10), 0xFF0000u);
    EXPECT_EQ(back.at(5, 29), 0x0000FFu);
}

TEST_F(Images, TheCacheIsKeyedByAliasRecordValueAndFormat) {
    rdd::DbGoto(Usual(1));
    std::string first = made(eval("BlobSaveCache(PICS->IMG, .F., 'PICS')"));
    ASSERT_FALSE(first.empty());
    // The alias comparison ignores case, so 'pics' finds the entry made under 'PICS'.
    EXPECT_EQ(eval("BlobSaveCache(PICS->IMG, .F., 'pics')").string(), first) << "a hit";
    std::string jpeg = made(eval("BlobSaveCache(PICS->IMG, .T., 'PICS')"));
    EXPECT_NE(jpeg, first) << "another format misses";
    EXPECT_EQ(fs::path(jpeg).extension(), ".JPG");
    rdd::DbGoto(Usual(3));
    std::string other = made(eval("BlobSaveCache(PICS->IMG, .F., 'PICS')"));
    EXPECT_NE(other, first) << "another record misses";
    // A value one trailing byte longer on record 3 is a new key and gets a new file.
    std::string changed = made(reportext::BlobSaveCache(Usual(png + " "), Usual(false), Usual("PICS")));
    EXPECT_NE(changed, other) << "another value on the same record misses";
    // Saving that same changed value again returns the file already made for it.
    EXPECT_EQ(reportext::BlobSaveCache(Usual(png + " "), Usual(false), Usual("PICS")).string(), changed);

    // Clearing a record with no entries returns an empty string and leaves the other records'
    // entries alone.
    EXPECT_EQ(eval("BlobClearCache(99)").string(), "");
    EXPECT_EQ(eval("BlobSaveCache(PICS->IMG, .F., 'PICS')").string(), other) << "other records stay cached";
    EXPECT_EQ(eval("BlobClearCache(3)").string(), "");
    std::string again = made(eval("BlobSaveCache(PICS->IMG, .F., 'PICS')"));
    EXPECT_NE(again, other) << "after clearing its record it writes a new file";
    // Clearing drops cache entries only; the files already written stay on disk.
    EXPECT_TRUE(fs::exists(other)) << "files already written stay";
    // A nil argument clears every entry.
    reportext::BlobClearCache(Usual());
    rdd::DbGoto(Usual(1));
    std::string fresh = made(eval("BlobSaveCache(PICS->IMG, .F., 'PICS')"));
    EXPECT_NE(fresh, first) << "clearing everything empties the cache";
}

TEST_F(ReportTest, SignaturesAskTheHostOncePerAliasAndRecord) {
    makeTable("docs.dbf", {{Usual("N"), Usual("N"), Usual(2), Usual(0)}}, {{Usual(1)}, {Usual(2)}});
    open("docs.dbf", "DOCS");
    rt::SetAppObject(reporttest::makeHost());
    rdd::DbGoto(Usual(1));
    // The text comes from the test host, and signatureRequests() counts the host's calls, so a
    // cache hit leaves the count unchanged.
    EXPECT_EQ(eval("Firma2BitmapCache('S1', 'DOCS')").string(), "FIRMA:S1:1");
    EXPECT_EQ(eval("Firma2BitmapCache('S9', 'DOCS')").string(), "FIRMA:S1:1") << "keyed by alias and record only";
    EXPECT_EQ(reporttest::signatureRequests(), 1);
    rdd::DbGoto(Usual(2));
    EXPECT_EQ(eval("Firma2BitmapCache('S2', 'DOCS')").string(), "FIRMA:S2:1");
    EXPECT_EQ(reporttest::signatureRequests(), 2);
    // Clearing record 1 makes the next call on record 1 ask the host again.
    eval("FirmaClearCache(1)");
    rdd::DbGoto(Usual(1));
    EXPECT_EQ(eval("Firma2BitmapCache('S3', 'DOCS')").string(), "FIRMA:S3:1");
    // Firma2Bitmap does not use the cache, so it asks the host as well, bringing the count to 4.
    EXPECT_EQ(eval("Firma2Bitmap('S4', 'x')").string(), "FIRMA:S4:3") << "x, NIL and y";
    EXPECT_EQ(reporttest::signatureRequests(), 4);
    eval("FirmaClearCache()");
    // After everything is cleared, record 1, still current, asks again: count 5.
    eval("Firma2BitmapCache('S5', 'DOCS')");
    EXPECT_EQ(reporttest::signatureRequests(), 5);
    EXPECT_EQ(eval("AttributoFirma(NIL, 'NOME')").string(), "");
    // HTML holding only a paragraph with a non-breaking space is not valid, and neither is NIL.
    EXPECT_FALSE(eval("IsHtmlValid('<p>&nbsp;</p>')").asLogic());
    EXPECT_FALSE(eval("IsHtmlValid(NIL)").asLogic());
    EXPECT_TRUE(eval("IsHtmlValid('<b>Nota</b>')").asLogic());
    rt::IVarPut(rt::GetAppObject(), Symbol("PATHUTENTE"), Usual("C:\\KARNEX\\UTENTE\\"));
    // Azienda_Logo joins PATHUTENTE with a fixed file name.
    EXPECT_EQ(eval("Azienda_Logo()").string(), "C:\\KARNEX\\UTENTE\\Azienda_Logo.Jpg");
}

TEST_F(ReportTest, FabGetTempFileCreatesAFileInTheSystemTemporaryFolder) {
    Usual name("unchanged");
    // FabGetTempFile writes the created path into name, replacing "unchanged", and returns true.
    // The file must already exist and its name must start with the given prefix.
    ASSERT_TRUE(reportext::FabGetTempFile(name, Usual("_x_")));
    std::string path = name.string();
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::path(path).filename().string().rfind("_x_", 0), 0u);
    fs::remove(path);
}

// Our BMP writer's bytes for a 2 x 2 picture, field by field; and our reader on
// palette, 1-bit, top-down 32-bit and masked 16-bit bitmaps built by hand.
TEST(BmpCodec, WriterLayoutIsTheWindowsBitmap) {
    reportext::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    std::string b = reportext::encodeBmp(image);
    // The file is 54 header bytes plus two rows of 6 pixel bytes, each padded to 8, so 54 + 16 =
    // 70. 0x0B13 is 2835 pixels per metre, about 72 dpi.
    const unsigned char expected[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                       // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,  // size, width, height, planes, bits...
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // 2835 pixels per metre, no palette
        0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0, 0,                             // bottom row first, BGR, padded
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0};
    ASSERT_EQ(b.size(), sizeof expected);
    EXPECT_EQ(b, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    // Reading the written bytes back must give the same four pixels.
    auto back = reportext::decodeBmp(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(BmpCodec, ReaderTakesPalettesMasksAndTopDownRows) {
    // Builds the 14-byte file header and the 40-byte info header. extra counts the palette or mask
    // bytes between the header and the pixels, so pixels start at 54 + extra. pixelBytes is the
    // size of the pixel data.
    auto header = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colors, uint32_t extra, uint32_t pixelBytes) {
        std::string b = "BM";
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(uint8_t(v >> (8 * i))); };
        auto put16 = [&](uint16_t v) { b += char(uint8_t(v)); b += char(uint8_t(v >> 8)); };
        uint32_t offset = 54 + extra;
        put32(offset + pixelBytes); put32(0); put32(offset);
        put32(40); put32(uint32_t(w)); put32(uint32_t(h)); put16(1); put16(bits); put32(compression);
        put32(pixelBytes); put32(0); put32(0); put32(colors); put32(0);
        return b;
    };
    // 8 bits, two palette entries, 3 x 1 (rows padded to 4 bytes).
    std::string p8 = header(3, 1, 8, 0, 2, 8, 4) + std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8) + std::string("\x01\x00\x01\x00", 4);
    auto i8 = reportext::decodeBmp(p8);
    ASSERT_TRUE(i8);
    EXPECT_EQ(i8->pixels, (std::vector<uint32_t>{0x00FF00, 0xFF0000, 0x00FF00}));
    // 1 bit, 9 x 2, bottom-up: the bottom row all ones, the top row alternating.
    std::string p1 = header(9, 2, 1, 0, 0, 8, 8) + std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8) +
                     std::string("\xFF\x80\x00\x00\xAA\x80\x00\x00", 8);
    auto i1 = reportext::decodeBmp(p1);
    ASSERT_TRUE(i1);
    EXPECT_EQ(i1->at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(i1->at(1, 0), 0u);
    EXPECT_EQ(i1->at(8, 0), 0xFFFFFFu);
    EXPECT_EQ(i1->at(3, 1), 0xFFFFFFu);
    // 32 bits with masks, top-down (negative height), 1 x 2.
    std::string p32 = header(1, -2, 32, 3, 0, 12, 8) + std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12) +
                      std::string("\x11\x22\x33\x00\x44\x55\x66\x00", 8);
    auto i32 = reportext::decodeBmp(p32);
    ASSERT_TRUE(i32);
    EXPECT_EQ(i32->pixels, (std::vector<uint32_t>{0x332211, 0x665544}));
    // 16 bits, 5-5-5: pure red is 0x7C00.
    std::string p16 = header(2, 1, 16, 0, 0, 0, 4) + std::string("\x00\x7C\x1F\x00", 4);
    auto i16 = reportext::decodeBmp(p16);
    ASSERT_TRUE(i16);
    EXPECT_EQ(i16->pixels, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
    // Rows that the file does not hold, a palette past its end, RLE: refused.
    EXPECT_FALSE(reportext::decodeBmp(header(3, 100, 8, 0, 2, 8, 4) + std::string(12, '\0')));
    EXPECT_FALSE(reportext::decodeBmp(header(3, 1, 8, 0, 200, 8, 4) + std::string(12, '\0')));
    EXPECT_FALSE(reportext::decodeBmp(header(3, 1, 8, 1, 2, 8, 4) + std::string(12, '\0')));
    EXPECT_FALSE(reportext::decodeBmp(header(0, 1, 24, 0, 0, 0, 4) + std::string(4, '\0')));
}

namespace {

// 16-bit PNGs written by libpng without a gamma chunk, in the four colour types:
// the decoder keeps the stored values (the high byte of each sample, as
// stb_image reads them too), and lays transparent pixels over white.
TEST(PngCodec, SixteenBitSamplesKeepTheirStoredValues) {
    struct Case {
        const char* what;
        int channels;
        std::vector<uint16_t> samples;  // 3 x 1 pixels
        std::vector<uint32_t> pixels;
    };
    // The high byte of each sample decides the colour, so 175 * 257 reads as 175, that is 0xAF.
    const uint16_t k = 257;  // 8-bit value v is v * 257 in 16 bits
    // An alpha of 0 turns a pixel white whatever its colour, as the second RGBA pixel and the
    // third grey-and-alpha pixel show.
    const Case cases[] = {
        {"grey", 1, {175 * k, 50 * k, 0xFFFF}, {0xAFAFAF, 0x323232, 0xFFFFFF}},
        {"grey and alpha", 2, {175 * k, 0xFFFF, 50 * k, 0xFFFF, 0, 0}, {0xAFAFAF, 0x323232, 0xFFFFFF}},
        {"RGB", 3, {175 * k, 50 * k, 0, 1 * k, 2 * k, 3 * k, 0xFFFF, 128 * k, 64 * k}, {0xAF3200, 0x010203, 0xFF8040}},
        {"RGBA", 4, {175 * k, 50 * k, 0, 0xFFFF, 10 * k, 20 * k, 30 * k, 0, 200 * k, 100 * k, 0, 0xFFFF},
         {0xAF3200, 0xFFFFFF, 0xC86400}},
    };
    for (const Case& c : cases) {
        std::string png = reporttest::encodePng16(c.samples, 3, 1, c.channels);
        ASSERT_FALSE(png.empty()) << c.what;
        // Byte 24 of a PNG is the IHDR bit depth: 8 signature bytes, then 4 each for the chunk
        // length, type, width and height.
        ASSERT_EQ(uint8_t(png[24]), 16) << c.what << ": 16 bits per sample";
        auto image = reportext::decodeImage(png);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->pixels, c.pixels) << c.what;
        // Only the colour types without alpha are also checked against stb_image's reading of the
        // same file.
        if (c.channels == 1 || c.channels == 3) {
            const std::string file = testing::TempDir() + "png16.png";
            ASSERT_TRUE(reporttest::writeFile(file, png));
            EXPECT_EQ(reporttest::loadPicture(file).rgb, c.pixels) << c.what << " (stb_image)";
            fs::remove(file);
        }
    }
}

}  // namespace

namespace {

// 32- and 16-bit bitmaps with an alpha mask, built byte by byte as the format
// lays them out (a BITMAPV5 header of 124 bytes, a BITMAPV4 one of 108 and the
// 56-byte one): transparent pixels are laid over white, as PNG's are.
std::string maskedBitmap(uint32_t headerSize, uint16_t bits, const uint32_t masks[4], const std::vector<uint32_t>& pixels) {
    std::string b = "BM";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { b += char(uint8_t(v)); b += char(uint8_t(v >> 8)); };
    // Rows are padded to a multiple of 4 bytes: three 16-bit pixels are 48 bits, so (48 + 31) / 32
    // * 4 = 8 bytes.
    const uint32_t stride = (uint32_t(pixels.size()) * bits + 31) / 32 * 4;
    // Pixels follow the 14-byte file header and the info header, for example 14 + 124 = 138.
    const uint32_t offset = 14 + headerSize;
    put32(offset + stride); put32(0); put32(offset);
    // The bitmap is a single row, one pixel per entry of pixels.
    put32(headerSize); put32(uint32_t(pixels.size())); put32(1); put16(1); put16(bits); put32(3);  // BI_BITFIELDS
    put32(stride); put32(2835); put32(2835); put32(0); put32(0);
    // The red, green, blue and alpha masks fill info-header bytes 40 to 55, so even the 56-byte
    // header carries an alpha mask.
    for (int i = 0; i < 4; ++i) put32(masks[i]);
    if (headerSize >= 108) put32(0x73524742);  // 'sRGB' colour space
    // Everything between the written fields and the pixel offset is zero; for the 56-byte header
    // the masks already end at the offset and nothing is added.
    b.resize(offset, '\0');                      // end points, gamma, intent, profile: zeros
    // 16-bit pixels take 2 bytes each; the resize that follows adds the row padding that the
    // stride allows for.
    for (uint32_t p : pixels) bits == 32 ? put32(p) : put16(uint16_t(p));
    b.resize(offset + stride, '\0');
    return b;
}

TEST(BmpCodec, AnAlphaMaskLaysTransparentPixelsOverWhite) {
    const uint32_t argb32[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // One alpha bit on top, then 5 bits each for red, green and blue.
    const uint32_t argb1555[4] = {0x7C00, 0x03E0, 0x001F, 0x8000};
    const uint32_t noAlpha[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    struct Case {
        const char* what;
        std::string file;
        std::vector<uint32_t> pixels;
    };
    // An alpha of 0 gives white and 0x80 blends through overWhite, and the 56-byte header's alpha
    // mask is honoured too. For the 16-bit case, 0x7C00 lacks the alpha bit and turns white, while
    // 0xFC00 stays red. With a zero alpha mask, the top bytes are ignored and every pixel is
    // opaque.
    const Case cases[] = {
        {"32 bits, version 5 header", maskedBitmap(124, 32, argb32, {0xFFFF0000, 0x00000000, 0x800000FF, 0x00123456}),
         {0xFF0000, 0xFFFFFF, reportext::overWhite(0x0000FF, 0x80), 0xFFFFFF}},
        {"32 bits, version 4 header", maskedBitmap(108, 32, argb32, {0xFF102030, 0x40102030}),
         {0x102030, reportext::overWhite(0x102030, 0x40)}},
        {"32 bits, 56-byte header", maskedBitmap(56, 32, argb32, {0x00102030, 0xFF102030}), {0xFFFFFF, 0x102030}},
        {"16 bits, one alpha bit", maskedBitmap(124, 16, argb1555, {0x7C00, 0xFC00, 0x801F}), {0xFFFFFF, 0xFF0000, 0x0000FF}},
        {"no alpha mask: opaque", maskedBitmap(124, 32, noAlpha, {0x00102030, 0xFF405060}), {0x102030, 0x405060}},
    };
    for (const Case& c : cases) {
        auto image = reportext::decodeImage(c.file);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->pixels, c.pixels) << c.what;
    }
}

}  // namespace
