#include "results/Query.h"

#include "results/Postgres.h"
#include "results/Store.h"

namespace results {

std::string MaskedLocation(std::string_view location) {
    // postgresql://user:password@host/db: the password between the first ':' after the scheme
    // and the last '@' of the authority.
    const auto scheme = location.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(location);
    }
    const std::size_t start = scheme + 3;
    std::size_t end = location.find_first_of("/?#", start);
    if (end == std::string_view::npos) {
        end = location.size();
    }
    std::string text(location);
    const std::string_view authority = location.substr(start, end - start);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto colon = authority.substr(0, at).find(':');
        if (colon != std::string_view::npos) {
            text = std::string(location.substr(0, start + colon + 1)) + "***" +
                   std::string(location.substr(start + at));
        }
    }
    // A password given as a parameter: ...?password=secret
    for (std::size_t p = text.find("password=", text.find('?') == std::string::npos
                                                     ? text.size()
                                                     : text.find('?'));
         p != std::string::npos; p = text.find("password=", p + 1)) {
        if (p > 0 && (text[p - 1] == '?' || text[p - 1] == '&')) {
            const auto stop = text.find('&', p);
            text = text.substr(0, p + 9) + "***" +
                   (stop == std::string::npos ? std::string() : text.substr(stop));
        }
    }
    return text;
}

std::unique_ptr<Database> OpenForReading(const std::string& location, std::string* error) {
    if (location.empty()) {
        *error = "no results database named";
        return nullptr;
    }
    if (IsServerLocation(location)) {
        return OpenPostgresForReading(location, error);
    }
    return OpenSqliteForReading(location, error);
}

} // namespace results
