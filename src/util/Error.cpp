/*
 * Builds an error text from the action, path and strerror message.
 */
#include "util/Error.h"

#include <cstring>

namespace velmora {

std::string SystemErrorText(const std::string& what, const std::string& path, int error) {
    return what + ": " + path + " (" + std::strerror(error) + ")";
}

}  // namespace velmora
