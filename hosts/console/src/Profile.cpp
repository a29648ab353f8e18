// Reading a profile from JSON, with errors that name the offending key.
#include "Profile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace console {
namespace {

using nlohmann::json;

/// Thrown while reading; caught at the top and turned into the result's error.
struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks the shape first, then stops at the first key outside `allowed`. `where` is the path the
// callers build up as they descend, so a misspelt key in the third contact reads `unknown key
// "nmae" in contacts[2]`. Once it returns, the caller may look keys up by name without checking
// again that the value is an object.
void requireObject(const json& value, const std::string& where, const std::set<std::string>& allowed) {
    if (!value.is_object()) {
        throw ProfileError(where + " must be an object");
    }
    for (const auto& [key, unused] : value.items()) {
        if (allowed.count(key) == 0) {
            throw ProfileError("unknown key \"" + key + "\" in " + where);
        }
    }
}

std::string readString(const json& value, const std::string& where) {
    if (!value.is_string()) {
        throw ProfileError(where + " must be a string");
    }
    return value.get<std::string>();
}

// The index goes into the path handed to readString, so a 7 as second entry of the first contact's
// numbers is reported as "contacts[0].numbers[1] must be a string". An empty list is accepted and
// gives an empty vector.
std::vector<std::string> readStrings(const json& value, const std::string& where) {
    if (!value.is_array()) {
        throw ProfileError(where + " must be a list of strings");
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        result.push_back(readString(value[i], where + "[" + std::to_string(i) + "]"));
    }
    return result;
}

ProfileContact readContact(const json& value, const std::string& where) {
    requireObject(value, where, {"jid", "name", "numbers", "sip"});
    ProfileContact contact;
    if (value.contains("jid")) {
        contact.jid = readString(value["jid"], where + ".jid");
    }
    if (value.contains("name")) {
        contact.name = readString(value["name"], where + ".name");
    }
    if (value.contains("numbers")) {
        contact.numbers = readStrings(value["numbers"], where + ".numbers");
    }
    if (value.contains("sip")) {
        contact.sipUris = readStrings(value["sip"], where + ".sip");
    }
    // A name alone cannot identify anybody. A jid given as "" counts as missing here, the same as
    // leaving the key out.
    if (contact.jid.empty() && contact.numbers.empty() && contact.sipUris.empty()) {
        throw ProfileError(where + " needs a jid, a number or a SIP URI");
    }
    return contact;
}

ProfileLine readLine(const json& value, const std::string& where) {
    requireObject(value, where, {"id", "number"});
    // The order of the tests matters: a const json must not be indexed with a key it lacks, and
    // the range is compared in 64 bits before the value is narrowed below, where 4294967296 would
    // become 0. Negative numbers and fractions such as 1.0 are not stored as unsigned, so they are
    // refused too.
    if (!value.contains("id") || !value["id"].is_number_unsigned() ||
        value["id"].get<std::uint64_t>() > std::numeric_limits<unsigned int>::max()) {
        throw ProfileError(where + ".id must be a whole number from 0 to 4294967295");
    }
    ProfileLine line;
    line.id = value["id"].get<unsigned int>();
    if (value.contains("number")) {
        line.number = readString(value["number"], where + ".number");
    }
    return line;
}

// Starts from a default Profile and overwrites only what the text gives, so an absent key keeps
// the member's initial value. The first mistake throws, which means a half-read profile never
// reaches the caller.
Profile readProfile(const json& root) {
    requireObject(root, "the profile",
                  {"region", "areaCode", "user", "config", "extendedJidLookup", "lines", "contacts"});
    Profile profile;
    if (root.contains("region")) {
        profile.region = readString(root["region"], "region");
    }
    if (root.contains("areaCode")) {
        profile.areaCode = readString(root["areaCode"], "areaCode");
    }
    if (root.contains("user")) {
        profile.user = readContact(root["user"], "user");
        // readContact is content with a number or a SIP URI, but the signed-in user's jid is also
        // the default for "LocalClientUserJID" below.
        if (profile.user->jid.empty()) {
            throw ProfileError("user.jid must not be empty");
        }
    }
    if (root.contains("extendedJidLookup")) {
        if (!root["extendedJidLookup"].is_boolean()) {
            throw ProfileError("extendedJidLookup must be true or false");
        }
        profile.extendedJidLookup = root["extendedJidLookup"].get<bool>();
    }
    if (root.contains("config")) {
        if (!root["config"].is_object()) {
            throw ProfileError("config must be an object");
        }
        // Values stay text whatever they mean: "on" is taken, while a bare true or 1 is refused
        // under its key.
        for (const auto& [key, value] : root["config"].items()) {
            profile.config[key] = readString(value, "config." + key);
        }
    }
    // Has to follow the reading of "config", so that a value given there wins. The test is for
    // presence, so an explicit empty string is kept as well.
    if (profile.user && profile.config.count("LocalClientUserJID") == 0) {
        profile.config["LocalClientUserJID"] = profile.user->jid;
    }
    if (root.contains("lines")) {
        if (!root["lines"].is_array()) {
            throw ProfileError("lines must be a list");
        }
        std::set<unsigned int> ids;
        for (std::size_t i = 0; i < root["lines"].size(); ++i) {
            const std::string where = "lines[" + std::to_string(i) + "]";
            auto line = readLine(root["lines"][i], where);
            // insert reports false for an id already in the set: ids 1, 2, 1 fail with
            // "lines[2].id 1 is used twice".
            if (!ids.insert(line.id).second) {
                throw ProfileError(where + ".id " + std::to_string(line.id) + " is used twice");
            }
            profile.lines.push_back(std::move(line));
        }
    }
    if (root.contains("contacts")) {
        if (!root["contacts"].is_array()) {
            throw ProfileError("contacts must be a list");
        }
        for (std::size_t i = 0; i < root["contacts"].size(); ++i) {
            profile.contacts.push_back(readContact(root["contacts"][i], "contacts[" + std::to_string(i) + "]"));
        }
    }
    return profile;
}

} // namespace

// The profile is assigned only after readProfile has returned, so a result holds either a profile
// or an error text. Malformed JSON and a wrong key or type arrive as different exceptions and are
// told apart by the "not valid JSON" prefix.
ProfileResult parseProfile(const std::string& text) {
    ProfileResult result;
    try {
        result.profile = readProfile(json::parse(text));
    } catch (const json::parse_error& error) {
        result.error = std::string("not valid JSON: ") + error.what();
    } catch (const ProfileError& error) {
        result.error = error.what();
    }
    return result;
}

ProfileResult loadProfile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {std::nullopt, "cannot read the profile " + path};
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser refuses, so it is reported as invalid
    // JSON and not as unreadable.
    text << file.rdbuf();
    auto result = parseProfile(text.str());
    if (!result.profile) {
        result.error = "profile " + path + ": " + result.error;
    }
    return result;
}

// Replaces the user and overwrites "LocalClientUserJID" even when the profile set it, unlike the
// default in readProfile. It must run before makeProfileServices, which reads both from the
// profile.
void signInAs(Profile& profile, const std::string& jid) {
    ProfileContact user{jid, "", {}, {}};
    // Jids are compared exactly, and the loop runs to the end, so the last of several contacts
    // with the same jid is used. Without a match the user has the jid alone.
    for (const auto& contact : profile.contacts) {
        if (contact.jid == jid) {
            user = contact;
        }
    }
    profile.user = user;
    profile.config["LocalClientUserJID"] = jid;
}

} // namespace console
