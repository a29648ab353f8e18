// Writing results as text tables or JSON documents.
#include "Output.h"

#include "TimeText.h"

#include <iostream>

namespace console {
namespace {

/// Characters on screen: UTF-8 continuation bytes take no room of their own.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

std::string lineText(const ItemView& item) {
    return item.line == 0 ? "-" : std::to_string(item.line);
}

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

} // namespace

void Output::text(const std::string& lines) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::cout << lines;
    if (!lines.empty() && lines.back() != '\n') {
        std::cout << '\n';
    }
    std::cout.flush();
}

void Output::document(const nlohmann::ordered_json& document) {
    // Replacement characters keep a document valid even if a stored name is not UTF-8.
    const std::string line = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard<std::mutex> guard(m_lock);
    std::cout << line << '\n';
    std::cout.flush();
}

void Output::error(const std::string& command, const std::string& message, const std::string& usage) {
    if (m_json) {
        nlohmann::ordered_json doc{{"command", command}, {"ok", false}, {"error", message}};
        if (!usage.empty()) {
            doc["usage"] = usage;
        }
        document(doc);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    std::cerr << "error: " << message << '\n';
    if (!usage.empty()) {
        std::cerr << "usage: " << usage << '\n';
    }
    std::cerr.flush();
}

void Output::warning(const std::string& message) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::cerr << "warning: " << message << '\n';
    std::cerr.flush();
}

std::string renderTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headers.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    };
    measure(headers);
    for (const auto& row : rows) {
        measure(row);
    }
    auto render = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line.append(widths[i] - displayWidth(row[i]) + 2, ' ');
            }
        }
        return line + '\n';
    };
    std::string table = render(headers);
    std::vector<std::string> rule;
    for (const auto width : widths) {
        rule.emplace_back(width, '-');
    }
    table += render(rule);
    for (const auto& row : rows) {
        table += render(row);
    }
    return table;
}

std::string callTable(const ItemViews& calls) {
    if (calls.empty()) {
        return "no calls\n";
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& call : calls) {
        rows.push_back({std::to_string(call.id), formatTime(call.time), kindText(call) + " " + mediaText(call),
                        stateText(call), partiesText(call), orDash(call.number), lineText(call),
                        call.duration > 0 ? formatDuration(call.duration) : "-"});
    }
    return renderTable({"ID", "WHEN", "KIND", "STATE", "PARTIES", "NUMBER", "LINE", "DURATION"}, rows);
}

std::string chatTable(const ItemViews& chats) {
    if (chats.empty()) {
        return "no chats\n";
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& chat : chats) {
        rows.push_back({std::to_string(chat.id), formatTime(chat.time), stateText(chat), partiesText(chat)});
    }
    return renderTable({"ID", "WHEN", "STATE", "PARTIES"}, rows);
}

std::string itemLine(char sign, const ItemView& item) {
    std::string line = std::string(1, sign) + " #" + std::to_string(item.id) + "  " + formatTime(item.time) + "  ";
    line += item.mediaType == MivoUnified::CommunicationHistoryMediaTypeEnum::MediaTypeChat
                ? std::string("chat")
                : kindText(item) + " " + mediaText(item);
    line += "  " + stateText(item) + "  " + partiesText(item);
    if (!item.number.empty()) {
        line += "  " + item.number;
    }
    if (item.line != 0) {
        line += "  line " + lineText(item);
    }
    return line;
}

nlohmann::ordered_json itemJson(const ItemView& item) {
    nlohmann::ordered_json parties = nlohmann::ordered_json::array();
    for (const auto& party : item.parties) {
        parties.push_back({{"name", party.name}, {"jid", party.jid}, {"numbers", party.numbers}});
    }
    return {{"id", item.id},           {"time", item.time},           {"when", formatTime(item.time)},
            {"kind", kindText(item)},  {"media", mediaText(item)},    {"read", item.read},
            {"deleted", item.deleted}, {"duration", item.duration},   {"parties", parties},
            {"number", item.number},   {"huntGroup", item.huntGroup}, {"line", item.line}};
}

nlohmann::ordered_json itemsJson(const ItemViews& items) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        list.push_back(itemJson(item));
    }
    return list;
}

} // namespace console
