#include "realtime/RealtimeTranslationEventParser.h"

#include "platform/Base64.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace orvanelle {

namespace {

using boost::json::error_code;
using JsonText = boost::json::string_view;

constexpr std::string_view kOutputAudioDelta = "session.output_audio.delta";
constexpr std::string_view kInputTranscriptDelta = "session.input_transcript.delta";
constexpr std::string_view kOutputTranscriptDelta = "session.output_transcript.delta";
constexpr std::string_view kSessionClosed = "session.closed";
constexpr std::string_view kError = "error";

// The service's messages are a few levels deep; anything far deeper is not one of them.
constexpr std::size_t kMaxDepth = 64;
// No key the parser looks for is longer; longer keys are not buffered.
constexpr std::size_t kLongestKey = 16;

// A string member the parser keeps. An unescaped string is kept as a view into the message, so a
// megabyte of base64 audio is never copied before it is decoded; an escaped one is copied, as
// the JSON parser hands it over in a buffer of its own.
class CapturedString {
public:
    enum class State { absent, notString, string };

    void set(State state) {
        state_ = state;
        view_ = {};
        owned_.clear();
        ownsText_ = false;
    }

    // A new string value replaces whatever an earlier member of the same name held.
    void start() { set(State::string); }

    void appendPart(std::string_view part) {
        owned_.append(part);
        ownsText_ = true;
    }

    // `whole` is true when `last` is all of the string, false when earlier parts came before it.
    void finish(std::string_view last, bool whole, std::string_view message) {
        if (whole && within(last, message)) {
            view_ = last;
            return;
        }
        appendPart(last);
        view_ = owned_;
    }

    [[nodiscard]] bool isString() const { return state_ == State::string; }
    [[nodiscard]] std::string_view view() const { return view_; }
    [[nodiscard]] std::string take() { return ownsText_ ? std::move(owned_) : std::string(view_); }

private:
    static bool within(std::string_view part, std::string_view message) {
        const std::less<const char*> before;
        return !before(part.data(), message.data()) &&
               !before(message.data() + message.size(), part.data() + part.size());
    }

    State state_ = State::absent;
    std::string_view view_;
    std::string owned_;
    bool ownsText_ = false;
};

// Event handler of Boost.JSON's streaming parser: picks out the few members an event needs and
// lets everything else pass without building a document. Where a key repeats, the last one counts,
// as it would in a parsed document.
class MessageHandler {
public:
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    explicit MessageHandler(std::string_view text) : text_(text) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_object_begin(error_code&) {
        if (depth_ == 0) {
            topLevelObject_ = true;
        } else {
            const Slot slot = takeSlot();
            if (slot == Slot::error) {
                errorIsObject_ = true;
                errorMessage_.set(CapturedString::State::absent);
                inErrorObject_ = true;
            } else {
                notString(slot);
            }
        }
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        if (depth_ == 2) {
            inErrorObject_ = false;
        }
        --depth_;
        return true;
    }
    bool on_array_begin(error_code&) {
        notString(takeSlot());
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }

    bool on_string_part(JsonText part, std::size_t, error_code&) {
        if (!stringOpen_) {
            stringOpen_ = true;
            startString();
        }
        if (target_ != nullptr) {
            target_->appendPart(part);
        }
        return true;
    }
    bool on_string(JsonText last, std::size_t, error_code&) {
        const bool whole = !std::exchange(stringOpen_, false);
        if (whole) {
            startString();
        }
        if (target_ != nullptr) {
            target_->finish(last, whole, text_);
            target_ = nullptr;
        }
        return true;
    }

    bool on_key_part(JsonText part, std::size_t total, error_code&) {
        if (keyMatters() && total <= kLongestKey) {
            key_.append(part);
        }
        return true;
    }
    bool on_key(JsonText last, std::size_t total, error_code&) {
        if (keyMatters() && total <= kLongestKey) {
            if (last.size() == total) {
                slot_ = slotFor(last);
            } else {
                key_.append(last);
                slot_ = slotFor(key_);
            }
        }
        key_.clear();
        return true;
    }

    bool on_number_part(JsonText, error_code&) { return true; }
    bool on_int64(std::int64_t, JsonText, error_code&) { return scalar(); }
    bool on_uint64(std::uint64_t, JsonText, error_code&) { return scalar(); }
    bool on_double(double, JsonText, error_code&) { return scalar(); }
    bool on_bool(bool, error_code&) { return scalar(); }
    bool on_null(error_code&) { return scalar(); }
    bool on_comment_part(JsonText, error_code&) { return true; }
    bool on_comment(JsonText, error_code&) { return true; }

