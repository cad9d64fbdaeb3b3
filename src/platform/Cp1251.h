#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to Windows-1251, the journal file's code page. A character without a Windows-1251 form,
// or a byte that is not valid UTF-8, becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8; every byte has a form.
std::string Cp1251ToUtf8(std::string_view cp1251);

} // namespace platform
