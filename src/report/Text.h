#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace report {

// Text made safe inside HTML elements and quoted attributes; bytes that are no UTF-8 (a file
// name may hold any) become U+FFFD, as in every output (text::Cleaned).
std::string Html(std::string_view text);

template <typename T> void AppendNumber(std::string& out, T value) {
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}
template <typename T> std::string Number(T value) {
    std::string s;
    AppendNumber(s, value);
    return s;
}
// A coordinate of a picture: at most two decimals.
std::string Coordinate(double value);

// The SHA-256 of the text in base64, as a page's policy names an element it admits.
std::string Sha256Base64(std::string_view text);

} // namespace report
