// Outside text escaped for the terminal, and its display width.
#include "TextWidth.h"

#include "Utf8.h"

#include "support/EscapedText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <string_view>

namespace console {
namespace {

/// True for text of printable ASCII without a backslash: shown as it is, one column a byte.
bool plainAscii(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

void useEnvironmentLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers and the C library's messages stay as the program writes them.
    std::setlocale(LC_NUMERIC, "C");
}

std::string printable(const std::string& text) {
    if (plainAscii(text)) {
        return text;
    }
    // The joiners inside an emoji stay, so a family shows as one; the text around them is escaped
    // as the log escapes it.
    constexpr std::size_t kJoinerLength = 3;
    std::string shown;
    std::size_t from = 0;
    for (const std::size_t joiner : emojiJoinersIn(text)) {
        shown += mivo::escapedText(text.substr(from, joiner - from));
        shown.append(text, joiner, kJoinerLength);
        from = joiner + kJoinerLength;
    }
    shown += mivo::escapedText(text.substr(from));
    return shown;
}

std::size_t displayWidth(const std::string& text) {
    return plainAscii(text) ? text.size() : shownWidth(printable(text));
}

std::size_t shownWidth(const std::string& shown) {
    if (isAscii(shown)) {
        return shown.size();
    }
    std::size_t width = 0;
    forEachGrapheme(shown, [&](const Grapheme& grapheme) { width += grapheme.width; });
    return width;
}

std::string fitToWidth(const std::string& text, std::size_t width) {
    if (plainAscii(text) && text.size() <= width) {
        return text;
    }
    const std::string shown = printable(text);
    if (shownWidth(shown) <= width) {
        return shown;
    }
    if (width == 0) {
        return {};
    }
    // Room for the ellipsis; a character is kept whole (a letter with its accents, an emoji with
    // its joined parts) or not at all.
    std::size_t used = 0;
    std::size_t end = 0;
    bool full = false;
    forEachGrapheme(shown, [&](const Grapheme& grapheme) {
        if (full || used + grapheme.width > width - 1) {
            full = true;
            return;
        }
        used += grapheme.width;
        end = grapheme.begin + grapheme.length;
    });
    return shown.substr(0, end) + "…";
}

std::size_t terminalWidth() {
    if (!isatty(STDOUT_FILENO)) {
        return 0;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 0;
    }
    return size.ws_col;
}

} // namespace console
