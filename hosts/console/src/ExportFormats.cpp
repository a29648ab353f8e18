// Writing events as CSV and as a JSON document.
#include "ExportFormats.h"

#include "Output.h"
#include "TimeText.h"

namespace console {

void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

namespace {

/// The parties of a row joined by "; ". A ';' of a party's own text that could be read as part of
/// a separator (before a blank or another ';', or at its end) is doubled, so that a name holding
/// "; " stays one party; any other text is kept exactly.
std::string csvParties(const Event& event) {
    std::string text;
    for (const auto& party : shownParties(event)) {
        if (!text.empty()) {
            text += kCsvPartySeparator;
        }
        const std::string own = partyText(party);
        for (std::size_t at = 0; at < own.size(); ++at) {
            text += own[at];
            if (own[at] == ';' && (at + 1 == own.size() || own[at + 1] == ' ' || own[at + 1] == ';')) {
                text += ';';
            }
        }
    }
    return text;
}

void appendCsvHeader(std::string& out) {
    const char* separator = "";
    for (const char* column : kCsvColumns) {
        out += separator;
        out += column;
        separator = ",";
    }
    out += "\r\n";
}

void appendCsvRow(std::string& out, const Event& event) {
    const ItemView& item = *event.item;
    const std::string fields[] = {std::to_string(item.id),
                                  isoTime(item.time),
                                  kindText(item),
                                  mediaText(item),
                                  item.read ? "true" : "false",
                                  item.deleted ? "true" : "false",
                                  std::to_string(item.duration),
                                  csvParties(event),
                                  item.number,
                                  item.line == 0 ? std::string() : std::to_string(item.line)};
    const char* separator = "";
    for (const auto& field : fields) {
        out += separator;
        appendCsvField(out, field);
        separator = ",";
    }
    out += "\r\n";
}

std::string jsonHead() {
    return "{\"version\":" + std::to_string(kJsonVersion) + ",\"events\":[";
}

constexpr const char* kJsonTail = "]}\n";

} // namespace

ExportWriter::ExportWriter(bool csv, std::function<void(std::string_view)> write, std::size_t partBytes)
    : m_csv(csv), m_write(std::move(write)), m_partBytes(partBytes) {
    if (m_csv) {
        appendCsvHeader(m_part);
    } else {
        m_part = jsonHead();
    }
}

void ExportWriter::add(const Event& event) {
    if (m_csv) {
        appendCsvRow(m_part, event);
    } else {
        // Item by item: one document of every item at once would cost several times as much.
        if (m_count > 0) {
            m_part += ',';
        }
        m_part += dumpJson(itemJson(event));
    }
    ++m_count;
    flushIfFull();
}

void ExportWriter::finish() {
    if (!m_csv) {
        m_part += kJsonTail;
    }
    m_write(m_part);
    m_part.clear();
}

void ExportWriter::flushIfFull() {
    if (m_part.size() >= m_partBytes) {
        m_write(m_part);
        m_part.clear();
    }
}

std::string csvOf(const std::vector<const Event*>& events) {
    std::string out;
    out.reserve(128 * (events.size() + 1));
    appendCsvHeader(out);
    for (const Event* event : events) {
        appendCsvRow(out, *event);
    }
    return out;
}

std::string jsonOf(const std::vector<const Event*>& events) {
    std::string out = jsonHead();
    const char* separator = "";
    for (const Event* event : events) {
        out += separator;
        out += dumpJson(itemJson(*event));
        separator = ",";
    }
    return out + kJsonTail;
}

} // namespace console
