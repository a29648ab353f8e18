// Recognition of sip: and sips: URIs by the SIP URI grammar:
//
//   uri       = ("sip:" / "sips:") [userinfo "@"] host [":" port] *(";" param) ["?" header *("&" header)]
//   userinfo  = user [":" password]
//   host      = hostname / IPv4 address / "[" IPv6 address "]"
//
// '@' is allowed nowhere but after the user information, so its position splits the text.
#include "NerraCoreUtils/StringUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <string_view>

namespace NerraCoreUtils {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphaNum(char c) {
    return isAlpha(c) || isDigit(c);
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return isAlphaNum(c) || std::strchr("-_.!~*'()", c) != nullptr;
}

// True when every character is unreserved, one of the extra characters, or a "%XX" escape;
// and, when nonEmpty, there is at least one.
bool isEscapedText(std::string_view text, const char* extra, bool nonEmpty) {
    if (nonEmpty && text.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (c == '\0' || (!isUnreserved(c) && std::strchr(extra, c) == nullptr)) {
            return false;
        }
    }
    return true;
}

bool isUserInfo(std::string_view userInfo) {
    const std::size_t colon = userInfo.find(':');
    const std::string_view user = userInfo.substr(0, colon);
    if (!isEscapedText(user, "&=+$,;?/", true)) {
        return false;
    }
    return colon == std::string_view::npos || isEscapedText(userInfo.substr(colon + 1), "&=+$,", false);
}

bool isIpv4Address(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (i < text.size() && isDigit(text[i]) && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        ++parts;
        if (i == text.size()) {
            return parts == 4;
        }
        if (text[i] != '.' || parts == 4) {
            return false;
        }
        ++i;
    }
}

// Labels of letters, digits and inner hyphens, separated by dots, one optional final dot; the
// last label begins with a letter (so that no dotted number passes as a name).
bool isHostName(std::string_view text) {
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || !isAlphaNum(label.front()) || !isAlphaNum(label.back())) {
            return false;
        }
        for (char c : label) {
            if (!isAlphaNum(c) && c != '-') {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return isAlpha(label.front());
        }
        start = dot + 1;
    }
}

bool isIpv6Reference(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const std::string address(text.substr(1, text.size() - 2));
    in6_addr parsed{};
    // inet_pton reads only up to a NUL: one inside would let whatever follows it pass unchecked.
    return address.find_first_of(std::string_view("%\0", 2)) == std::string::npos &&
           inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

bool isHost(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        return isIpv6Reference(text);
    }
    return isIpv4Address(text) || isHostName(text);
}

bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    long value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// Splits text at each separator and checks every piece.
template <class Check>
bool eachPiece(std::string_view text, char separator, Check check) {
    while (true) {
        const std::size_t at = text.find(separator);
        if (!check(text.substr(0, at))) {
            return false;
        }
        if (at == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(at + 1);
    }
}

// name [= value], both of parameter characters, the value not empty when '=' is there.
bool isParameter(std::string_view parameter) {
    constexpr const char* kParamExtra = "[]/:&+$";
    const std::size_t equals = parameter.find('=');
    if (!isEscapedText(parameter.substr(0, equals), kParamExtra, true)) {
        return false;
    }
    return equals == std::string_view::npos || isEscapedText(parameter.substr(equals + 1), kParamExtra, true);
}

// name = value; the value may be empty.
bool isHeader(std::string_view header) {
    constexpr const char* kHeaderExtra = "[]/?:+$";
    const std::size_t equals = header.find('=');
    return equals != std::string_view::npos && isEscapedText(header.substr(0, equals), kHeaderExtra, true) &&
           isEscapedText(header.substr(equals + 1), kHeaderExtra, false);
}

// host [":" port], where an IPv6 reference may itself hold colons.
bool isHostPort(std::string_view text) {
    std::size_t hostEnd = 0;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        hostEnd = close == std::string_view::npos ? text.size() : close + 1;
    } else {
        hostEnd = std::min(text.find(':'), text.size());
    }
    if (!isHost(text.substr(0, hostEnd))) {
        return false;
    }
    if (hostEnd == text.size()) {
        return true;
    }
    return text[hostEnd] == ':' && isPort(text.substr(hostEnd + 1));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isValidSipUri(const std::string& text) {
    std::string_view rest(text);
    if (startsWithIgnoringCase(rest, "sips:")) {
        rest.remove_prefix(5);
    } else if (startsWithIgnoringCase(rest, "sip:")) {
        rest.remove_prefix(4);
    } else {
        return false;
    }

    const std::size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        if (rest.find('@', at + 1) != std::string_view::npos || !isUserInfo(rest.substr(0, at))) {
            return false;
        }
        rest.remove_prefix(at + 1);
    }

    // The host part ends at the first ';' or '?'; neither can occur inside it.
    const std::size_t question = rest.find('?');
    const std::string_view beforeHeaders = rest.substr(0, question);
    const std::size_t semicolon = beforeHeaders.find(';');
    if (!isHostPort(beforeHeaders.substr(0, semicolon))) {
        return false;
    }
    if (semicolon != std::string_view::npos &&
        !eachPiece(beforeHeaders.substr(semicolon + 1), ';', isParameter)) {
        return false;
    }
    return question == std::string_view::npos || eachPiece(rest.substr(question + 1), '&', isHeader);
}

} // namespace NerraCoreUtils
