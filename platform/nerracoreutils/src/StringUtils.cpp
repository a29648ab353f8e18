// Case-insensitive comparison and conversions between wide text and UTF-8.
#include "NerraCoreUtils/StringUtils.h"

#include "support/Utf8.h"

#include <cstdint>

namespace NerraCoreUtils {
namespace {

// Wide characters are UTF-32 code points here.
static_assert(sizeof(wchar_t) == 4, "wide text is taken as UTF-32");

constexpr char32_t kReplacement = 0xFFFD;

// Bytes outside A to Z, those of multi-byte UTF-8 characters included, pass unchanged whatever the
// locale, so É and é stay different.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Surrogates, 0xD800 to 0xDFFF, are refused because they are not characters and have no valid
// UTF-8 form.
bool isScalarValue(std::uint32_t code) {
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

} // namespace

bool caseInsensitiveStringEquals(const std::string& a, const std::string& b) {
    // Folding never changes the length, so unequal sizes settle the answer and b[i] below stays in
    // range.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string toString(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // A negative wchar_t wraps to a value above 0x10FFFF here, so it too becomes U+FFFD.
        const auto code = static_cast<std::uint32_t>(c);
        mivo::appendUtf8(out, isScalarValue(code) ? code : kReplacement);
    }
    return out;
}

std::wstring toWString(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t point = 0;
        if (const std::size_t length = mivo::utf8SequenceAt(text, i, point); length != 0) {
            out.push_back(static_cast<wchar_t>(point));
            // The bytes C3 A9 give one wide character, 0xE9, and move i by 2.
            i += length;
        } else {
            // An invalid sequence becomes one U+FFFD for its longest valid beginning.
            out.push_back(static_cast<wchar_t>(kReplacement));
            // This step must be at least 1, or the loop would never end.
            i += mivo::utf8ReplacedLengthAt(text, i);
        }
    }
    return out;
}

} // namespace NerraCoreUtils
