/*
 * Converts the settings record and its enumerations to JSON and back through overloads that
 * Boost.JSON finds by argument type. The record's overloads call those of its fields, and decoding
 * goes through small helpers that check the JSON type first and the content second. Decoding is
 * strict: the first missing key, wrong type or unknown name throws, and no defaults are filled in.
 * The case names and field names appear once on the encoding side and once on the decoding side,
 * and the two must stay in step.
 */
#include "settings/TranslationSettingsJSON.h"

#include "settings/TranslationSettingsStorage.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <initializer_list>
#include <limits>
#include <string_view>

namespace orvanelle {

namespace json = boost::json;

namespace {

using Error = TranslationSettingsDecodingError;

std::string_view kindName(const json::value& value) {
    switch (value.kind()) {
        case json::kind::null: return "null";
        case json::kind::bool_: return "a Boolean";
        // Boost.JSON picks among these three by how a number is written and how large it is, so
        // messages call them all a number.
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return "a number";
        case json::kind::string: return "a string";
        case json::kind::array: return "an array";
        case json::kind::object: return "an object";
    }
    return "an unknown value";
}

// `[[noreturn]]` is what lets `decodeInt` end in this call without a return statement.
[[noreturn]] void throwTypeMismatch(std::string_view expected, const json::value& found) {
    throw Error(Error::Case::typeMismatch,
                "Expected to decode " + std::string(expected) + " but found " + std::string(kindName(found)) +
                    " instead.");
}

// The result refers into `value`, so it is good only as long as `value` lives; the same goes for
// `required` and its object.
const json::object& asObject(const json::value& value) {
    if (!value.is_object()) throwTypeMismatch("an object", value);
    return value.get_object();
}

const json::value& required(const json::object& object, std::string_view key) {
    // A key that is present with null counts as found. The decoder that receives the null then
    // reports a type mismatch.
    const json::value* value = object.if_contains(key);
    if (value == nullptr) {
        throw Error(Error::Case::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    return *value;
}

std::string decodeString(const json::value& value) {
    if (!value.is_string()) throwTypeMismatch("a string", value);
    const json::string& text = value.get_string();
    // Built from pointer and size, so a text with an embedded zero character is kept whole.
    return std::string(text.data(), text.size());
}

// Checks only that the number fits an `int`, not that it makes sense as a percentage: 250 is
// accepted.
int decodeInt(const json::value& value) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.is_int64() && value.get_int64() >= lowest && value.get_int64() <= highest) {
        return static_cast<int>(value.get_int64());
    }
    // An integer of the right type but the wrong size counts as corrupted data: 3000000000 is
    // refused here with a 32-bit `int`.
    if (value.is_uint64() || value.is_int64()) {
        throw Error(Error::Case::dataCorrupted, "Number " + json::serialize(value) + " does not fit in an integer.");
    }
    // Numbers written with a fraction arrive here too, even whole ones: 50.0 is a double and is
    // refused as "a number".
    throwTypeMismatch("an integer", value);
}

// A value that is no string fails in `decodeString` as a type mismatch, and a string that names no
// case fails here as corrupted data. `typeName` serves the message alone.
template <class Enumeration>
Enumeration decodeRawValue(const json::value& value, std::string_view typeName) {
    const std::string raw = decodeString(value);
    if (const auto decoded = fromRawValue<Enumeration>(raw)) return *decoded;
    throw Error(Error::Case::dataCorrupted,
                "Cannot initialize " + std::string(typeName) + " from invalid string value \"" + raw + "\".");
}

// Both members refer into the JSON value that was searched, so an entry must not outlive it.
struct CaseEntry {
    std::string_view name;
    const json::object& payload;
};

// The one key of `value` that names a case, with its payload object. Keys that name no case are
// not counted.
CaseEntry singleCase(const json::value& value, std::initializer_list<std::string_view> caseNames) {
    const json::object& object = asObject(value);
    const json::key_value_pair* found = nullptr;
    std::size_t count = 0;
    for (const auto& entry : object) {
        for (const std::string_view name : caseNames) {
            if (entry.key() == name) {
                found = &entry;
                ++count;
            }
        }
    }
    // {"systemAudio": {}, "note": 1} counts one and passes; {} counts none, and {"systemAudio":
    // {}, "microphone": {}} counts two. The check also guarantees that `found` is not null below.
    if (count != 1) {
        throw Error(Error::Case::typeMismatch, "Invalid number of keys found, expected one.");
    }
    // The payload must be an object even for a case that carries no data, so {"systemAudio": null}
    // is refused.
    return CaseEntry{found->key(), asObject(found->value())};
}

}  // namespace

void tag_invoke(const json::value_from_tag&, json::value& out, AudioInputSource source) {
    out = rawValue(source);
}

void tag_invoke(const json::value_from_tag&, json::value& out, AudioOutputRoute route) {
    out = rawValue(route);
}

void tag_invoke(const json::value_from_tag&, json::value& out, OriginalAudioMode mode) {
    out = rawValue(mode);
}

void tag_invoke(const json::value_from_tag&, json::value& out, const CaptureSource& source) {
    // There is no default branch: a new case needs its own here, or `out` keeps what it held, and
    // its name must also join the list given to `singleCase` when decoding.
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio:
            // The empty object is needed, since decoding refuses a payload of another type.
            out = json::object{{"systemAudio", json::object{}}};
            return;
        case CaptureSource::Case::selectedApp:
            out = json::object{
                {"selectedApp", json::object{{"appID", source.appID()}, {"displayName", source.displayName()}}}};
            return;
        case CaptureSource::Case::microphone:
            out = json::object{{"microphone", json::object{}}};
            return;
    }
}

