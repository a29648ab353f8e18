// Outside text escaped for the terminal, and its display width.
#include "TextWidth.h"

#include "Utf8.h"

#include "support/EscapedText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>
#include <string_view>
#include <vector>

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

/// The characters of the shown text, each with its width.
struct Shown {
    std::size_t begin;  ///< where its bytes start in the shown text
    std::size_t length;
    std::size_t width;
};

std::vector<Shown> shownCharacters(const std::string& shown) {
    std::vector<Shown> characters;
    const locale_t locale = utf8Locale();
    const locale_t previous = locale != static_cast<locale_t>(0) ? uselocale(locale) : static_cast<locale_t>(0);
    for (std::size_t at = 0; at < shown.size();) {
        char32_t point = 0;
        const std::size_t length = utf8SequenceAt(shown, at, point);
        const int width = wcwidth(static_cast<wchar_t>(point));
        // A character the table does not know still takes room on most terminals.
        characters.push_back({at, length, width < 0 ? 1u : static_cast<std::size_t>(width)});
        at += length;
    }
    if (previous != static_cast<locale_t>(0)) {
        uselocale(previous);
    }
    return characters;
}

} // namespace

void useEnvironmentLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers and the C library's messages stay as the program writes them.
    std::setlocale(LC_NUMERIC, "C");
}

std::string printable(const std::string& text) {
    return plainAscii(text) ? text : mivo::escapedText(text);
}

std::size_t displayWidth(const std::string& text) {
    return plainAscii(text) ? text.size() : shownWidth(printable(text));
}

std::size_t shownWidth(const std::string& shown) {
    std::size_t width = 0;
    for (const auto& character : shownCharacters(shown)) {
        width += character.width;
    }
    return width;
}

std::string fitToWidth(const std::string& text, std::size_t width) {
    if (plainAscii(text) && text.size() <= width) {
        return text;
    }
    const std::string shown = printable(text);
    const auto characters = shownCharacters(shown);
    std::size_t total = 0;
    for (const auto& character : characters) {
        total += character.width;
    }
    if (total <= width) {
        return shown;
    }
    if (width == 0) {
        return {};
    }
    // Room for the ellipsis; combining marks after the last kept letter stay with it.
    std::size_t used = 0;
    std::size_t end = 0;
    for (const auto& character : characters) {
        if (used + character.width > width - 1) {
            break;
        }
        used += character.width;
        end = character.begin + character.length;
    }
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
