#pragma once
// Reading and writing UTF-8 one character at a time. Well-formed means what the standard allows:
// no overlong forms, no surrogates, nothing past U+10FFFF, no cut-off sequence. Any thread.
#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

/// The length of the well-formed sequence at `at` (1 for ASCII), with its code point in `point`;
/// 0 when the byte there starts none.
[[nodiscard]] std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& point);

/// Appends the code point's UTF-8 bytes.
void appendUtf8(std::string& out, char32_t point);

/// A locale whose character set is UTF-8 (the environment's when it is one, else C.UTF-8), for
/// measuring and case-mapping wide characters whatever LC_CTYPE says; made once, never freed.
[[nodiscard]] locale_t utf8Locale();

/// True when every byte is ASCII.
[[nodiscard]] bool isAscii(std::string_view text);

} // namespace console
