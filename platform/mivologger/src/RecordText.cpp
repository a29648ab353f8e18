// Escaping of record text for the sinks.
#include "RecordText.h"

#include <cstddef>
#include <cstdint>

namespace mivo::logging::internal {
namespace {

/// The length of the well-formed UTF-8 sequence of a non-ASCII character at `at`, or 0 when the
/// bytes there are none. The second byte's range rules out overlong forms, surrogates and values
/// past U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

/// True for the well-formed sequences that are still written escaped: C1 controls (C2 80 to
/// C2 9F) and the line and paragraph separators (E2 80 A8, E2 80 A9).
bool breaksLines(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 2) {
        return byte(0) == 0xC2 && byte(1) <= 0x9F;
    }
    return sequence.size() == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9);
}

/// How the byte at `at` and those after it that belong with it are written: the length taken, and
/// whether they go out escaped.
struct Piece {
    std::size_t length;
    bool escaped;
};

Piece pieceAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        return {1, c < 0x20 || c == 0x7F || c == '\\'};
    }
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
        return {1, true};
    }
    return {length, breaksLines(text.substr(at, length))};
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    switch (c) {
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        out += "\\x";
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
}

} // namespace

bool needsEscaping(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        if (piece.escaped) {
            return true;
        }
        at += piece.length;
    }
    return false;
}

std::string escapeRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        if (!piece.escaped) {
            out.append(text, at, piece.length);
        } else {
            for (std::size_t i = 0; i < piece.length; ++i) {
                appendEscaped(out, static_cast<unsigned char>(text[at + i]));
            }
        }
        at += piece.length;
    }
    return out;
}

} // namespace mivo::logging::internal
