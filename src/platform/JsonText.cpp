/*
 * Walks a JSON value recursively and appends its text to one string. Objects and arrays are
 * handled here so that doubles at any depth get their own number format; other values go through
 * boost::json::serialize.
 */
#include "platform/JsonText.h"

#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>

namespace orvanelle::platform {

namespace {

void append(std::string& text, const boost::json::value& value) {
    if (const auto* object = value.if_object()) {
        text += '{';
        bool first = true;
        for (const auto& [key, member] : *object) {
            if (!first) text += ',';
            first = false;
            // Serializing the key adds its quotes and escapes.
            text += boost::json::serialize(boost::json::string_view(key));
            text += ':';
            append(text, member);
        }
        text += '}';
    } else if (const auto* array = value.if_array()) {
        text += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i > 0) text += ',';
            append(text, (*array)[i]);
        }
        text += ']';
    } else if (const auto* number = value.if_double()) {
        char digits[64];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *number);
        // to_chars reports no error for infinity or NaN but writes words that JSON lacks, hence
        // the separate check. A finite 2.0 comes out as "2".
        if (!std::isfinite(*number) || error != std::errc()) {
            text += "null";
        } else {
            text.append(digits, end);
        }
    } else {
        text += boost::json::serialize(value);
    }
}

}  // namespace

std::string jsonText(const boost::json::value& value) {
    std::string text;
    append(text, value);
    return text;
}

}  // namespace orvanelle::platform
