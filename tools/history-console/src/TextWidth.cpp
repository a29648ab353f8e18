// Display width of UTF-8 text, made safe for the terminal.
#include "TextWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace console {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// The locale whose character set measures the text: made once, never freed (process lifetime).
locale_t measuringLocale() {
    static const locale_t locale = [] {
        locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (environment != static_cast<locale_t>(0)) {
            if (std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0) {
                return environment;
            }
            freelocale(environment);
        }
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    }();
    return locale;
}

/// The code points of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
std::vector<char32_t> decode(const std::string& text) {
    std::vector<char32_t> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not characters.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (point < kSmallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)) {
            valid = false;
        }
        if (!valid) {
            points.push_back(kReplacement);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

bool isControl(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point < 0xA0);
}

std::string encode(char32_t point) {
    std::string bytes;
    if (point < 0x80) {
        bytes += static_cast<char>(point);
    } else if (point < 0x800) {
        bytes += static_cast<char>(0xC0 | (point >> 6));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (point >> 12));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (point >> 18));
        bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    }
    return bytes;
}

/// The characters of the text as they are shown, each with its width.
struct Shown {
    char32_t point;
    std::size_t width;
};

std::vector<Shown> shownCharacters(const std::string& text) {
    std::vector<Shown> shown;
    const locale_t locale = measuringLocale();
    const locale_t previous = locale != static_cast<locale_t>(0) ? uselocale(locale) : static_cast<locale_t>(0);
    for (char32_t point : decode(text)) {
        if (isControl(point)) {
            point = kReplacement;
        }
        const int width = wcwidth(static_cast<wchar_t>(point));
        // A character the table does not know still takes room on most terminals.
        shown.push_back({point, width < 0 ? 1u : static_cast<std::size_t>(width)});
    }
    if (previous != static_cast<locale_t>(0)) {
        uselocale(previous);
    }
    return shown;
}

} // namespace

void useEnvironmentLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers and the C library's messages stay as the program writes them.
    std::setlocale(LC_NUMERIC, "C");
}

std::string printable(const std::string& text) {
    std::string result;
    for (const auto& character : shownCharacters(text)) {
        result += encode(character.point);
    }
    return result;
}

std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const auto& character : shownCharacters(text)) {
        width += character.width;
    }
    return width;
}

std::string fitToWidth(const std::string& text, std::size_t width) {
    const auto characters = shownCharacters(text);
    std::size_t total = 0;
    for (const auto& character : characters) {
        total += character.width;
    }
    std::string result;
    if (total <= width) {
        for (const auto& character : characters) {
            result += encode(character.point);
        }
        return result;
    }
    if (width == 0) {
        return result;
    }
    // Room for the ellipsis; combining marks after the last kept letter stay with it.
    std::size_t used = 0;
    for (const auto& character : characters) {
        if (used + character.width > width - 1) {
            break;
        }
        used += character.width;
        result += encode(character.point);
    }
    return result + "…";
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
