// Routes of the web view, and the checks in front of them.
#include "WebServer.h"

#include "Output.h"
#include "WebPage.h"

#include <httplib.h>

#include <chrono>
#include <limits>
#include <utility>

namespace web {
namespace {

/// Only the page's own script and style, from this server; nothing inline, nothing from elsewhere.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr char kJsonType[] = "application/json";
// In bytes, 65536. Ten thousand five-digit ids with their commas take about 60000, so with longer
// ids this limit is reached before kMaxIds.
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxIds = 10000;
/// An event stream sends a comment this often while nothing changes, so a dead peer is noticed.
constexpr std::chrono::seconds kKeepAlive{15};

// One change the page can ask for. Both changesHistory() and route() read the table of these, so a
// new entry gets its handler and the stricter checks together.
struct ChangeRoute {
    const char* path;
    const char* command;  ///< the console's command of the same change
    Change change;
};

constexpr ChangeRoute kChangeRoutes[] = {
    {"/api/read", "read", Change::Read},         {"/api/unread", "unread", Change::Unread},
    {"/api/delete", "delete", Change::Delete},   {"/api/undelete", "undelete", Change::Undelete},
    {"/api/purge", "purge", Change::Purge},
};
constexpr char kCallPath[] = "/api/call";

// Tells judge() whether to demand POST and the printed origin. A path that changes the history but
// is not known here would be served without those two checks.
bool changesHistory(const std::string& path) {
    if (path == kCallPath) {
        return true;
    }
    for (const auto& route : kChangeRoutes) {
        if (path == route.path) {
            return true;
        }
    }
    return false;
}

void reply(httplib::Response& response, int status, const nlohmann::ordered_json& document) {
    response.status = status;
    response.set_content(console::dumpJson(document), kJsonType);
}

// The command is left out when empty, as for requests refused before they reach a route.
nlohmann::ordered_json failure(const std::string& command, const std::string& error) {
    nlohmann::ordered_json document{{"version", console::kJsonVersion}};
    if (!command.empty()) {
        document["command"] = command;
    }
    document["ok"] = false;
    document["error"] = error;
    return document;
}

/// The ids of a change's body, {"ids": [number, ...]}; nothing with `error` set when it is not one.
std::optional<std::vector<std::int64_t>> idsOf(const std::string& body, std::string& error) {
    // With exceptions turned off, a body that is not JSON comes back as a discarded value, which
    // the next test catches. That test checks for the key before it is read, because reading a
    // missing key of a const object is not allowed.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("ids") || !document["ids"].is_array()) {
        error = "the body must be a JSON object {\"ids\": [number, ...]}";
        return std::nullopt;
    }
    const auto& list = document["ids"];
    // Exactly 10000 ids pass and 10001 do not; an empty list is refused here, so the backend is
    // never asked to change nothing.
    if (list.empty() || list.size() > kMaxIds) {
        error = "give between 1 and " + std::to_string(kMaxIds) + " event ids";
        return std::nullopt;
    }
    std::vector<std::int64_t> ids;
    for (const auto& id : list) {
        // Both "3" and 3.0 are refused. One bad id rejects the whole body, so no part of the list
        // is applied.
        if (!id.is_number_integer()) {
            error = "an event id is a whole number, not " + console::dumpJson(id);
            return std::nullopt;
        }
        ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

} // namespace

// The backend is held by reference and must outlive the server. The host in m_rules stays empty
// until bind() knows the port.
WebServer::WebServer(HistoryBackend& backend, nlohmann::ordered_json about, std::string token)
    : m_backend(backend), m_about(std::move(about)), m_server(std::make_unique<httplib::Server>()) {
    m_rules.token = std::move(token);
}

// Defined here because the unique_ptr needs the complete httplib::Server to delete it, and the
// header only declares that class.
WebServer::~WebServer() = default;

bool WebServer::bind(int port) {
    constexpr char kLoopback[] = "127.0.0.1";
    if (port == 0) {
        port = m_server->bind_to_any_port(kLoopback);
        if (port <= 0) {
            return false;
        }
    } else if (!m_server->bind_to_port(kLoopback, port)) {
        return false;
    }
    // Set after binding, since with port 0 the real port is known only now. The Host check, the
    // origin and the cookie name all derive from this text.
    m_rules.host = std::string(kLoopback) + ":" + std::to_string(port);
    route();
    return true;
}

std::string WebServer::address() const {
    return m_rules.origin() + "/?token=" + m_rules.token;
}

bool WebServer::serve() {
    if (m_stopped) {
        return true;
    }
    return m_server->listen_after_bind();
}

void WebServer::stop() {
    m_stopped = true;
    // The backend goes first: closing it ends the streams and wakes the threads waiting in next().
    // Otherwise such a thread could sit there for up to kKeepAlive while the server is stopping.
    m_backend.close();
    m_server->stop();
}

void WebServer::route() {
    auto& server = *m_server;
    // With 24 threads and at most 16 streams, 8 threads remain for ordinary requests however many
    // pages are open.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(kMaxBody);
    // In seconds. An idle connection occupies a thread of the pool while it waits for its next
    // request, so it is let go quickly.
    server.set_keep_alive_timeout(1);
    server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cache-Control", "no-store"}});

    // Runs before any route is looked up. Unhandled passes the request on to its route; Handled
    // ends it with the reply written here.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        RequestFacts facts{request.method,
                           request.get_header_value("Host"),
                           request.get_header_value("Cookie"),
                           request.get_param_value("token"),
                           request.get_header_value("Origin"),
                           changesHistory(request.path)};
        switch (judge(m_rules, facts)) {
        case Verdict::Allowed: return httplib::Server::HandlerResponse::Unhandled;
        case Verdict::ForeignHost: reply(response, 403, failure("", "this server answers only to " + m_rules.host)); break;
        case Verdict::NoToken: reply(response, 401, failure("", "open the address that history-web printed")); break;
        case Verdict::WrongMethod: reply(response, 405, failure("", "changes are asked for with POST")); break;
        case Verdict::ForeignOrigin: reply(response, 403, failure("", "a change must come from the page itself")); break;
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    // A request that arrives here has already shown the token, in the query or the cookie. The
    // redirect makes the browser load the page again without the query, this time identified by
    // its cookie.
    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.has_param("token")) {
            // The token moves into the cookie and out of the address bar and the browser's history.
            response.set_header("Set-Cookie", m_rules.setCookie());
            response.set_redirect("/", 303);
            return;
        }
        response.set_content(kIndexHtml, "text/html; charset=utf-8");
    });
    server.Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kAppJs, "text/javascript; charset=utf-8");
    });
    server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kStyleCss, "text/css; charset=utf-8");
    });

    server.Get("/api/lists", [this](const httplib::Request&, httplib::Response& response) {
        auto lists = m_backend.lists();
        if (!lists) {
            reply(response, 503, failure("", "the history cannot be read now"));
            return;
        }
        nlohmann::ordered_json document{{"version", console::kJsonVersion}};
        // update() overwrites equal keys, so the lists win over m_about, and m_about over the
        // version.
        document.update(m_about);
        document.update(*lists);
        reply(response, 200, document);
    });

    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        // The place is taken before the limit is tested, so two requests cannot both get the last
        // one: with 15 open, the first sees 15 and passes, the second sees 16 and gives its place
        // back. Each path out of this handler must return the place exactly once.
        if (m_streams.fetch_add(1) >= kMaxStreams) {
            m_streams.fetch_sub(1);
            reply(response, 503, failure("", "too many open event streams"));
            return;
        }
        nlohmann::ordered_json head{{"version", console::kJsonVersion}, {"event", "lists"}};
        head.update(m_about);
        // The head goes to the backend so that the stream's first message carries it together with
        // the lists.
        auto stream = m_backend.subscribe(head);
        if (!stream) {
            m_streams.fetch_sub(1);
            reply(response, 503, failure("", "the history cannot be read now"));
            return;
        }
        // The server calls the provider again and again until the stream ends or a write fails.
        // Its captured pointer keeps the stream alive, as the hub holds only a weak one.
        response.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                const auto message = stream->next(kKeepAlive);
                if (!message) {
                    sink.done();
                    return true;
                }
                // An empty message means the wait ran out. A line that starts with a colon is a
                // comment in an event stream, which the browser ignores, but writing it shows
                // whether the peer is still there.
                const std::string text = message->empty() ? std::string(": keep-alive\n\n") : *message;
                return sink.write(text.data(), text.size());
            },
            [this](bool) { m_streams.fetch_sub(1); });
    });

    for (const auto& route : kChangeRoutes) {
        // Capturing the route by reference is sound because it names an element of the static
        // table, not a copy local to the loop.
        server.Post(route.path, [this, &route](const httplib::Request& request, httplib::Response& response) {
            std::string error;
            const auto ids = idsOf(request.body, error);
            if (!ids) {
                reply(response, 400, failure(route.command, error));
                return;
            }
            // A body that cannot be used was answered with 400 above; 409 means the request was
            // well formed but the backend refused it, as the read-only one does for each change.
            if (error = m_backend.change(route.change, *ids); !error.empty()) {
                reply(response, 409, failure(route.command, error));
                return;
            }
            reply(response, 200,
                  {{"version", console::kJsonVersion}, {"command", route.command}, {"ok", true}, {"ids", *ids}});
        });
    }

    server.Post(kCallPath, [this](const httplib::Request& request, httplib::Response& response) {
        // A missing "recording" key counts as false. The test comes before parsing, so the body is
        // not looked at while recording is off.
        if (!m_about.value("recording", false)) {
            reply(response, 403, failure("call", "recording calls is not enabled (--allow-recording)"));
            return;
        }
        const auto call = nlohmann::json::parse(request.body, nullptr, false);
        if (call.is_discarded() || !call.is_object()) {
            reply(response, 400, failure("call", "the body must be a JSON object"));
            return;
        }
        std::string error;
        // The backend reads the call's keys, and the JSON library throws when a value has another
        // type than the one asked for. Caught here, that becomes a 400 like any other unusable
        // call.
        try {
            error = m_backend.recordCall(call);
        } catch (const nlohmann::json::exception&) {
            error = "a key of the call has the wrong type";
        }
        if (!error.empty()) {
            reply(response, 400, failure("call", error));
            return;
        }
        reply(response, 200, {{"version", console::kJsonVersion}, {"command", "call"}, {"ok", true}});
    });
}

} // namespace web
