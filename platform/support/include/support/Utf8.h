#pragma once
// Reading and writing UTF-8 one character at a time. Well-formed means what the standard allows:
// no overlong forms, no surrogates, nothing past U+10FFFF, no cut-off sequence. Any thread.
#include "MivoExport.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mivo {

/// The length of the well-formed sequence at `at` (1 for ASCII), with its code point in `point`;
/// 0 when the byte there starts none.
[[nodiscard]] MIVO_EXPORT std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& point);

/// Where no well-formed sequence starts at `at`: how many bytes one U+FFFD stands for, the longest
/// beginning of a well-formed sequence there (at least 1), as decoders that replace are asked to.
[[nodiscard]] MIVO_EXPORT std::size_t utf8ReplacedLengthAt(std::string_view text, std::size_t at);

/// Appends the code point's UTF-8 bytes (a scalar value: not a surrogate, at most U+10FFFF).
MIVO_EXPORT void appendUtf8(std::string& out, char32_t point);

} // namespace mivo
