/*
 * Holds what the SQLite and server stores have in common: choosing between them by the form of the
 * location, turning outcomes into the database's words and back, and making the UUIDs and
 * timestamps an attempt is stored with.
 */
#include "results/Store.h"

#include "results/Postgres.h"
#include "results/Sqlite.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <sys/random.h>

namespace results {

std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Pass:
        return "PASS";
    case Outcome::Fail:
        return "FAIL";
    case Outcome::Error:
        return "ERROR";
    case Outcome::Aborted:
        return "ABORTED";
    }
    return "ERROR";
}

// Searches through OutcomeName, so the words are spelled in one place; the match is
// case-sensitive. A new outcome must join this list too, or its word is not recognised.
std::optional<Outcome> OutcomeNamed(std::string_view name) {
    for (const Outcome o : {Outcome::Pass, Outcome::Fail, Outcome::Error, Outcome::Aborted}) {
        if (OutcomeName(o) == name) {
            return o;
        }
    }
    return std::nullopt;
}

bool IsServerLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<Store> OpenStore(const std::string& location, Access access, std::string* error) {
    if (location.empty()) {
        *error = "no results database named";
        return nullptr;
    }
    if (IsServerLocation(location)) {
        return OpenPostgresStore(location, access, error);
    }
    return OpenSqliteStore(location, access, error);
}

std::string NewUuid() {
    std::array<unsigned char, 16> b{};
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal; the loop asks again
    // for the rest.
    while (got < b.size()) {
        const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        }
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string IsoUtc(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Division rounds toward zero, so times before 1970 need a second taken off: ms = -1 gives
    // seconds -1 and milli 999, which is 1969-12-31T23:59:59.999Z, while ms = -1000 gives -1 and
    // 0.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int milli = static_cast<int>(((ms % 1000) + 1000) % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milli);
    return text;
}

} // namespace results
