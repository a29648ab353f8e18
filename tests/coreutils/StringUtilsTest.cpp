// Text helpers: case-insensitive comparison, wide and UTF-8 conversion, and the SIP URI check.
#include "NerraCoreUtils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NerraCoreUtils::caseInsensitiveStringEquals;
using NerraCoreUtils::isValidSipUri;
using NerraCoreUtils::toString;
using NerraCoreUtils::toWString;

// Runs the text helpers against tables of literal inputs and expected results. Each test builds a
// local array and loops over it with EXPECT checks, so a bad row is reported and the rows after it
// still run. The tests share no state and can run in any order. Several rows hold embedded NULs or
// bytes that are no valid UTF-8, so the spelling and the explicit lengths of the literals matter
// as much as their text.
TEST(StringUtilsTest, CaseInsensitiveEqualsFoldsAsciiLettersOnly) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // The two bytes of the umlauts differ only in 0x84 against 0xA4, the same 0x20 bit that
    // separates ASCII cases, so folding by bit alone would wrongly match them. The NUL rows pass a
    // length of 3 because the plain literal constructor would stop at "a", and the last row would
    // then compare equal.
    const Case cases[] = {
        {"off", "OFF", true},
        {"Off", "oFf", true},
        {"", "", true},
        {"off", "of", false},
        {"of", "off", false},
        {"off", "0ff", false},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are not letters
        {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä"
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caseInsensitiveStringEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(StringUtilsTest, WideTextAndUtf8ConvertBothWays) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    // U+00FC takes two bytes, U+20AC three and U+1F600 four, so each length of UTF-8 sequence is
    // covered in both directions. U+1F600 has to fit one wide character if it is to count as a
    // single code point.
    const Case cases[] = {
        {L"", ""},
        {L"alice@example.com", "alice@example.com"},
        {L"J\u00FCrgen", "J\xC3\xBCrgen"},
        {L"\u20AC", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toString(c.wide), c.utf8);
        EXPECT_EQ(toWString(c.utf8), c.wide) << c.utf8;
    }
}

TEST(StringUtilsTest, InvalidInputBecomesReplacementCharacters) {
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    // A lone surrogate is replaced by itself; the letters on either side must survive.
    EXPECT_EQ(toString(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}), "a" + replacement + "b");
    // One past the highest code point, 0x10FFFF. The value only survives the cast where wchar_t is
    // wider than 16 bits.
    EXPECT_EQ(toString(std::wstring{static_cast<wchar_t>(0x110000)}), replacement);

    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    // The number of replacements is part of the contract. A valid start that is cut short, such as
    // E2 82, becomes one character, while in E0 80 AF the second byte can't follow E0, so each of
    // the three bytes is replaced alone. The literal before "A" is split because the hex escape
    // would otherwise swallow the letter.
    const Case cases[] = {
        {"cut short at the end", "ab\xC3", L"ab\uFFFD"},
        {"cut short before ASCII", "\xE2\x82" "A", L"\uFFFDA"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone continuation", "\x80x", L"\uFFFDx"},
        {"invalid lead", "\xFF", L"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWString(c.utf8), c.wide) << c.what;
    }
}

TEST(StringUtilsTest, IsValidSipUriAcceptsSipAndSipsUris) {
    // In the row with "day=tuesday" the semicolon comes before the '@' and so belongs to the user,
    // not to the parameters. A header may have an empty value, as in "?subject=", unlike a
    // parameter.
    const char* valid[] = {
        "sip:alice@atlanta.com",
        "sip:alice:secretword@atlanta.com;transport=tcp",
        "sips:alice@atlanta.com?subject=project%20x&priority=urgent",
        "sip:+1-212-555-1212:1234@gateway.com;user=phone",
        "sips:1212@gateway.com",
        "sip:alice@192.0.2.4",
        "sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com",
        "sip:alice;day=tuesday@atlanta.com",
        "sip:biloxi.com",
        "SIP:Bob@Biloxi.COM",
        "sip:bob@biloxi.com:5060",
        "sip:bob@biloxi.com.",
        "sip:bob@[2001:db8::10]:5070;maddr=[2001:db8::1];lr",
        "sip:[::1]",
        "sip:carol@chicago.com?subject=",
        "sip:j%40rgen@example.com",
        "sip:user@host-1.example-2.com;ttl=15",
    };
    for (const char* uri : valid) {
        EXPECT_TRUE(isValidSipUri(uri)) << uri;
    }
}

TEST(StringUtilsTest, IsValidSipUriRejectsEverythingElse) {
    // These are std::string rather than char pointers so that the row with a NUL keeps all its 22
    // characters; a pointer would end it at "sip:alice@atl".
    const std::string cases[] = {
        "",
        "sip:",
        "sips:",
        "alice@atlanta.com",          // no scheme
        "+12125551212",               // a plain number
        "12125551212",
        "tel:+1-201-555-0123",
        "mailto:alice@atlanta.com",
        "sip:@atlanta.com",           // empty user
        "sip:alice@",                 // no host
        "sip:alice@bob@atlanta.com",  // '@' is only allowed escaped
        "sip:alice smith@atlanta.com",
        "sip:alice@atlanta.com ",
        "sip:alice@atl_anta.com",
        "sip:alice@-atlanta.com",
        "sip:alice@atlanta-.com",
        "sip:alice@atlanta..com",
        "sip:12125551212",            // a number is no host name
        "sip:alice@1.2.3",
        "sip:alice@256.1.1.1",
        "sip:alice@1.2.3.4.5",
        "sip:alice@[1.2.3.4]",
        "sip:alice@[::1",
        "sip:alice@[fe80::1%25eth0]",
        "sip:alice@::1",
        "sip:alice@atlanta.com:",
        "sip:alice@atlanta.com:65536",
        "sip:alice@atlanta.com:50x",
        "sip:alice@atlanta.com;",
        "sip:alice@atlanta.com;=tcp",
        "sip:alice@atlanta.com;transport=",
        "sip:alice@atlanta.com?",
        "sip:alice@atlanta.com?subject",
        "sip:alice@atlanta.com?=x",
        "sip:al%4@atlanta.com",       // broken escape
        "sip:al%zzice@atlanta.com",
        "sip:alice@atlanta.com%",
        "sip:alice<@atlanta.com",
        std::string("sip:alice@atl\0anta.com", 22),
        "sip:alice@atlanta.com\n",
        "<sip:alice@atlanta.com>",
        "sip :alice@atlanta.com",
    };
    for (const std::string& uri : cases) {
        EXPECT_FALSE(isValidSipUri(uri)) << uri;
    }
}

} // namespace
