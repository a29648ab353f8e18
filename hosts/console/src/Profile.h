#pragma once
// The profile: who is signed in, the contacts, the phone's lines and the configuration that the
// console host offers the plug-in through the client services. Read from JSON:
//
//   { "region": "US", "areaCode": "202",
//     "user": { "jid": "...", "name": "..." },
//     "config": { "LocalClientUserJID": "...", "RememberChatListForDesktop": "on" },
//     "extendedJidLookup": false,
//     "lines": [ { "id": 1, "number": "2001" } ],
//     "contacts": [ { "jid": "...", "name": "...", "numbers": ["..."], "sip": ["sip:..."] } ] }
//
// Every key is optional; unknown keys are refused so that a misspelt one does not go unnoticed.
// Without "user" nobody is signed in. "LocalClientUserJID" defaults to the user's jid.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

struct ProfileContact {
    std::string jid;
    std::string name;
    std::vector<std::string> numbers;
    std::vector<std::string> sipUris;
};

struct ProfileLine {
    unsigned int id = 0;
    std::string number;
};

struct Profile {
    /// Two-letter region whose dialling rules normalise numbers to E.164.
    std::string region = "US";
    /// Area code put in front of numbers dialled without one; empty for none.
    std::string areaCode;
    std::optional<ProfileContact> user;
    std::vector<ProfileContact> contacts;
    /// The lines of the selected telephony device; no device when empty.
    std::vector<ProfileLine> lines;
    /// Configuration values by key.
    std::map<std::string, std::string> config;
    bool extendedJidLookup = false;
};

/// A profile, or what is wrong with the text (naming the key).
struct ProfileResult {
    std::optional<Profile> profile;
    std::string error;
};

[[nodiscard]] ProfileResult parseProfile(const std::string& text);
/// Reads and parses the file; the error names the file.
[[nodiscard]] ProfileResult loadProfile(const std::string& path);
/// Signs in as the jid: the profile's contact of that jid when there is one, and the history
/// file's user ("LocalClientUserJID").
void signInAs(Profile& profile, const std::string& jid);

} // namespace console
