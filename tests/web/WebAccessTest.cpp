// The checks every request of the web view passes before it is served.
#include "WebAccess.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Runs web::judge over a table of requests against one fixed set of rules, then checks the shape
// and variety of what web::makeToken returns. The rules and the cookie below share one port and
// one token, and the rows are built from those two constants. Each refused row departs from an
// acceptable request in one respect, so its verdict shows which check caught it.
const web::AccessRules kRules{"127.0.0.1:40137", "4aa7808f315cdbeb396387dbbaa7dc3f"};
// The cookie's name carries the port and its value the token of kRules. Change all three together,
// or the rows expected to pass will fail.
const std::string kCookie = "history-web-40137=4aa7808f315cdbeb396387dbbaa7dc3f";

TEST(WebAccess, JudgesEachRequestByHostTokenMethodAndOrigin) {
    struct Case {
        const char* what;
        web::RequestFacts request;
        web::Verdict verdict;
    };
    // The fields of a request are its method, Host, cookies, token from the query, Origin, and
    // whether it changes anything. Rows that only read leave Origin empty and still pass.
    const Case cases[] = {
        {"the page's own read", {"GET", "127.0.0.1:40137", kCookie, "", "", false}, web::Verdict::Allowed},
        {"the first load, token in the query", {"GET", "127.0.0.1:40137", "", kRules.token, "", false},
         web::Verdict::Allowed},
        {"the cookie among others", {"GET", "127.0.0.1:40137", "theme=dark; " + kCookie + "; x=1", "", "", false},
         web::Verdict::Allowed},
        {"the page's own change", {"POST", "127.0.0.1:40137", kCookie, "", "http://127.0.0.1:40137", true},
         web::Verdict::Allowed},
        {"no token", {"GET", "127.0.0.1:40137", "", "", "", false}, web::Verdict::NoToken},
        // The browser sends the cookies of 127.0.0.1 to every port: another view's cookie is no token here.
        {"the cookie of the view on another port",
         {"GET", "127.0.0.1:40137", "history-web-40138=4aa7808f315cdbeb396387dbbaa7dc3f", "", "", false},
         web::Verdict::NoToken},
        {"a cookie whose name only ends in ours",
         {"GET", "127.0.0.1:40137", "xhistory-web-40137=4aa7808f315cdbeb396387dbbaa7dc3f", "", "", false},
         web::Verdict::NoToken},
        {"the token cut short", {"GET", "127.0.0.1:40137", kCookie.substr(0, kCookie.size() - 1), "", "", false},
         web::Verdict::NoToken},
        {"the token with more after it", {"GET", "127.0.0.1:40137", kCookie + "0", "", "", false},
         web::Verdict::NoToken},
        // The Host comes first: a rebound name learns nothing, not even whether its token was right.
        {"a rebound name", {"GET", "attacker.example:40137", kCookie, "", "", false}, web::Verdict::ForeignHost},
        {"localhost", {"GET", "localhost:40137", kCookie, "", "", false}, web::Verdict::ForeignHost},
        {"no Host", {"GET", "", kCookie, "", "", false}, web::Verdict::ForeignHost},
        {"a change by GET", {"GET", "127.0.0.1:40137", kCookie, "", "http://127.0.0.1:40137", true},
         web::Verdict::WrongMethod},
        {"a change from another site", {"POST", "127.0.0.1:40137", kCookie, "", "http://attacker.example", true},
         web::Verdict::ForeignOrigin},
        {"a change from another port", {"POST", "127.0.0.1:40137", kCookie, "", "http://127.0.0.1:40138", true},
         web::Verdict::ForeignOrigin},
        {"a change without Origin", {"POST", "127.0.0.1:40137", kCookie, "", "", true}, web::Verdict::ForeignOrigin},
        {"a change without token", {"POST", "127.0.0.1:40137", "", "", "http://127.0.0.1:40137", true},
         web::Verdict::NoToken},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the printed label tells which
    // row failed.
    for (const auto& test : cases) {
        EXPECT_EQ(web::judge(kRules, test.request), test.verdict) << test.what;
    }
}

TEST(WebAccess, TokensAre128RandomBitsInHex) {
    // The set drops duplicates, so it reaches 64 entries only if no two tokens are equal.
    std::set<std::string> tokens;
    for (int i = 0; i < 64; ++i) {
        const auto token = web::makeToken();
        // 32 hex digits of 4 bits each make 128 bits. A wrong length ends the test at once.
        ASSERT_EQ(token.size(), 32U);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 64U);
}

} // namespace
