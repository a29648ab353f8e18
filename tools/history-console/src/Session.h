#pragma once
// One console session: the host it drives, where it writes, and what the user has chosen so far
// (the current line, whether a command failed, whether to quit). Shell thread only.
#include "ConsoleHost.h"
#include "Output.h"
#include "Profile.h"

#include <optional>
#include <string>

namespace console {

struct Session {
    Session(ConsoleHost& host, Output& output, const Profile& profile, std::string dataDirectory)
        : host(host), output(output), profile(profile), dataDirectory(std::move(dataDirectory)) {}

    ConsoleHost& host;
    Output& output;
    const Profile& profile;
    /// The history root the session uses, for status.
    std::string dataDirectory;
    /// Calls are recorded on this line once the user has switched to it.
    std::optional<unsigned int> line;
    /// Chats noted (with a time) while the history was stopped; the plug-in holds them until it starts.
    std::size_t heldChats = 0;
    /// A command failed (a script then ends with status 1).
    bool failed = false;
    /// quit was asked for.
    bool quit = false;
};

} // namespace console
