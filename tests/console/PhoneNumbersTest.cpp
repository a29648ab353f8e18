// The console's dial plan: dialled numbers in E.164 form for the profile's region, and text that
// is no phone number left as it is.
#include "PhoneNumbers.h"

#include "ServicesFramework/PhoneNumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

/// "+1 202 555 0100" with the blanks between its groups widened until the text is `length` long.
std::string spacedOut(std::size_t length) {
    const std::string groups[] = {"+1", "202", "555", "0100"};
    std::string text;
    std::size_t digits = 0;
    for (const auto& group : groups) {
        digits += group.size();
    }
    const std::size_t blanks = length - digits;
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        text += groups[i];
        if (i + 1 < std::size(groups)) {
            // Spread evenly; the first gaps take the remainder.
            text += std::string(blanks / 3 + (i < blanks % 3 ? 1 : 0), ' ');
        }
    }
    return text;
}

TEST(PhoneNumberNormaliser, GivesE164FormsAndLeavesOtherTextAlone) {
    const auto normaliser = PhoneNumberNormaliser::create("US", "202");
    ASSERT_TRUE(normaliser);
    const std::size_t longest = MivoUnified::kMaxPhoneNumberLength;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"local number gets the area code", "555-0100", "+12025550100"},
        {"national form", "(202) 555-0100", "+12025550100"},
        {"international form", "+1 202 555 0100", "+12025550100"},
        {"SIP URI", "sip:bob@pbx.example.com", "sip:bob@pbx.example.com"},
        {"extension too short to be a number", "2001", "2001"},
        {"as long as a number may be written", spacedOut(longest), "+12025550100"},
        {"one character longer", spacedOut(longest + 1), spacedOut(longest + 1)},
        // Would take the parser's patterns hours; left alone at once.
        {"a million digits", std::string(1000000, '5'), std::string(1000000, '5')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((*normaliser)(c.text), c.expected) << c.name;
    }
}

TEST(PhoneNumberNormaliser, RefusesAnUnknownRegionOrAnAreaCodeThatIsNotDigits) {
    EXPECT_FALSE(PhoneNumberNormaliser::create("XX", ""));
    EXPECT_FALSE(PhoneNumberNormaliser::create("US", "2a2"));
    EXPECT_TRUE(PhoneNumberNormaliser::create("DE", ""));
}

} // namespace
} // namespace console
