#include "platform/LastError.h"

#include <cstring>
#include <locale.h>
#include <string.h>

namespace platform {

namespace {
thread_local std::uint32_t t_lastError = 0;

locale_t UserLocale() {
    // The user's locale as the environment names it, independent of the process's C locale.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) {
            l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        }
        return l;
    }();
    return loc;
}
} // namespace

std::uint32_t GetLastError() {
    return t_lastError;
}

void SetLastError(std::uint32_t code) {
    t_lastError = code;
}

std::string ErrorText(std::uint32_t code) {
    if (code > 0x7fffffffu || strerrordesc_np(static_cast<int>(code)) == nullptr) {
        return {};
    }
    std::string text = strerror_l(static_cast<int>(code), UserLocale());
    text += "\r\n";
    return text;
}

} // namespace platform
