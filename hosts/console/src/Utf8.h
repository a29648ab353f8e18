#pragma once
// The console's UTF-8 helpers beside the decoding and encoding of support/Utf8.h: a UTF-8 locale
// for the wide-character functions, and the ASCII test. Any thread.
#include "support/Utf8.h"

#include <locale.h>

#include <string_view>

namespace console {

using mivo::appendUtf8;
using mivo::utf8SequenceAt;

/// A locale whose character set is UTF-8 (the environment's when it is one, else C.UTF-8), for
/// measuring and case-mapping wide characters whatever LC_CTYPE says; made once, never freed.
[[nodiscard]] locale_t utf8Locale();

/// True when every byte is ASCII.
[[nodiscard]] bool isAscii(std::string_view text);

} // namespace console
