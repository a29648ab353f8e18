// Grapheme clusters, their widths and the folded form of text, through libutf8proc.
#include "Utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace console {
namespace {

constexpr utf8proc_int32_t kEmojiPresentation = 0xFE0F;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The code point at `at` and its length in bytes; 0 bytes when the bytes there are not UTF-8.
std::size_t codePointAt(std::string_view text, std::size_t at, utf8proc_int32_t& point) {
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &point);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool isPictographic(utf8proc_int32_t point) {
    switch (utf8proc_get_property(point)->boundclass) {
    case UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC:
    case UTF8PROC_BOUNDCLASS_E_BASE:
    case UTF8PROC_BOUNDCLASS_E_BASE_GAZ:
    case UTF8PROC_BOUNDCLASS_GLUE_AFTER_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_ZWG:
        return true;
    default:
        return false;
    }
}

/// Skin tones and the emoji presentation selector go with the emoji before them.
bool modifiesEmoji(utf8proc_int32_t point) {
    const auto boundclass = utf8proc_get_property(point)->boundclass;
    return boundclass == UTF8PROC_BOUNDCLASS_EXTEND || boundclass == UTF8PROC_BOUNDCLASS_E_MODIFIER;
}

} // namespace

std::vector<std::size_t> emojiJoinersIn(std::string_view text) {
    constexpr utf8proc_int32_t kJoiner = 0x200D;
    std::vector<std::size_t> joiners;
    bool afterEmoji = false;
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t point = 0;
        const std::size_t length = codePointAt(text, at, point);
        if (length == 0) {
            afterEmoji = false;
            ++at;
            continue;
        }
        if (point == kJoiner) {
            utf8proc_int32_t next = 0;
            if (afterEmoji && codePointAt(text, at + length, next) > 0 && isPictographic(next)) {
                joiners.push_back(at);
            }
            afterEmoji = false;
        } else if (!modifiesEmoji(point)) {
            afterEmoji = isPictographic(point);
        }
        at += length;
    }
    return joiners;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string foldCase(const std::string& text) {
    if (isAscii(text)) {
        std::string folded(text);
        for (char& c : folded) {
            c = asciiLower(c);
        }
        return folded;
    }
    utf8proc_uint8_t* mapped = nullptr;
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE |
                                                             UTF8PROC_CASEFOLD));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    if (length < 0) {
        std::string folded(text);
        for (char& c : folded) {
            c = asciiLower(c);
        }
        return folded;
    }
    return {reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length)};
}

namespace detail {

Grapheme graphemeAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t point = 0;
    std::size_t length = codePointAt(text, at, point);
    if (length == 0) {
        return {at, 1, 1};
    }
    int width = utf8proc_charwidth(point);
    bool regional = utf8proc_get_property(point)->boundclass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
    bool presentation = false;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = point;
    while (at + length < text.size()) {
        utf8proc_int32_t next = 0;
        const std::size_t nextLength = codePointAt(text, at + length, next);
        if (nextLength == 0 || utf8proc_grapheme_break_stateful(previous, next, &state)) {
            break;
        }
        // A cluster is as wide as its widest part: a family joined by zero-width joiners is one
        // emoji, a letter with its accents is the letter.
        width = std::max(width, utf8proc_charwidth(next));
        regional = regional && utf8proc_get_property(next)->boundclass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
        presentation = presentation || next == kEmojiPresentation;
        previous = next;
        length += nextLength;
    }
    // A flag is a pair of regional indicators, and a symbol asked to show as emoji (U+FE0F) takes
    // the two columns an emoji does.
    const bool pair = regional && length > 4;
    if (pair || presentation) {
        width = 2;
    }
    return {at, length, static_cast<std::size_t>(std::max(width, 0))};
}

} // namespace detail
} // namespace console
