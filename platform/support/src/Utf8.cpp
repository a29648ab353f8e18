// UTF-8 decoding and encoding.
#include "support/Utf8.h"

namespace mivo {

namespace {

/// What decoding at `at` found: the sequence's length and code point when it is well-formed
/// (length 0 when not), and how many bytes belong to its longest well-formed beginning.
struct Decoded {
    std::size_t length = 0;
    // Starts at 1 so that a rejected lead byte still counts as one byte, and a caller stepping by
    // this value moves forward.
    std::size_t used = 1;
    char32_t point = 0;
};

// Needs `at` below text.size(), since the lead byte is read without a check.
Decoded decodeAt(std::string_view text, std::size_t at) {
    Decoded result;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        result.length = 1;
        result.point = lead;
        return result;
    }
    std::size_t length = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t point = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        // E0 A0 80 is 0x800, the smallest value that needs three bytes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED 9F BF is U+D7FF, the last value before the surrogates.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        // F0 90 80 80 is U+10000, and F4 8F BF BF is U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return result;
    }
    // On a cut or bad sequence `used` stops at the good prefix: E2 82 41 gives length 0 and used
    // 2, leaving 41 to be decoded next.
    for (; result.used < length; ++result.used) {
        if (at + result.used >= text.size()) {
            return result;
        }
        const auto next = static_cast<unsigned char>(text[at + result.used]);
        if (next < (result.used == 1 ? low : 0x80) || next > (result.used == 1 ? high : 0xBF)) {
            return result;
        }
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        point = (point << 6) | (next & 0x3F);
    }
    result.length = length;
    result.point = point;
    return result;
}

} // namespace

// Length 0 marks ill-formed input; a point of 0 doesn't, as a NUL byte gives point 0 with length
// 1.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& point) {
    const Decoded decoded = decodeAt(text, at);
    point = decoded.point;
    return decoded.length;
}

std::size_t utf8ReplacedLengthAt(std::string_view text, std::size_t at) {
    return decodeAt(text, at).used;
}

// Size alone picks the form, so the caller must pass a valid code point. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace mivo
