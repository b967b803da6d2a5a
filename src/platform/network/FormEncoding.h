#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanelle::network {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, as OAuth requests and authorization addresses carry their
// parameters: letters, digits and - . _ ~ stay, every other byte becomes %XX.
[[nodiscard]] std::string formEncoded(const FormFields& fields);
[[nodiscard]] std::string formEncodedComponent(std::string_view text);

// The fields of a query or form body, in order; "+" is a space. Nothing when an escape is not
// "%" with two hex digits.
[[nodiscard]] std::optional<FormFields> formDecoded(std::string_view text);

// The value of the first field named `name`.
[[nodiscard]] std::optional<std::string> formField(const FormFields& fields, std::string_view name);

}  // namespace orvanelle::network
