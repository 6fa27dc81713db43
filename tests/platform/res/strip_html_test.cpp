/*
 * Checks res::StripHTML against a table of inputs, each with its expected text in the default mode
 * and in mode 1. It then calls the function by name through the runtime after registering the
 * resource library, and finally feeds it embedded NUL bytes and very long inputs. In mode 0 the
 * line breaks left by closing paragraphs, divs and <br/> are kept, and so is the space from
 * &nbsp;. Mode 1 trims them from both ends but keeps breaks inside the text, as "one\r\ntwo"
 * shows.
 */
#include <gtest/gtest.h>

#include "platform/res/resource_library.h"
#include "platform/runtime/runtime.h"

namespace {

struct Case {
    const char* html;
    const char* text;  // mode 0
    const char* trimmed;  // mode 1
};

const Case kCases[] = {
    {"", "", ""},
    {"Ciao", "Ciao", "Ciao"},
    {"<p>Ciao <b>mondo</b></p>", "Ciao mondo\r\n", "Ciao mondo"},
    {"<p>&nbsp;</p>", " \r\n", ""},
    {"<html><body style='margin:0'><br/></body></html>", "\r\n", ""},
    {"<head><title>T</title></head><p>x</p>", "x\r\n", "x"},
    {"<style>p>b{color:red}</style>y", "y", "y"},
    {"<script>if (a<b && c>d) go();</script>ok", "ok", "ok"},
    {"<!-- <p>hidden</p> -->shown", "shown", "shown"},
    {"<a href='x>y' title=\"a>b\">link</a>", "link", "link"},
    {"a < b and c > d", "a < b and c > d", "a < b and c > d"},
    {"Tom &amp; Jerry &lt;3", "Tom & Jerry <3", "Tom & Jerry <3"},
    {"perch&eacute; &egrave; cos&igrave;", "perch\xE9 \xE8 cos\xEC", "perch\xE9 \xE8 cos\xEC"},
    {"&#8364; &#x20AC; &#233; &#128512; &#0;", "\x80 \x80 \xE9 ? ?", "\x80 \x80 \xE9 ? ?"},
    {"&unknown; & &; &#; &#xZZ;", "&unknown; & &; &#; &#xZZ;", "&unknown; & &; &#; &#xZZ;"},
    {"text<b", "text", "text"},
    {"<script>never closed", "", ""},
    {"<!-- never closed", "", ""},
    {"<div>one</div><div>two</div>", "one\r\ntwo\r\n", "one\r\ntwo"},
};

}  // namespace

TEST(StripHtml, RemovesMarkupAndDecodesEntities) {
    for (const Case& c : kCases) {
        // All cases share the two EXPECT lines, so SCOPED_TRACE puts the failing input into each
        // failure message.
        SCOPED_TRACE(c.html);
        EXPECT_EQ(res::StripHTML(c.html), c.text);
        EXPECT_EQ(res::StripHTML(c.html, 1), c.trimmed);
    }
}

TEST(StripHtml, ByNameWithModeOne) {
    res::registerResourceLibrary();
    EXPECT_EQ(rt::CallFunction("StripHTML", {rt::Usual("<p> x </p>"), rt::Usual(1)}).string(), "x");
    // An empty Usual as the text gives an empty string, not an error.
    EXPECT_EQ(rt::CallFunction("StripHTML", {rt::Usual(), rt::Usual(1)}).string(), "");
}

TEST(StripHtml, BinaryBytesAndLongInputStayLinear) {
    // The explicit length 11 keeps the NUL byte and everything after it; the expected result has 6
    // bytes: a, NUL, b, 0xFF and the \r\n left by </p>.
    std::string bytes("a\0b<p>\xFF</p>", 11);
    EXPECT_EQ(res::StripHTML(bytes), std::string("a\0b\xFF\r\n", 6));
    // 200000 lone '<' characters and 20000 script blocks make input large enough that rescanning
    // the rest of the input at each '<' would show; the test checks only the results.
    std::string many(200000, '<');
    EXPECT_EQ(res::StripHTML(many), many) << "a '<' that starts no tag is text";
    std::string scripts;
    for (int i = 0; i < 20000; ++i) scripts += "<script>a<b</script>";
    EXPECT_EQ(res::StripHTML(scripts, 1), "");
}
