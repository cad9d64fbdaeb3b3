#include "platform/Cp1251.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; where iconv refuses a character, writes '?' and skips that
    // character (a whole UTF-8 sequence, or one byte where the input is not valid UTF-8).
    std::string Convert(std::string_view in, bool inputIsUtf8) {
        std::lock_guard lock(m_mutex);
        std::string out;
        out.resize(in.size() * (inputIsUtf8 ? 1 : 2) + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            if (r != static_cast<size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                size_t used = static_cast<size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
                continue;
            }
            // EILSEQ or EINVAL: replace the offending character.
            size_t skip = inputIsUtf8 ? Utf8SequenceLength(*src, srcLeft) : 1;
            src += skip;
            srcLeft -= skip;
            if (dstLeft == 0) {
                size_t used = static_cast<size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            *dst++ = '?';
            --dstLeft;
        }
        out.resize(static_cast<size_t>(dst - out.data()));
        return out;
    }

private:
    static size_t Utf8SequenceLength(char lead, size_t left) {
        auto c = static_cast<unsigned char>(lead);
        size_t n = 1;
        if (c >= 0xF0 && c < 0xF8) {
            n = 4;
        } else if (c >= 0xE0) {
            n = c < 0xF0 ? 3 : 1;
        } else if (c >= 0xC0) {
            n = 2;
        }
        return n <= left ? n : left;
    }

    iconv_t m_cd;
    std::mutex m_mutex;
};

} // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
    static Converter conv("CP1251", "UTF-8");
    return conv.Convert(utf8, true);
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    static Converter conv("UTF-8", "CP1251");
    return conv.Convert(cp1251, false);
}

} // namespace platform
