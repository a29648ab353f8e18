#pragma once
// How long a text may be and still be taken for a phone number. An E.164 number has at most 15
// digits; the rest is room for the ways people write one ("+1 (202) 555-0100 ext. 1234", spaces,
// dashes, a dialling prefix). Longer text, wherever it came from, is no phone number: the
// in-process services neither translate nor match it as one, so what they spend on a number stays
// bounded whatever a caller or a stored record hands them.
#include <cstddef>
#include <string_view>

namespace MivoUnified {

inline constexpr std::size_t kMaxPhoneNumberLength = 64;

/// True when the text is short enough to be a phone number (empty text included).
[[nodiscard]] constexpr bool hasPhoneNumberLength(std::string_view text) {
    return text.size() <= kMaxPhoneNumberLength;
}

} // namespace MivoUnified
