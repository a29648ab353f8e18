// Writing results as text tables or JSON documents.
#include "Output.h"

#include "support/PlainMutex.h"
#include "TextWidth.h"
#include "TimeText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <numeric>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace console {
namespace {

/// A shrinking column is never cut below this many columns.
constexpr std::size_t kNarrowestColumn = 8;
constexpr std::size_t kColumnGap = 2;

std::string lineText(const ItemView& item) {
    return item.line == 0 ? "-" : std::to_string(item.line);
}

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string prefix(const Location& where) {
    if (where.source.empty()) {
        return "error: ";
    }
    return where.source + ":" + std::to_string(where.line) + ": ";
}

/// The width of a line with the columns not dropped.
std::size_t lineWidth(const std::vector<std::size_t>& widths, const std::vector<bool>& dropped) {
    std::size_t total = 0;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (!dropped[i]) {
            total += widths[i];
            ++shown;
        }
    }
    return shown == 0 ? 0 : total + kColumnGap * (shown - 1);
}

/// Widths that fit the limit: the widest shrinking column gives up room first.
void fitColumns(const std::vector<Column>& columns, std::vector<std::size_t>& widths, const std::vector<bool>& dropped,
                std::size_t maxWidth) {
    if (maxWidth == 0 || widths.empty()) {
        return;
    }
    while (lineWidth(widths, dropped) > maxWidth) {
        std::size_t widest = widths.size();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (!dropped[i] && columns[i].shrinks && widths[i] > kNarrowestColumn &&
                (widest == widths.size() || widths[i] > widths[widest])) {
                widest = i;
            }
        }
        if (widest == widths.size()) {
            return;
        }
        const std::size_t excess = lineWidth(widths, dropped) - maxWidth;
        widths[widest] -= std::min(excess, widths[widest] - kNarrowestColumn);
    }
}

} // namespace

Output::~Output() {
    endCommand();
}

void Output::text(const std::string& lines) {
    mivo::PlainLock guard(m_lock);
    put(lines);
    if (!lines.empty() && lines.back() != '\n') {
        put("\n");
    }
}

void Output::raw(const std::string& bytes) {
    mivo::PlainLock guard(m_lock);
    put(bytes);
}

void Output::document(const nlohmann::ordered_json& document) {
    nlohmann::ordered_json versioned{{"version", kJsonVersion}};
    versioned.update(document);
    const std::string line = dumpJson(versioned) + '\n';
    mivo::PlainLock guard(m_lock);
    put(line);
}

void Output::put(std::string_view bytes) {
    if (m_pagerInput >= 0) {
        // A pager that has ended (the user left it) takes nothing more: the rest is dropped.
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_pagerInput, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return;
    }
    if (!m_paging) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return;
    }
    // Rows as the terminal shows them: a line wider than the screen takes several.
    std::size_t lineStart = m_held.rfind('\n');
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    m_held.append(bytes);
    for (std::size_t at = lineStart; at < m_held.size();) {
        const std::size_t end = m_held.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        const std::size_t width = displayWidth(m_held.substr(at, end - at));
        m_heldRows += m_screenColumns == 0 || width == 0 ? 1 : (width + m_screenColumns - 1) / m_screenColumns;
        at = end + 1;
    }
    // The prompt needs a row of its own after the output.
    if (m_heldRows + 1 >= m_screenRows) {
        startPager();
    }
}

void Output::startPager() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_paging = false;
        put(std::exchange(m_held, {}));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // The console keeps SIGINT and SIGTERM blocked in every thread and ignores SIGPIPE; the pager
    // gets them as a program started from the shell would.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGTSTP}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    char* argv[] = {shell.data(), dashC.data(), m_pager.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    std::cout.flush();
    if (spawned != 0) {
        ::close(ends[1]);
        m_paging = false;
        put(std::exchange(m_held, {}));
        return;
    }
    m_pagerPid = pid;
    m_pagerInput = ends[1];
    put(std::exchange(m_held, {}));
}

void Output::beginCommand() {
    if (m_pager.empty()) {
        return;
    }
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        return;
    }
    mivo::PlainLock guard(m_lock);
    m_paging = true;
    m_held.clear();
    m_heldRows = 0;
    m_screenRows = size.ws_row;
    m_screenColumns = size.ws_col;
}

