// Remembered digit keys of phone numbers.
#include "NumberKeys.h"

#include <string_view>

namespace console {

std::string NumberKeys::digitsIn(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

bool NumberKeys::looksLikeNumber(const std::string& text) {
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (std::string_view(" +-().").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return digit;
}

const std::string& NumberKeys::digitsOf(const std::string& number) {
    const auto found = m_digits.find(number);
    if (found != m_digits.end()) {
        return found->second;
    }
    // A SIP URI's user part is an address, not a number.
    const bool address = number.find('@') != std::string::npos || number.find(':') != std::string::npos;
    return m_digits.emplace(number, address ? std::string() : digitsIn(m_normaliser(number))).first->second;
}

} // namespace console
