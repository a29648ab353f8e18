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

std::string csvOf(const std::vector<const Event*>& events) {
    std::string out;
    out.reserve(128 * (events.size() + 1));
    const char* separator = "";
    for (const char* column : kCsvColumns) {
        out += separator;
        out += column;
        separator = ",";
    }
    out += "\r\n";
    for (const Event* event : events) {
        const ItemView& item = *event->item;
        const std::string fields[] = {std::to_string(item.id),
                                      isoTime(item.time),
                                      kindText(item),
                                      mediaText(item),
                                      item.read ? "true" : "false",
                                      item.deleted ? "true" : "false",
                                      std::to_string(item.duration),
                                      joinParties(shownParties(*event), kCsvPartySeparator),
                                      item.number,
                                      item.line == 0 ? std::string() : std::to_string(item.line)};
        separator = "";
        for (const auto& field : fields) {
            out += separator;
            appendCsvField(out, field);
            separator = ",";
        }
        out += "\r\n";
    }
    return out;
}

std::string jsonOf(const std::vector<const Event*>& events) {
    // Item by item: one document of every item at once would cost several times as much.
    std::string out = "{\"version\":" + std::to_string(kJsonVersion) + ",\"events\":[";
    const char* separator = "";
    for (const Event* event : events) {
        out += separator;
        out += dumpJson(itemJson(*event));
        separator = ",";
    }
    return out + "]}\n";
}

} // namespace console
