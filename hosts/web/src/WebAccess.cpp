// The token and the checks every request of the web view passes.
#include "WebAccess.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace web {

// Decides from a random token and a request's own fields whether it may be served. makeToken()
// makes the secret, setCookie() hands it to the browser, and judge() finds it again with
// cookieValue() and compares it through sameSecret(). The host is checked first, then the token,
// then, for changes, the method and the origin; the first check that fails gives the verdict.
std::string makeToken() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what is already filled.
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {};
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * bytes.size());
    for (const auto byte : bytes) {
        token.push_back(kDigits[byte >> 4]);
        token.push_back(kDigits[byte & 0x0f]);
    }
    return token;
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences are gathered over the whole length instead of returning at the first one,
        // which keeps the time independent of its position.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string AccessRules::cookieName() const {
    const auto colon = host.rfind(':');
    return "history-web-" + (colon == std::string::npos ? std::string("token") : host.substr(colon + 1));
}

std::string AccessRules::setCookie() const {
    return cookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string cookieValue(const std::string& cookieHeader, const std::string& name) {
    std::size_t at = 0;
    while (at < cookieHeader.size()) {
        auto end = cookieHeader.find(';', at);
        if (end == std::string::npos) {
            end = cookieHeader.size();
        }
        auto begin = cookieHeader.find_first_not_of(' ', at);
        if (begin != std::string::npos && begin < end) {
            const std::string pair = cookieHeader.substr(begin, end - begin);
            const auto equals = pair.find('=');
            // The whole name must match: "history-web-80" does not find the cookie
            // "history-web-8080".
            if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size()) {
                return pair.substr(equals + 1);
            }
        }
        at = end + 1;
    }
    return {};
}

Verdict judge(const AccessRules& rules, const RequestFacts& request) {
    if (request.host != rules.host) {
        return Verdict::ForeignHost;
    }
    const std::string cookie = cookieValue(request.cookieHeader, rules.cookieName());
    // Empty values are ruled out before the comparison, so a request without a token fails even
    // against an empty rules.token, which is what makeToken() returns on failure.
    const bool hasToken = (!cookie.empty() && sameSecret(cookie, rules.token)) ||
                          (!request.queryToken.empty() && sameSecret(request.queryToken, rules.token));
    if (!hasToken) {
        return Verdict::NoToken;
    }
    if (!request.changes) {
        return Verdict::Allowed;
    }
    if (request.method != "POST") {
        return Verdict::WrongMethod;
    }
    if (request.origin != rules.origin()) {
        return Verdict::ForeignOrigin;
    }
    return Verdict::Allowed;
}

} // namespace web
