#pragma once

#include "model/TranslationSettings.h"

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include <stdexcept>
#include <string>

namespace orvanelle {

// Why a JSON value is not a valid settings record or enumeration; `what()` is the description.
class TranslationSettingsDecodingError : public std::runtime_error {
public:
    enum class Case {
        typeMismatch,   // a value of another JSON type, or not exactly one case key
        keyNotFound,    // a required key is absent
        dataCorrupted,  // a string that is no raw value of the enumeration
    };

    TranslationSettingsDecodingError(Case kind, const std::string& description)
        : std::runtime_error(description), case_(kind) {}

    [[nodiscard]] Case kind() const { return case_; }

private:
    Case case_;
};

// The JSON form, through `boost::json::value_from` and `boost::json::value_to<T>`. The record is
// an object with its nine fields by name, in declaration order; raw-string enumerations are their
// raw string; `CaptureSource` and `OutputDeviceSelection` are an object with one key naming
// the case, holding an object with the payload ({"selectedApp": {"appID": ..., "displayName":
// ...}}, {"device": {"uid": ..., "name": ...}}, {"systemAudio": {}}). Decoding throws
// `TranslationSettingsDecodingError`.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, AudioInputSource source);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, AudioOutputRoute route);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, OriginalAudioMode mode);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, const CaptureSource& source);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json,
                const OutputDeviceSelection& selection);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, const TranslationSettings& settings);

AudioInputSource tag_invoke(const boost::json::value_to_tag<AudioInputSource>&, const boost::json::value& json);
AudioOutputRoute tag_invoke(const boost::json::value_to_tag<AudioOutputRoute>&, const boost::json::value& json);
OriginalAudioMode tag_invoke(const boost::json::value_to_tag<OriginalAudioMode>&,
                                const boost::json::value& json);
CaptureSource tag_invoke(const boost::json::value_to_tag<CaptureSource>&, const boost::json::value& json);
OutputDeviceSelection tag_invoke(const boost::json::value_to_tag<OutputDeviceSelection>&,
                                    const boost::json::value& json);
TranslationSettings tag_invoke(const boost::json::value_to_tag<TranslationSettings>&, const boost::json::value& json);

}  // namespace orvanelle
