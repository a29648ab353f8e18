// Escaping of outside text for one line.
#include "support/EscapedText.h"

#include "support/Utf8.h"

#include <cstddef>

namespace mivo {
namespace {

/// Well-formed characters that are still written escaped: some readers take them for line breaks
/// or for terminal controls, and the invisible and bidirectional format characters (zero-width
/// space and joiners, the marks, embeddings, overrides and isolates) reorder or hide what is
/// around them, so that a name or a number could be shown as another.
bool shownEscaped(char32_t point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           (point >= 0x200B && point <= 0x200F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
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
    char32_t point = 0;
    const std::size_t length = utf8SequenceAt(text, at, point);
    if (length == 0) {
        return {1, true};
    }
    return {length, shownEscaped(point)};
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

std::string escapedText(std::string_view text) {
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

} // namespace mivo
