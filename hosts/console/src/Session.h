#pragma once
// One console session: the history it shows (the plug-in through the host, or a file opened
// read-only), where it writes, and what the user has chosen so far (the current line, whether a
// command failed, whether to quit). Shell thread only.
#include "ConsoleHost.h"
#include "Output.h"
#include "Profile.h"

#include <optional>
#include <string>

namespace console {

class ListedHistory;
class NumberKeys;
class StoredHistory;

/// What opening the history found, for the notes at the start and for status.
struct HistoryOpening {
    /// No history file was there: the plug-in made a new one.
    bool created = false;
    /// A damaged file that the store moved aside ("...sqlite.corrupt-<time>"), when it did.
    std::string keptAs;
    /// Why, as the store logged it.
    std::string reason;
    /// Set when the file could be read but not written at the start: the store's words. The
    /// lists are shown and each change is refused while it stays so.
    std::string unwritable;
};

struct Session {
    Session(Output& output, const Profile& profile) : output(output), profile(profile) {}

    /// The plug-in's host; null while inspecting a file.
    ConsoleHost* host = nullptr;
    /// The published lists as the console shows them; null while inspecting a file.
    ListedHistory* listed = nullptr;
    /// The file opened read-only; null while the plug-in runs.
    StoredHistory* stored = nullptr;
    /// Numbers as searches compare them, for the profile's region.
    NumberKeys* numbers = nullptr;
    Output& output;
    const Profile& profile;
    /// The history root, the folder of the history files and the file the session shows.
    std::string dataDirectory;
    std::string historyDirectory;
    std::string historyFile;
    HistoryOpening opening;
    /// Calls are recorded on this line once the user has switched to it.
    std::optional<unsigned int> line;
    /// Chats noted (with a time) while the history was stopped; the plug-in holds them until it starts.
    std::size_t heldChats = 0;
    /// Where the command being run came from.
    Location location;
    /// Stop at the first command that fails.
    bool bail = false;
    /// A command failed (a script then ends with status 1).
    bool failed = false;
    /// quit was asked for, or a command failed under bail.
    bool quit = false;
};

} // namespace console
