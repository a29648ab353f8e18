#pragma once
// The console's Unicode text: walking UTF-8 by user-perceived characters (grapheme clusters) and
// the folded form text is compared in, both by libutf8proc so the console follows the Unicode
// tables rather than the C library's locale. Any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

/// True when every byte is ASCII.
[[nodiscard]] bool isAscii(std::string_view text);

/// The text in the form `find` and `--with` compare: compatibility-composed (NFKC) and case-folded,
/// so "Renée" typed composed, stored decomposed (e + U+0301) or written "RENÉE" all give the same
/// bytes. Text that is not UTF-8 is compared byte for byte, ASCII letters in lower case.
[[nodiscard]] std::string foldCase(const std::string& text);

/// Where `text` holds a zero-width joiner (U+200D) between two emoji, as in a family or a
/// profession emoji; elsewhere a joiner is invisible and is shown escaped.
[[nodiscard]] std::vector<std::size_t> emojiJoinersIn(std::string_view text);

/// One user-perceived character of well-formed UTF-8 text: where its bytes start, how many, and
/// the columns a terminal gives it (two for wide letters, emoji and flags, none for a lone mark).
struct Grapheme {
    std::size_t begin;
    std::size_t length;
    std::size_t width;
};

/// Calls `visit(const Grapheme&)` for each character of `text`; a byte that is not UTF-8 is one
/// character a column wide.
template <class Visit>
void forEachGrapheme(std::string_view text, Visit&& visit);

namespace detail {
/// The character starting at `at`; its width is filled in.
[[nodiscard]] Grapheme graphemeAt(std::string_view text, std::size_t at);
} // namespace detail

template <class Visit>
void forEachGrapheme(std::string_view text, Visit&& visit) {
    for (std::size_t at = 0; at < text.size();) {
        const Grapheme grapheme = detail::graphemeAt(text, at);
        visit(grapheme);
        at += grapheme.length;
    }
}

} // namespace console
