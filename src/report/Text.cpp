/*
 * Turns text and numbers into what the pages can put into their markup, and hashes text for their
 * content policy. The functions keep no state.
 */
#include "report/Text.h"

#include "text/Utf8.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <cstdio>

namespace report {

std::string Html(std::string_view text) {
    return text::Cleaned(text, [](std::string& out, char c) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    });
}

// Drops trailing zeros, then a bare point: 12.50 becomes 12.5 and 100.00 becomes 100, since the
// point stops the loop. A small negative such as -0.001 prints as -0.00 and would end as -0, so it
// becomes 0.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string Sha256Base64(std::string_view text) {
    sha256_ctx ctx{};
    sha256_init(&ctx);
    sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    // The 32 digest bytes take 44 characters. The encoder writes no terminator, so the extra
    // zeroed byte ends the string.
    char base64[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(base64, sizeof digest, digest);
    return base64;
}

} // namespace report
