// isValidSipUri on arbitrary bytes. Besides never crashing, what it accepts has the shape every
// SIP URI has: the scheme first, one '@' at most, and only printable ASCII (anything else must be
// escaped). The letter case of the scheme does not change the answer.
#include "FuzzCheck.h"

#include "NerraCoreUtils/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool startsWithScheme(const std::string& text) {
    std::string head = text.substr(0, 5);
    for (char& c : head) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return head.rfind("sip:", 0) == 0 || head == "sips:";
}

std::string withSchemeCaseFlipped(std::string text) {
    for (std::size_t i = 0; i < text.size() && text[i] != ':'; ++i) {
        char& c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool valid = NerraCoreUtils::isValidSipUri(text);
    FUZZ_CHECK(valid == NerraCoreUtils::isValidSipUri(withSchemeCaseFlipped(text)));
    if (!valid) {
        return 0;
    }
    FUZZ_CHECK(startsWithScheme(text));
    FUZZ_CHECK(text.find('@') == text.rfind('@'));
    for (const unsigned char c : text) {
        FUZZ_CHECK(c > 0x20 && c < 0x7f);
    }
    return 0;
}
