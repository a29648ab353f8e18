#pragma once
// Phone numbers as a search compares them: the digits of their E.164 form for the profile's
// region ("(202) 555-0142" and "+1 202 555 0142" both give 12025550142), or of the text itself
// when it is no whole number (an extension, a SIP URI gives none). Parsing a number costs
// microseconds, and a search looks at every event's numbers, so each distinct text is worked out
// once per session and remembered. Shell thread only.
#include "PhoneNumbers.h"

#include <string>
#include <unordered_map>

namespace console {

class NumberKeys {
public:
    /// The normaliser must outlive the keys.
    explicit NumberKeys(const PhoneNumberNormaliser& normaliser) : m_normaliser(normaliser) {}

    /// The digits of the number's E.164 form, or of the text when it is no number.
    [[nodiscard]] const std::string& digitsOf(const std::string& number);

    /// The digits of the text, nothing else.
    [[nodiscard]] static std::string digitsIn(const std::string& text);

    /// True when the text looks like a dialled number: digits, with blanks, +, -, ( ) and dots.
    [[nodiscard]] static bool looksLikeNumber(const std::string& text);

private:
    const PhoneNumberNormaliser& m_normaliser;
    std::unordered_map<std::string, std::string> m_digits;
};

} // namespace console
