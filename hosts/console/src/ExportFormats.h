#pragma once
// The files `export` writes. CSV after RFC 4180: a header row, one row per event, fields joined
// by commas, a field quoted when it holds a comma, a quote, a carriage return or a line feed (its
// quotes doubled), every line ending in CR LF; the text of names and numbers is kept exactly, so
// that a spreadsheet's or a program's import gets every field back as it was. JSON: one object,
// {"version": 1, "events": [item, ...]}, items as the --json contract gives them. Any thread.
#include "Event.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

/// The CSV columns, in order.
inline constexpr const char* kCsvColumns[] = {"id",       "when",    "kind",   "media",  "read",
                                              "deleted",  "duration", "parties", "number", "line"};
/// Parties in one CSV field are joined by this; a ';' of a party's own text before a blank or a
/// ';', or at its end, is written twice, and ";;" is read as one ';'.
inline constexpr char kCsvPartySeparator[] = "; ";

/// Appends one field, quoted when it must be.
void appendCsvField(std::string& out, std::string_view field);

/// Writes events in one of the formats as they come, handing the text on in parts of about
/// `partBytes`, so that a large export never holds more than a part.
class ExportWriter {
public:
    ExportWriter(bool csv, std::function<void(std::string_view)> write, std::size_t partBytes);
    void add(const Event& event);
    /// Writes the end and what is still held.
    void finish();
    [[nodiscard]] std::size_t count() const { return m_count; }

private:
    void flushIfFull();

    bool m_csv;
    std::function<void(std::string_view)> m_write;
    std::size_t m_partBytes;
    std::string m_part;
    std::size_t m_count = 0;
};

/// The header row and one row per event, in the given order.
[[nodiscard]] std::string csvOf(const std::vector<const Event*>& events);

/// The events as one JSON object on one line, ending in a line feed.
[[nodiscard]] std::string jsonOf(const std::vector<const Event*>& events);

} // namespace console
