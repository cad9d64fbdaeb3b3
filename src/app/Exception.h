#pragma once

#include <stdexcept>
#include <string>

namespace app {

// The program's base exception: what escapes the window is shown with this message; anything
// else is shown with an empty one.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace app
