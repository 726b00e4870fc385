// application/x-www-form-urlencoded bodies for the machine-translation services.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace norvale {

// name=value pairs joined by "&". Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) is
// percent-encoded, so user text such as "C++ & a=b" arrives unchanged and can never add a field.
std::string encodeFormBody(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace norvale
