#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// An error that ends a command; its text is what the user is shown.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised where a list entry field that must be a number is not one.
class ConversionError : public Error {
  public:
    using Error::Error;
};

// "<what>: <path> (<system message>)" for a failed system call with errno `error`.
std::string SystemErrorText(const std::string& what, const std::string& path, int error);

}  // namespace velmora
