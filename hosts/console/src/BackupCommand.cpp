// backup FILE: a consistent copy of the history file through the store's online backup. With the
// plug-in running, the copy is read through a read-only store of its own beside the plug-in's
// (the plug-in keeps writing meanwhile); while inspecting, through the store already open.
#include "CommandHandlers.h"

#include "TextWidth.h"

#include <filesystem>

namespace console {

CommandRun defineBackup(CLI::App& app) {
    auto file = std::make_shared<std::string>();
    app.add_option("FILE", *file, "the new file; an existing one is never replaced")->required();
    return [file](Session& session) {
        if (file->empty()) {
            throw CommandError("FILE is empty: name the new file");
        }
        std::error_code unused;
        if (std::filesystem::symlink_status(*file, unused).type() != std::filesystem::file_type::not_found) {
            throw CommandError(printable(*file) + " exists: name a new file (a backup never replaces one)", false);
        }
        std::unique_ptr<StoredHistory> opened;
        StoredHistory* history = session.stored;
        if (!history) {
            std::string error;
            opened = StoredHistory::open(session.historyFile, error);
            if (!opened) {
                throw CommandError("cannot read " + printable(session.historyFile) + ": " + error, false);
            }
            history = opened.get();
        }
        if (!history->backupTo(*file)) {
            throw CommandError("the backup to " + printable(*file) + " failed (the log says why); nothing was made",
                               false);
        }
        // What the copy holds, read from it: it opens as a history of its own.
        std::string error;
        const auto copy = StoredHistory::open(*file, error);
        const auto counts = copy ? copy->counts() : std::nullopt;
        nlohmann::ordered_json fields{{"file", *file}};
        std::string text = "backed up " + printable(session.historyFile) + " to " + printable(*file);
        if (counts) {
            fields["callCount"] = counts->calls;
            fields["chatCount"] = counts->chats;
            text += " (" + std::to_string(counts->calls) + " calls, " + std::to_string(counts->chats) + " chats)";
        }
        reply(session, "backup", text, fields);
    };
}

} // namespace console
