#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text as the companion's outputs carry it: well-formed UTF-8, whatever bytes came in (a file
// name may hold any), and escaped for the format it goes into.
namespace text {

// The length of the well-formed UTF-8 sequence at text[i], 1 to 4, or 0 when none starts there:
// an overlong form, a surrogate, a code point past U+10FFFF, a stray or missing continuation byte
// and a sequence cut by the text's end are none.
std::size_t SequenceLength(std::string_view text, std::size_t i);

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The text with every byte that starts no well-formed sequence replaced by U+FFFD, each ASCII
// character handed to ascii(out, c) to append as the format wants it, and every other character
// copied as it is. The one rule for bytes that are no UTF-8, for every output.
template <typename Ascii> std::string Cleaned(std::string_view text, Ascii ascii) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else if (n == 1) {
            ascii(out, text[i++]);
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// The text as well-formed UTF-8, nothing else changed.
std::string Valid(std::string_view text);
// A line of text with no control character left (each one but the tab becomes U+FFFD), as a
// TOML comment holds it.
std::string PrintableLine(std::string_view text);
// The contents of a JSON string: quotes, backslashes and control characters escaped.
std::string JsonEscaped(std::string_view text);

} // namespace text
