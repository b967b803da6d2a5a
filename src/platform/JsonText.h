#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace orvanelle::platform {

// `value` as one line of JSON, as boost::json::serialize writes it except for numbers with a
// fraction, which are written the shortest way that reads back the same (1.25, not 1.25E0) for
// people and scripts reading along; a number that is not finite becomes null.
[[nodiscard]] std::string jsonText(const boost::json::value& value);

}  // namespace orvanelle::platform