    // The event of a message that parsed.
    RealtimeTranslationEvent event(const platform::Localization& localization) {
        if (!topLevelObject_ || !type_.isString()) {
            return RealtimeTranslationEvent::ignored();
        }
        const std::string_view type = type_.view();
        if (type == kOutputAudioDelta) {
            if (!delta_.isString()) {
                return RealtimeTranslationEvent::ignored();
            }
            auto audio = platform::base64Decode(delta_.view());
            return audio ? RealtimeTranslationEvent::outputAudio(std::move(*audio)) : RealtimeTranslationEvent::ignored();
        }
        if (type == kInputTranscriptDelta) {
            return RealtimeTranslationEvent::inputTranscriptDelta(delta_.isString() ? delta_.take() : std::string());
        }
        if (type == kOutputTranscriptDelta) {
            return RealtimeTranslationEvent::outputTranscriptDelta(delta_.isString() ? delta_.take() : std::string());
        }
        if (type == kSessionClosed) {
            return RealtimeTranslationEvent::sessionClosed();
        }
        if (type == kError) {
            std::string message;
            if (errorIsObject_ && errorMessage_.isString()) {
                message = errorMessage_.take();
            } else if (messageMember_.isString()) {
                message = messageMember_.take();
            }
            if (message.empty()) {
                message = localization.text("error.realtimeTranslationFailed", "Realtime translation failed.");
            }
            return RealtimeTranslationEvent::error(std::move(message));
        }
        return RealtimeTranslationEvent::ignored();
    }

private:
    // Where the value after the current key goes.
    enum class Slot { none, type, delta, message, error, errorMessage };

    [[nodiscard]] bool keyMatters() const { return depth_ == 1 || (depth_ == 2 && inErrorObject_); }

    [[nodiscard]] Slot slotFor(std::string_view key) const {
        if (depth_ == 2) {
            return key == "message" ? Slot::errorMessage : Slot::none;
        }
        if (key == "type") return Slot::type;
        if (key == "delta") return Slot::delta;
        if (key == "message") return Slot::message;
        if (key == "error") return Slot::error;
        return Slot::none;
    }

    Slot takeSlot() { return std::exchange(slot_, Slot::none); }

    bool scalar() {
        notString(takeSlot());
        return true;
    }

    // The member `slot` names holds something other than a string, or, for "error", other than an
    // object.
    void notString(Slot slot) {
        switch (slot) {
            case Slot::none: break;
            case Slot::type: type_.set(CapturedString::State::notString); break;
            case Slot::delta: delta_.set(CapturedString::State::notString); break;
            case Slot::message: messageMember_.set(CapturedString::State::notString); break;
            case Slot::errorMessage: errorMessage_.set(CapturedString::State::notString); break;
            case Slot::error:
                errorIsObject_ = false;
                errorMessage_.set(CapturedString::State::absent);
                break;
        }
    }

    void startString() {
        target_ = stringTarget(takeSlot());
        if (target_ != nullptr) {
            target_->start();
        }
    }

    CapturedString* stringTarget(Slot slot) {
        switch (slot) {
            case Slot::type: return &type_;
            case Slot::delta: return &delta_;
            case Slot::message: return &messageMember_;
            case Slot::errorMessage: return &errorMessage_;
            case Slot::error: notString(slot); return nullptr;
            case Slot::none: return nullptr;
        }
        return nullptr;
    }

    std::string_view text_;
    std::size_t depth_ = 0;
    bool topLevelObject_ = false;
    bool errorIsObject_ = false;
    bool inErrorObject_ = false;
    Slot slot_ = Slot::none;
    std::string key_;
    bool stringOpen_ = false;
    CapturedString* target_ = nullptr;
    CapturedString type_;
    CapturedString delta_;
    CapturedString messageMember_;
    CapturedString errorMessage_;
};

}  // namespace

RealtimeTranslationEvent RealtimeTranslationEventParser::parse(std::string_view text,
                                                               const platform::Localization& localization) {
    try {
        boost::json::parse_options options;
        options.max_depth = kMaxDepth;
        boost::json::basic_parser<MessageHandler> parser(options, text);
        error_code failure;
        const std::size_t consumed = parser.write_some(false, text.data(), text.size(), failure);
        if (failure || consumed != text.size() || !parser.done()) {
            return RealtimeTranslationEvent::ignored();
        }
        return parser.handler().event(localization);
    } catch (const std::exception&) {
        // Only allocation can fail here; a message that cannot be held is dropped like a malformed one.
        return RealtimeTranslationEvent::ignored();
    }
}

}  // namespace orvanelle
