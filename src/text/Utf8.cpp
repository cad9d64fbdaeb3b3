/*
 * Checks UTF-8 one sequence at a time and builds the output texts on that check. The three text
 * functions differ only in the ASCII callback they give Cleaned; longer characters never reach it.
 */
#include "text/Utf8.h"

#include <cstdio>

namespace text {

// The caller must keep i below text.size(), as the first byte is read unchecked.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong form
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0; // a continuation byte, an overlong lead (C0, C1) or F5 to FF
    }
    // The length test comes first and guards the reads after it. E2 82 at the text's end needs 3
    // bytes, has 2, and gives 0.
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

std::string Valid(std::string_view text) {
    return Cleaned(text, [](std::string& out, char c) { out += c; });
}

std::string PrintableLine(std::string_view text) {
    return Cleaned(text, [](std::string& out, char c) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            out += kReplacement;
        } else {
            out += c;
        }
    });
}

std::string JsonEscaped(std::string_view text) {
    return Cleaned(text, [](std::string& out, char c) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    });
}

} // namespace text
