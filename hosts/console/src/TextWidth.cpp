// Outside text escaped for the terminal, and its display width.
#include "TextWidth.h"

#include "Utf8.h"

#include "support/EscapedText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

/// Where the lines a long line breaks into start: under its description when it has one (text
/// after a gap of two blanks, as option lists have), else under its first word.
std::size_t hangingIndent(std::string_view line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    const std::size_t description = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
    const std::size_t hang = description == std::string_view::npos ? indent : shownWidth(std::string(line.substr(0, description)));
    // A hang that leaves room for a word or two only is not worth keeping.
    constexpr std::size_t kLeastRoom = 16;
    return hang + kLeastRoom <= width ? hang : 0;
}

/// The longest start of `word` that takes at most `room` columns (at least one character).
std::size_t cutAt(const std::string& word, std::size_t room) {
    std::size_t used = 0;
    std::size_t end = 0;
    forEachGrapheme(word, [&](const Grapheme& grapheme) {
        if (end == grapheme.begin && (end == 0 || used + grapheme.width <= room)) {
            used += grapheme.width;
            end = grapheme.begin + grapheme.length;
        }
    });
    return end;
}

void wrapLine(std::string_view line, std::size_t width, std::string& out) {
    const std::size_t hang = hangingIndent(line, width);
    std::string current;
    std::size_t used = 0;
    bool wordOnLine = false;
    const auto breakLine = [&] {
        out += current;
        out += '\n';
        current.assign(hang, ' ');
        used = hang;
        wordOnLine = false;
    };
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t wordStart = std::min(line.find_first_not_of(' ', at), line.size());
        const std::size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
        const std::string blanks(line.substr(at, wordStart - at));
        std::string word(line.substr(wordStart, wordEnd - wordStart));
        at = wordEnd;
        if (word.empty()) {
            break;  // blanks at the end of the line
        }
        std::size_t wordWidth = shownWidth(word);
        if (wordOnLine && used + blanks.size() + wordWidth > width) {
            breakLine();
        } else {
            current += blanks;
            used += blanks.size();
        }
        // Only a word wider than a whole line is cut.
        while (used + wordWidth > width && used < width) {
            const std::size_t end = cutAt(word, width - used);
            current += word.substr(0, end);
            word.erase(0, end);
            breakLine();
            wordWidth = shownWidth(word);
        }
        current += word;
        used += wordWidth;
        wordOnLine = true;
    }
    out += current;
}

} // namespace

std::string wrapToWidth(const std::string& shown, std::size_t width) {
    if (width == 0) {
        return shown;
    }
    std::string wrapped;
    wrapped.reserve(shown.size() + shown.size() / 8);
    for (std::size_t at = 0; at <= shown.size();) {
        const std::size_t end = std::min(shown.find('\n', at), shown.size());
        const std::string_view line(shown.data() + at, end - at);
        if (shownWidth(std::string(line)) <= width) {
            wrapped += line;
        } else {
            wrapLine(line, width, wrapped);
        }
        if (end == shown.size()) {
            break;
        }
        wrapped += '\n';
        at = end + 1;
    }
    return wrapped;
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
