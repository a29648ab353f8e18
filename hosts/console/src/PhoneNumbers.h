#pragma once
// Dialled numbers in E.164 form for one region, so that "555-0100", "(202) 555-0100" and
// "+1 202 555 0100" are the same number to the contact service. Text that is no phone number
// (a SIP URI, an extension too short to be a number, text longer than any phone number) comes back
// unchanged. Any thread.
#include "support/PlainMutex.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace console {

class PhoneNumberNormaliser {
public:
    /// Empty when the region is not one the numbering plan knows, or the area code is not digits.
    [[nodiscard]] static std::optional<PhoneNumberNormaliser> create(const std::string& region,
                                                                     const std::string& areaCode);

    /// The E.164 form ("+12025550100"), or the text unchanged when it is not a whole number.
    [[nodiscard]] std::string operator()(const std::string& number) const;

    [[nodiscard]] const std::string& region() const { return m_region; }

private:
    /// The forms found so far, by text. Parsing is costly (a recorded call's numbers are
    /// normalised several times, by the plug-in and by the contact service) and a history holds the
    /// same numbers again and again. Copies of a normaliser share it. Any thread.
    struct Cache {
        /// Entries kept at most; when full it starts again empty (a few MB at most).
        static constexpr std::size_t kLimit = 16384;
        mivo::PlainMutex lock;
        std::unordered_map<std::string, std::string> forms GUARDED_BY(lock);
    };

    PhoneNumberNormaliser(std::string region, std::string areaCode)
        : m_region(std::move(region)), m_areaCode(std::move(areaCode)), m_cache(std::make_shared<Cache>()) {}

    /// The E.164 form, worked out without the cache.
    [[nodiscard]] std::string normalise(const std::string& text) const;

    std::string m_region;
    /// Put in front of a number that is dialled without one (a local-only number).
    std::string m_areaCode;
    std::shared_ptr<Cache> m_cache;
};

} // namespace console
