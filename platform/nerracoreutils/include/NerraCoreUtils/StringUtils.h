#pragma once
// Text helpers. All functions may be called from any thread.
#include "MivoExport.h"

#include <string>

namespace NerraCoreUtils {

/// True when both texts are equal, ignoring the case of ASCII letters.
MIVO_EXPORT bool caseInsensitiveStringEquals(const std::string& a, const std::string& b);

/// The UTF-8 form of wide text (invalid code points become U+FFFD).
MIVO_EXPORT std::string toString(const std::wstring& text);

/// The wide form of UTF-8 text (invalid bytes become U+FFFD).
MIVO_EXPORT std::wstring toWString(const std::string& text);

/// True when the text is a sip: or sips: URI by RFC 3261's grammar (optional user part,
/// host name or IPv4/IPv6 address, port, parameters, headers). tel: URIs, plain numbers,
/// empty or malformed text are not.
MIVO_EXPORT bool isValidSipUri(const std::string& text);

} // namespace NerraCoreUtils
