// E.164 normalisation of dialled numbers with the phone-number library.
#include "PhoneNumbers.h"

#include "ServicesFramework/PhoneNumberText.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

namespace console {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

/// The parsed number when the text is one, for the region.
std::optional<PhoneNumber> parse(const std::string& text, const std::string& region) {
    PhoneNumber number;
    if (PhoneNumberUtil::GetInstance()->Parse(text, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<PhoneNumberNormaliser> PhoneNumberNormaliser::create(const std::string& region,
                                                                   const std::string& areaCode) {
    if (PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region) == 0) {
        return std::nullopt;
    }
    for (const char c : areaCode) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return PhoneNumberNormaliser(region, areaCode);
}

std::string PhoneNumberNormaliser::operator()(const std::string& text) const {
    {
        mivo::PlainLock guard(m_cache->lock);
        const auto found = m_cache->forms.find(text);
        if (found != m_cache->forms.end()) {
            return found->second;
        }
    }
    // Parsed outside the lock: other threads normalise meanwhile, at worst the same text twice.
    std::string form = normalise(text);
    mivo::PlainLock guard(m_cache->lock);
    if (m_cache->forms.size() >= Cache::kLimit) {
        m_cache->forms.clear();
    }
    m_cache->forms.emplace(text, form);
    return form;
}

std::string PhoneNumberNormaliser::normalise(const std::string& text) const {
    // The parser's patterns take more than linear time in the length of the text; nothing longer
    // than a phone number is given to them.
    if (!MivoUnified::hasPhoneNumberLength(text)) {
        return text;
    }
    // The parser would read digits out of a SIP URI's user part; those are addresses, not numbers.
    if (text.find('@') != std::string::npos || text.find(':') != std::string::npos) {
        return text;
    }
    auto* util = PhoneNumberUtil::GetInstance();
    auto number = parse(text, m_region);
    if (!number) {
        return text;
    }
    auto reason = util->IsPossibleNumberWithReason(*number);
    if (reason == PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY && !m_areaCode.empty() &&
        text.find('+') == std::string::npos) {
        if (auto withArea = parse(m_areaCode + " " + text, m_region)) {
            number = withArea;
            reason = util->IsPossibleNumberWithReason(*number);
        }
    }
    if (reason != PhoneNumberUtil::IS_POSSIBLE) {
        return text;
    }
    std::string formatted;
    util->Format(*number, PhoneNumberUtil::E164, &formatted);
    return formatted;
}

} // namespace console
