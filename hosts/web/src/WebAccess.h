#pragma once
// Who may use the web view. The server listens on the loopback address only, but every local
// user can reach that port, and a page of any web site open in the user's browser can send
// requests to it. So a request is served only when
//
//   1. its Host header is exactly the address the server printed: a name that resolves to the
//      loopback address (DNS rebinding) gets no answer for that foreign origin;
//   2. it carries the token, as the cookie the first load set (or, on that first load of the page,
//      in the query): the token is printed to the owner alone;
//   3. it changes nothing unless it is a POST whose Origin is the printed address: another site
//      cannot make the browser change the history on the user's behalf.
//
// Pure functions of the request's fields, so any thread of the server may call them.
#include <string>

namespace web {

/// 128 random bits from the system's generator as 32 lowercase hex digits; empty when the
/// generator cannot be read.
[[nodiscard]] std::string makeToken();

/// Equality that takes the same time wherever the texts first differ.
[[nodiscard]] bool sameSecret(const std::string& a, const std::string& b);

/// What a request must match: the printed address and token.
struct AccessRules {
    std::string host;   ///< "127.0.0.1:PORT"
    std::string token;

    /// "http://127.0.0.1:PORT".
    [[nodiscard]] std::string origin() const { return "http://" + host; }
    /// The cookie that holds the token; named after the port, because a browser sends the cookies
    /// of 127.0.0.1 to every port of it and two views may be open at once.
    [[nodiscard]] std::string cookieName() const;
    /// The Set-Cookie value for the first load: HttpOnly (no script reads it), SameSite=Strict
    /// (no other site's request carries it).
    [[nodiscard]] std::string setCookie() const;
};

/// The fields of a request that decide.
struct RequestFacts {
    std::string method;
    std::string host;          ///< the Host header; empty when missing
    std::string cookieHeader;  ///< the Cookie header; empty when missing
    std::string queryToken;    ///< the `token` query parameter; empty when missing
    std::string origin;        ///< the Origin header; empty when missing
    bool changes = false;      ///< the path is one that changes the history
};

enum class Verdict {
    Allowed,
    ForeignHost,    ///< 403
    NoToken,        ///< 401
    WrongMethod,    ///< 405: a change asked for by another method than POST
    ForeignOrigin,  ///< 403: a POST without the printed Origin
};

[[nodiscard]] Verdict judge(const AccessRules& rules, const RequestFacts& request);

/// The token of the named cookie in a Cookie header; empty when it is not there.
[[nodiscard]] std::string cookieValue(const std::string& cookieHeader, const std::string& name);

} // namespace web