void tag_invoke(const json::value_from_tag&, json::value& out, const OutputDeviceSelection& selection) {
    switch (selection.kind()) {
        case OutputDeviceSelection::Case::systemDefault:
            out = json::object{{"systemDefault", json::object{}}};
            return;
        case OutputDeviceSelection::Case::device:
            // Decoding requires both members, so both are written even when one is empty.
            out = json::object{{"device", json::object{{"uid", selection.uid()}, {"name", selection.name()}}}};
            return;
    }
}

void tag_invoke(const json::value_from_tag&, json::value& out, const TranslationSettings& settings) {
    // Boost.JSON keeps the order of insertion, so the order of these assignments is the order of
    // the fields in the text.
    json::object object;
    object["targetLanguageCode"] = settings.targetLanguageCode;
    object["conversationLocalLanguageCode"] = settings.conversationLocalLanguageCode;
    object["conversationPartnerLanguageCode"] = settings.conversationPartnerLanguageCode;
    object["audioInputSource"] = json::value_from(settings.audioInputSource);
    object["audioOutputRoute"] = json::value_from(settings.audioOutputRoute);
    object["audioBlendPercent"] = settings.audioBlendPercent;
    object["captureSource"] = json::value_from(settings.captureSource);
    object["originalAudioMode"] = json::value_from(settings.originalAudioMode);
    object["outputDeviceSelection"] = json::value_from(settings.outputDeviceSelection);
    // Assigned last, so an exception from a field's conversion leaves `out` as it was.
    out = std::move(object);
}

AudioInputSource tag_invoke(const json::value_to_tag<AudioInputSource>&, const json::value& value) {
    return decodeRawValue<AudioInputSource>(value, "AudioInputSource");
}

AudioOutputRoute tag_invoke(const json::value_to_tag<AudioOutputRoute>&, const json::value& value) {
    return decodeRawValue<AudioOutputRoute>(value, "AudioOutputRoute");
}

OriginalAudioMode tag_invoke(const json::value_to_tag<OriginalAudioMode>&, const json::value& value) {
    return decodeRawValue<OriginalAudioMode>(value, "OriginalAudioMode");
}

CaptureSource tag_invoke(const json::value_to_tag<CaptureSource>&, const json::value& value) {
    const CaseEntry entry = singleCase(value, {"systemAudio", "selectedApp", "microphone"});
    if (entry.name == "selectedApp") {
        // C++ does not fix the order in which the two arguments are evaluated, so when both keys
        // are missing either may be the one reported.
        return CaptureSource::selectedApp(decodeString(required(entry.payload, "appID")),
                                             decodeString(required(entry.payload, "displayName")));
    }
    // `singleCase` returns one of the three listed names, so what is left here is "systemAudio".
    return entry.name == "microphone" ? CaptureSource::microphone() : CaptureSource::systemAudio();
}

OutputDeviceSelection tag_invoke(const json::value_to_tag<OutputDeviceSelection>&, const json::value& value) {
    const CaseEntry entry = singleCase(value, {"systemDefault", "device"});
    if (entry.name == "device") {
        return OutputDeviceSelection::device(decodeString(required(entry.payload, "uid")),
                                                decodeString(required(entry.payload, "name")));
    }
    return OutputDeviceSelection::systemDefault();
}

// Members with other names are ignored, but each of the nine must be present.
TranslationSettings tag_invoke(const json::value_to_tag<TranslationSettings>&, const json::value& value) {
    const json::object& object = asObject(value);
    TranslationSettings settings;
    // The language codes are taken as any string; support for them is not checked here.
    settings.targetLanguageCode = decodeString(required(object, "targetLanguageCode"));
    settings.conversationLocalLanguageCode = decodeString(required(object, "conversationLocalLanguageCode"));
    settings.conversationPartnerLanguageCode = decodeString(required(object, "conversationPartnerLanguageCode"));
    settings.audioInputSource = json::value_to<AudioInputSource>(required(object, "audioInputSource"));
    settings.audioOutputRoute = json::value_to<AudioOutputRoute>(required(object, "audioOutputRoute"));
    // Not limited to 0 to 100 here; `SettingsFileStore::save` clamps it when the record is stored.
    settings.audioBlendPercent = decodeInt(required(object, "audioBlendPercent"));
    settings.captureSource = json::value_to<CaptureSource>(required(object, "captureSource"));
    settings.originalAudioMode = json::value_to<OriginalAudioMode>(required(object, "originalAudioMode"));
    settings.outputDeviceSelection =
        json::value_to<OutputDeviceSelection>(required(object, "outputDeviceSelection"));
    return settings;
}

}  // namespace orvanelle