void Output::endCommand() {
    int pid = -1;
    {
        mivo::PlainLock guard(m_lock);
        m_paging = false;
        if (m_pagerInput < 0) {
            put(std::exchange(m_held, {}));
            return;
        }
        ::close(m_pagerInput);
        m_pagerInput = -1;
        pid = std::exchange(m_pagerPid, -1);
    }
    // Outside the lock: the services dispatcher may print meanwhile, to the terminal.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string pagerCommand(bool disabled) {
    if (disabled || !::isatty(STDOUT_FILENO)) {
        return {};
    }
    const char* pager = std::getenv("PAGER");
    if (!pager) {
        return "less -FRX";
    }
    // Blanks alone name no program: the output would go nowhere.
    const std::string command(pager);
    return command.find_first_not_of(" \t") == std::string::npos ? std::string() : command;
}

void Output::error(const Location& where, const std::string& command, const std::string& message,
                   const std::string& usage) {
    if (m_json) {
        nlohmann::ordered_json doc{{"command", command}, {"ok", false}, {"error", message}};
        if (!usage.empty()) {
            doc["usage"] = usage;
        }
        if (!where.source.empty()) {
            doc["script"] = where.source;
            doc["line"] = where.line;
        }
        document(doc);
        return;
    }
    mivo::PlainLock guard(m_lock);
    std::cerr << prefix(where) << printable(message) << '\n';
    if (!usage.empty()) {
        std::cerr << "usage: " << usage << '\n';
    }
    std::cerr.flush();
}

void Output::note(const std::string& message) {
    if (m_json) {
        document({{"event", "note"}, {"note", message}});
        return;
    }
    mivo::PlainLock guard(m_lock);
    std::cerr << "note: " << printable(message) << '\n';
    std::cerr.flush();
}

TableLayout::TableLayout(std::vector<Column> columns)
    : m_columns(std::move(columns)), m_widths(m_columns.size(), 0), m_dropped(m_columns.size(), false) {
    std::vector<std::string> headers;
    for (const auto& column : m_columns) {
        headers.push_back(column.header);
    }
    measure(headers);
}

void TableLayout::measure(const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < m_widths.size(); ++i) {
        m_widths[i] = std::max(m_widths[i], displayWidth(row[i]));
    }
}

void TableLayout::fit(std::size_t maxWidth) {
    m_maxWidth = maxWidth;
    const auto natural = m_widths;
    fitColumns(m_columns, m_widths, m_dropped, maxWidth);
    // Cutting was not enough: the least useful column goes, and the others get their room back.
    while (maxWidth != 0 && lineWidth(m_widths, m_dropped) > maxWidth) {
        std::size_t next = m_columns.size();
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (!m_dropped[i] && m_columns[i].dropOrder > 0 &&
                (next == m_columns.size() || m_columns[i].dropOrder < m_columns[next].dropOrder)) {
                next = i;
            }
        }
        if (next == m_columns.size()) {
            return;
        }
        m_dropped[next] = true;
        m_widths = natural;
        fitColumns(m_columns, m_widths, m_dropped, maxWidth);
    }
}

std::string TableLayout::line(const std::vector<std::string>& row) const {
    std::size_t last = 0;
    for (std::size_t i = 0; i < row.size() && i < m_widths.size(); ++i) {
        if (!m_dropped[i]) {
            last = i;
        }
    }
    std::string line;
    for (std::size_t i = 0; i <= last && i < row.size(); ++i) {
        if (m_dropped[i]) {
            continue;
        }
        const std::string cell = fitToWidth(row[i], m_widths[i]);
        line += cell;
        if (i < last) {
            line.append(m_widths[i] - std::min(m_widths[i], shownWidth(cell)) + kColumnGap, ' ');
        }
    }
    return line + '\n';
}

std::string TableLayout::footnote() const {
    std::string names;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_dropped[i]) {
            names += (names.empty() ? "" : ", ") + m_columns[i].header;
        }
    }
    return names.empty() ? std::string()
                         : "(" + names + " left out to fit " + std::to_string(m_maxWidth) + " columns)\n";
}

std::string TableLayout::head() const {
    std::vector<std::string> headers;
    std::vector<std::string> rule;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        headers.push_back(m_columns[i].header);
        rule.emplace_back(m_widths[i], '-');
    }
    return line(headers) + line(rule);
}

std::string renderTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                        std::size_t maxWidth) {
    TableLayout layout(columns);
    for (const auto& row : rows) {
        layout.measure(row);
    }
    layout.fit(maxWidth);
    std::string table = layout.head();
    for (const auto& row : rows) {
        table += layout.line(row);
    }
    return table + layout.footnote();
}

