#include "app/SessionEventPrinter.h"

#include "platform/JsonText.h"
#include "platform/PresentableText.h"

#include <boost/json/serialize.hpp>

#include <ostream>
#include <string_view>

namespace orvanelle {

using Property = TranslationViewModel::Property;

namespace {

// What was appended to `before` to give `after`, when `after` may have lost characters at the
// front to the transcript limit.
std::string appendedPart(const std::string& before, const std::string& after) {
    for (std::size_t appended = 0; appended <= after.size(); ++appended) {
        const std::string_view kept(after.data(), after.size() - appended);
        if (before.size() >= kept.size() && std::string_view(before).substr(before.size() - kept.size()) == kept) {
            return after.substr(after.size() - appended);
        }
    }
    return after;
}

}  // namespace

SessionEventPrinter::SessionEventPrinter(const TranslationViewModel& model, const Phrasebook& phrasebook, Format format,
                                         std::ostream& output)
    : model_(model), phrasebook_(phrasebook), format_(format), output_(output) {}

bool SessionEventPrinter::print(Property property) {
    switch (property) {
        case Property::status: return printStatus();
        case Property::lastErrorMessage: return printError();
        case Property::latestInputTranscript: {
            const auto delta = unprinted(printedInput_, model_.latestInputTranscript());
            if (delta.empty()) return false;
            emit({{"event", "inputTranscript"}, {"delta", delta}}, phrasebook_.say("headless.line.heard", "Heard: %@", {delta}));
            return true;
        }
        case Property::latestOutputTranscript: {
            const auto delta = unprinted(printedOutput_, model_.latestOutputTranscript());
            if (delta.empty()) return false;
            emit({{"event", "outputTranscript"}, {"delta", delta}},
                 phrasebook_.say("headless.line.translated", "Translated: %@", {delta}));
            return true;
        }
        case Property::capturedAudioChunksReceived:
        case Property::translatedAudioChunksReceived: return printCounters();
        case Property::cues: return printCues();
        default: return false;
    }
}

bool SessionEventPrinter::printStatus() {
    const std::string status(rawValue(model_.status()));
    const std::string statusLine = status + model_.sessionGuidanceMessage();
    if (statusLine == lastStatusLine_) return false;
    lastStatusLine_ = statusLine;
    // Appended piece by piece: GCC 12's optimiser reports a false overlap (-Wrestrict) in the
    // chain of `+` on strings, and warnings are errors.
    std::string text = "[";
    text += model_.statusTitle();
    text += "] ";
    text += model_.sessionGuidanceMessage();
    emit({{"event", "status"}, {"status", status}, {"title", model_.statusTitle()}, {"guidance", model_.sessionGuidanceMessage()}},
         text);
    return true;
}

bool SessionEventPrinter::printError() {
    const auto& message = model_.lastErrorMessage();
    if (!message || message == lastError_) return false;
    lastError_ = message;
    emit({{"event", "error"}, {"message", *message}}, phrasebook_.say("headless.line.error", "Error: %@", {*message}));
    return true;
}

std::string SessionEventPrinter::unprinted(std::string& printed, const std::string& transcript) {
    auto delta = appendedPart(printed, transcript);
    printed = transcript;
    return delta;
}

// Counters change with every chunk of audio: a person reading along gets no line for them.
bool SessionEventPrinter::printCounters() {
    const std::pair counters(model_.capturedAudioChunksReceived(), model_.translatedAudioChunksReceived());
    if (format_ != Format::json || counters == lastCounters_) return false;
    lastCounters_ = counters;
    emit({{"event", "counters"}, {"capturedAudioChunks", counters.first}, {"translatedAudioChunks", counters.second}}, "");
    return true;
}

// Cue times in seconds on the session's clock, to the millisecond.
bool SessionEventPrinter::printCues() {
    const auto& cues = model_.cues();
    if (cues.size() < printedCues_) printedCues_ = 0;  // a new session
    if (format_ != Format::json || cues.size() == printedCues_) {
        printedCues_ = cues.size();
        return false;
    }
    for (; printedCues_ < cues.size(); ++printedCues_) {
        const auto& cue = cues[printedCues_];
        emit({{"event", "cue"},
              {"track", cue.track == CueTrack::source ? "source" : "translation"},
              {"number", cue.number},
              {"start", static_cast<double>(cue.start.count()) / 1000.0},
              {"end", static_cast<double>(cue.end.count()) / 1000.0},
              {"text", cue.text}},
             "");
    }
    return true;
}

void SessionEventPrinter::printUsage() {
    if (format_ != Format::json) return;
    emit({{"event", "usage"}, {"sentSeconds", model_.sessionSentSeconds()}, {"receivedSeconds", model_.sessionReceivedSeconds()}}, "");
}

void SessionEventPrinter::emit(const boost::json::object& line, const std::string& human) {
    if (format_ == Format::json) {
        output_ << platform::jsonText(line) << "\n";
    } else if (!human.empty()) {
        // Transcripts and messages come from the service: no escape sequence of theirs may reach
        // the terminal, and each line stays one line.
        output_ << platform::withoutControlCharacters(human) << "\n";
    }
    output_.flush();
}

}  // namespace orvanelle
