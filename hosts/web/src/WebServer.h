#pragma once
// The web view's HTTP server: the page, its script and style (compiled in), the lists as JSON,
// the event stream of their changes, and the changes the page asks for. Listens on 127.0.0.1
// only; every request passes the checks of WebAccess.h first.
//
//   main thread ── bind() ── serve() ─────────────────────────────── returns once stopped
//   server threads (a pool): one request at a time each; an event stream holds its thread
//        └─ HistoryBackend (any thread) ── the plug-in's service / the read-only file
//   any thread ── stop(): ends the streams, then the server
#include "HistoryBackend.h"
#include "WebAccess.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace web {

class WebServer {
public:
    /// Threads that serve requests; each open event stream holds one.
    static constexpr std::size_t kThreads = 24;
    /// Open event streams at most; beyond, a new one is refused (503) and the page retries.
    static constexpr int kMaxStreams = 16;

    /// `about` goes into the lists documents (mode, user, historyFile, recording).
    WebServer(HistoryBackend& backend, nlohmann::ordered_json about, std::string token);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// Binds 127.0.0.1:port (0: any free port); false when it cannot. Main thread, once.
    [[nodiscard]] bool bind(int port);
    /// "http://127.0.0.1:PORT/?token=TOKEN", after bind().
    [[nodiscard]] std::string address() const;
    /// Serves until stop(); main thread. Returns once every server thread has ended.
    bool serve();
    /// Any thread, also before serve() began (then serve() returns at once).
    void stop();

private:
    void route();

    HistoryBackend& m_backend;
    const nlohmann::ordered_json m_about;
    AccessRules m_rules;  ///< set by bind(), read-only while serving
    std::unique_ptr<httplib::Server> m_server;
    std::atomic<int> m_streams{0};
    std::atomic<bool> m_stopped{false};
};

} // namespace web
