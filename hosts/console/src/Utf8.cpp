// The console's UTF-8 locale and ASCII test.
#include "Utf8.h"

#include <langinfo.h>

#include <cstring>

namespace console {

locale_t utf8Locale() {
    static const locale_t locale = [] {
        locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (environment != static_cast<locale_t>(0)) {
            if (std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0) {
                return environment;
            }
            freelocale(environment);
        }
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    }();
    return locale;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace console
