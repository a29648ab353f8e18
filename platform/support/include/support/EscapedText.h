#pragma once
// Outside text made safe to write on one line of a log or a terminal: whatever it holds, it
// cannot break the line, move a cursor or send commands to a terminal.
//
// Written as they are: printable ASCII and well-formed UTF-8 of printable characters. Escaped:
//   - the backslash as \\ (so that every other escape is unambiguous),
//   - line feed, carriage return and tab as \n, \r and \t,
//   - every other C0 control and DEL as \xNN (two lower-case hex digits),
//   - the C1 controls and the line and paragraph separators (U+0080 to U+009F, U+2028, U+2029),
//     which some readers take for line breaks, as \xNN for each of their bytes,
//   - every byte that does not belong to a well-formed UTF-8 sequence (stray continuation bytes,
//     overlong forms, surrogates, values past U+10FFFF, cut-off sequences) as \xNN.
// Linear in the length of the text. Any thread.
#include "MivoExport.h"

#include <string>
#include <string_view>

namespace mivo {

/// True when the text would be written differently from how it is.
[[nodiscard]] MIVO_EXPORT bool needsEscaping(std::string_view text);

/// The text escaped as above.
[[nodiscard]] MIVO_EXPORT std::string escapedText(std::string_view text);

} // namespace mivo