namespace {

std::string durationText(std::int64_t seconds) {
    return seconds > 0 ? formatDuration(seconds) : "-";
}

} // namespace

std::vector<Column> callColumns() {
    return {{"ID"},      {"WHEN"},           {"KIND"},        {"STATE"},
            {"PARTIES", true}, {"NUMBER", true, 2}, {"LINE", false, 1}, {"DURATION", false, 3}};
}

std::vector<std::string> callRow(const Event& call) {
    const ItemView& item = *call.item;
    return {std::to_string(item.id), formatTime(item.time), kindAndMedia(item), stateText(item),
            partiesText(call),       orDash(item.number),   lineText(item),     durationText(item.duration)};
}

std::vector<Column> chatColumns() {
    return {{"ID"}, {"WHEN"}, {"STATE"}, {"PARTIES", true}};
}

std::vector<std::string> chatRow(const Event& chat) {
    return {std::to_string(chat.item->id), formatTime(chat.item->time), stateText(*chat.item), partiesText(chat)};
}

std::string eventTable(const std::vector<const Event*>& events, std::vector<Column> (*columns)(),
                       std::vector<std::string> (*row)(const Event&), std::size_t maxWidth, const std::string& none) {
    if (events.empty()) {
        return none;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(events.size());
    for (const Event* event : events) {
        rows.push_back(row(*event));
    }
    return renderTable(columns(), rows, maxWidth);
}

std::string groupTable(const std::vector<EventGroup>& groups, std::size_t maxWidth) {
    if (groups.empty()) {
        return "no calls\n";
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(groups.size());
    for (const auto& group : groups) {
        const Event& newest = *group.events.front();
        bool unread = false;
        bool deleted = false;
        std::int64_t seconds = 0;
        for (const Event* event : group.events) {
            unread = unread || !event->item->read;
            deleted = deleted || event->item->deleted;
            seconds += event->item->duration;
        }
        rows.push_back({std::to_string(newest.item->id), formatTime(newest.item->time), kindAndMedia(*newest.item),
                        std::to_string(group.events.size()), std::string(unread ? "unread" : "read") + (deleted ? ", deleted" : ""),
                        partiesText(newest), orDash(newest.item->number), durationText(seconds)});
    }
    return renderTable({{"ID"},
                        {"WHEN"},
                        {"KIND"},
                        {"COUNT"},
                        {"STATE"},
                        {"PARTIES", true},
                        {"NUMBER", true, 1},
                        {"DURATION", false, 2}},
                       rows, maxWidth);
}

std::string itemLine(char sign, const Event& event) {
    const ItemView& item = *event.item;
    std::string line = std::string(1, sign) + " #" + std::to_string(item.id) + "  " + formatTime(item.time) + "  " +
                       kindAndMedia(item) + "  " + stateText(item) + "  " + partiesText(event);
    if (!item.number.empty()) {
        line += "  " + item.number;
    }
    if (item.line != 0) {
        line += "  line " + lineText(item);
    }
    return printable(line);
}

nlohmann::ordered_json partyJson(const PartyView& party) {
    return {{"name", party.name}, {"jid", party.jid}, {"numbers", party.numbers}};
}

nlohmann::ordered_json itemJson(const Event& event) {
    const ItemView& item = *event.item;
    nlohmann::ordered_json parties = nlohmann::ordered_json::array();
    for (const auto& party : shownParties(event)) {
        parties.push_back(partyJson(party));
    }
    return {{"id", item.id},           {"time", item.time},           {"when", isoTime(item.time)},
            {"kind", kindText(item)},  {"media", mediaText(item)},    {"read", item.read},
            {"deleted", item.deleted}, {"duration", item.duration},   {"parties", parties},
            {"number", item.number},   {"huntGroup", item.huntGroup}, {"line", item.line}};
}

nlohmann::ordered_json itemsJson(const std::vector<ItemRef>& items) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        list.push_back(itemJson({item, nullptr}));
    }
    return list;
}

nlohmann::ordered_json eventsJson(const std::vector<const Event*>& events) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Event* event : events) {
        list.push_back(itemJson(*event));
    }
    return list;
}

std::string dumpJson(const nlohmann::ordered_json& document) {
    // Replacement characters keep a document valid even if a stored name is not UTF-8.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace console
