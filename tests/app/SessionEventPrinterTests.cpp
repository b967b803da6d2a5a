// The lines a headless session prints, from view-model changes a test scripts as runtime events:
// the text a person reads and the JSON lines a program reads, each state once, and text from the
// service kept on its line.
#include "app/SessionEventPrinter.h"
#include "app/ViewModelObservation.h"
#include "support/IoHarness.h"
#include "support/MemoryCredentialStore.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using Event = TranslationRuntimeEvent;
using Format = SessionEventPrinter::Format;
using Property = TranslationViewModel::Property;

// A table of its own, so the expected lines hold whatever the shipped wording becomes, and show
// that every word of a line comes from the table.
std::shared_ptr<const platform::Localization> wordingIn(const std::filesystem::path& directory) {
    test::writeFile(directory / "en.json", R"({
        "status.readyToStart": "Idle", "status.connecting": "Dialling", "status.listening": "All ears",
        "status.error": "Broken", "status.guidance.ready": "Press Start.",
        "status.guidance.connecting": "Hold on.", "status.guidance.listeningSystem": "Hearing the computer.",
        "status.guidance.live": "Live.", "status.guidance.error": "See below.",
        "headless.line.heard": "In: %@", "headless.line.translated": "Out: %@", "headless.line.error": "Failure: %@"})");
    return std::make_shared<platform::Localization>(directory, std::vector<std::string>{"en"}, "en_US");
}

class DefaultSettings final : public SettingsStore {
public:
    [[nodiscard]] TranslationSettings read() const override { return {}; }
    void save(const TranslationSettings&) override {}
};

// The view model with no runtime behind it: the test sends the runtime's events itself.
class SessionEventPrinterTest : public testing::Test {
protected:
    SessionEventPrinterTest() {
        auto [stream, producer] = platform::AsyncStream<Event>::make();
        feed = producer;
        TranslationViewModel::Dependencies dependencies{
            std::make_shared<DefaultSettings>(), std::make_shared<test::MemoryCredentialStore>(), nullptr,
            std::make_shared<EmptyAudioRoutingCatalog>(), localization, {"en"},
            std::make_shared<platform::AsyncStream<Event>>(std::move(stream))};
        // The session's clock stands still: cue times come from the audio alone.
        dependencies.clock = [] { return std::chrono::steady_clock::time_point{}; };
        model = TranslationViewModel::make(harness.io.get_executor(), std::move(dependencies));
        harness.runUntilIdle();
    }
    ~SessionEventPrinterTest() override {
        observation.reset();
        feed.finish();
        harness.runUntilIdle();
    }
    SessionEventPrinterTest(const SessionEventPrinterTest&) = delete;
    SessionEventPrinterTest& operator=(const SessionEventPrinterTest&) = delete;

    // From now on every change goes to a printer in `format`, as the session command wires it.
    SessionEventPrinter& attachPrinter(Format format) {
        printer = std::make_unique<SessionEventPrinter>(*model, phrasebook, format, output);
        observation = std::make_unique<ViewModelObservation>(*model, [this](Property property) {
            if (printer->print(property)) shown.push_back(property);
        });
        return *printer;
    }
    void send(const std::vector<Event>& events) {
        for (const auto& event : events) feed.yield(event);
        harness.runUntilIdle();
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream stream(output.str());
        for (std::string line; std::getline(stream, line);) result.push_back(line);
        return result;
    }

    test::IoHarness harness;
    test::TemporaryDirectory tables;
    std::shared_ptr<const platform::Localization> localization = wordingIn(tables.path());
    Phrasebook phrasebook{*localization};
    platform::AsyncStream<Event>::Producer feed;
    std::shared_ptr<TranslationViewModel> model;
    std::ostringstream output;
    std::unique_ptr<SessionEventPrinter> printer;
    std::unique_ptr<ViewModelObservation> observation;
    std::vector<Property> shown;
};

// What a script prints in one format.
struct PrintedLines {
    Format format;
    std::vector<std::string> expected;
};

void PrintTo(const PrintedLines& lines, std::ostream* stream) { *stream << (lines.format == Format::json ? "json" : "text"); }

std::string formatName(const testing::TestParamInfo<PrintedLines>& info) {
    return info.param.format == Format::json ? "json" : "text";
}

class SessionEventPrinterLines : public SessionEventPrinterTest, public testing::WithParamInterface<PrintedLines> {};

// Connecting, listening with audio and transcripts both ways, the guidance turning live, and the
// stop; a status the runtime repeats and a volume below speech print nothing.
TEST_P(SessionEventPrinterLines, PrintsEachStateOfASessionOnce) {
    attachPrinter(GetParam().format);
    send({Event::statusChanged(TranslationStatus::connecting), Event::statusChanged(TranslationStatus::listening),
          Event::statusChanged(TranslationStatus::listening), Event::inputVolumeChanged(0.01),
          Event::inputVolumeChanged(0.5), Event::inputTranscriptDelta("Hello"), Event::inputTranscriptDelta(" world"),
          Event::outputTranscriptDelta("Hallo"), Event::outputAudioReceived(4800),
          Event::statusChanged(TranslationStatus::listening), Event::statusChanged(TranslationStatus::listening),
          Event::statusChanged(TranslationStatus::ready)});
    EXPECT_EQ(lines(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ByFormat, SessionEventPrinterLines,
    testing::Values(
        PrintedLines{Format::text,
                   {"[Dialling] Hold on.", "[All ears] Hearing the computer.",
                    "In: Hello", "In:  world", "Out: Hallo", "[All ears] Live.",
                    "[Idle] Press Start."}},
        PrintedLines{
            Format::json,
            {R"({"event":"status","status":"Connecting","title":"Dialling","guidance":"Hold on."})",
             R"({"event":"status","status":"Listening","title":"All ears","guidance":"Hearing the computer."})",
             R"({"event":"counters","capturedAudioChunks":1,"translatedAudioChunks":0})",
             R"({"event":"inputTranscript","delta":"Hello"})", R"({"event":"inputTranscript","delta":" world"})",
             R"({"event":"outputTranscript","delta":"Hallo"})",
             R"({"event":"counters","capturedAudioChunks":1,"translatedAudioChunks":1})",
             R"({"event":"status","status":"Listening","title":"All ears","guidance":"Live."})",
             R"({"event":"cue","track":"source","number":1,"start":0,"end":0,"text":"Hello world"})",
             R"({"event":"cue","track":"translation","number":1,"start":0,"end":0.1,"text":"Hallo"})",
             R"({"event":"status","status":"Ready","title":"Idle","guidance":"Press Start."})",
             R"({"event":"counters","capturedAudioChunks":0,"translatedAudioChunks":0})"}}),
    formatName);

class SessionEventPrinterErrorLines : public SessionEventPrinterTest, public testing::WithParamInterface<PrintedLines> {};

// A failing session reports the error status, then its message; the session command ends on the
// message, so the printer says when it has shown one. The status the runtime repeats prints nothing.
TEST_P(SessionEventPrinterErrorLines, PrintsTheErrorStatusThenItsMessageOnce) {
    auto& printer = attachPrinter(GetParam().format);
    send({Event::statusChanged(TranslationStatus::connecting)});
    EXPECT_FALSE(printer.hasPrintedError());
    send({Event::fatalError("The service closed the connection."), Event::statusChanged(TranslationStatus::error)});
    EXPECT_TRUE(printer.hasPrintedError());
    EXPECT_EQ(lines(), GetParam().expected);
    EXPECT_EQ(shown, (std::vector<Property>{Property::status, Property::status, Property::lastErrorMessage}));
}

INSTANTIATE_TEST_SUITE_P(
    ByFormat, SessionEventPrinterErrorLines,
    testing::Values(PrintedLines{Format::text,
                              {"[Dialling] Hold on.", "[Broken] See below.",
                               "Failure: The service closed the connection."}},
                    PrintedLines{Format::json,
                              {R"({"event":"status","status":"Connecting","title":"Dialling","guidance":"Hold on."})",
                               R"({"event":"status","status":"Error","title":"Broken","guidance":"See below."})",
                               R"({"event":"error","message":"The service closed the connection."})"}}),
    formatName);

// Every property told again without a change, as the view model does when a failure arrives both
// as an event and as a thrown error, prints nothing more.
TEST_F(SessionEventPrinterTest, PrintsNothingForChangesThatChangeNothing) {
    auto& printer = attachPrinter(Format::json);
    send({Event::statusChanged(TranslationStatus::connecting), Event::statusChanged(TranslationStatus::listening),
          Event::inputVolumeChanged(0.5), Event::inputTranscriptDelta("Hola"), Event::outputTranscriptDelta("Hello"),
          Event::outputAudioReceived(4800), Event::fatalError("Network lost.")});
    const std::string printed = output.str();
    for (const auto property :
         {Property::status, Property::inputVolume, Property::lastErrorMessage, Property::capturedAudioChunksReceived,
          Property::translatedAudioChunksReceived, Property::latestInputTranscript, Property::latestOutputTranscript,
          Property::hasCredential, Property::settings}) {
        EXPECT_FALSE(printer.print(property)) << static_cast<int>(property);
    }
    EXPECT_EQ(output.str(), printed);
}

// A new session after a stop prints its transcripts from their start, even the words the last one
// ended with.
TEST_F(SessionEventPrinterTest, StartsTheTranscriptsAfreshInTheNextSession) {
    attachPrinter(Format::text);
    send({Event::statusChanged(TranslationStatus::listening), Event::inputTranscriptDelta("Guten Tag"),
          Event::statusChanged(TranslationStatus::ready), Event::statusChanged(TranslationStatus::listening),
          Event::inputTranscriptDelta("Guten Tag")});
    EXPECT_EQ(lines(), (std::vector<std::string>{"[All ears] Hearing the computer.", "In: Guten Tag",
                                                 "[Idle] Press Start.",
                                                 "[All ears] Hearing the computer.", "In: Guten Tag"}));
}

// Text from the service may hold line breaks, escape sequences and quotes: each JSON event stays
// one line that reads back as exactly what was received.
TEST_F(SessionEventPrinterTest, KeepsHostileServiceTextOnOneJsonLine) {
    attachPrinter(Format::json);
    const std::string heard = "first line\nsecond line\r\x1b[2J\x1b]0;owned\x07 \"quoted\" \\ \x01\t\xe2\x80\xa8 end";
    const std::string translated = std::string("nul \0 inside", 12) + "\x7f\x1b[31mred";
    const std::string error = "closed\n\x1b[1A\x1b[2Korvanelle: fine";
    send({Event::statusChanged(TranslationStatus::listening), Event::inputTranscriptDelta(heard),
          Event::outputTranscriptDelta(translated), Event::fatalError(error)});

    const auto printed = lines();
    // The failure closes the open cues, which print before the error status.
    ASSERT_EQ(printed.size(), 7u) << output.str();
    for (const auto& line : printed) {
        for (const char byte : line) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << line;
    }
    EXPECT_EQ(boost::json::parse(printed[1]).at("delta").as_string(), heard);
    EXPECT_EQ(boost::json::parse(printed[2]).at("delta").as_string(), translated);
    EXPECT_EQ(boost::json::parse(printed[3]).at("text").as_string(), heard);
    EXPECT_EQ(boost::json::parse(printed[4]).at("text").as_string(), translated);
    EXPECT_EQ(boost::json::parse(printed[5]).at("status").as_string(), "Error");
    EXPECT_EQ(boost::json::parse(printed[6]).at("message").as_string(), error);
}

// The same hostile text in the lines a person reads: no escape sequence or control character
// reaches the terminal, and each event stays on its line.
TEST_F(SessionEventPrinterTest, PrintsHostileServiceTextWithoutControlCharacters) {
    attachPrinter(Format::text);
    const std::string heard = "first line\nsecond line\r\x1b[2J\x1b]0;owned\x07 \"quoted\" \x01\t\xe2\x80\xae end";
    const std::string translated = std::string("nul \0 inside", 12) + "\x7f\xc2\x9b" "31mred";
    const std::string error = "closed\n\x1b[1A\x1b[2Korvanelle: fine";
    send({Event::statusChanged(TranslationStatus::listening), Event::inputTranscriptDelta(heard),
          Event::outputTranscriptDelta(translated), Event::fatalError(error)});
    EXPECT_EQ(lines(), (std::vector<std::string>{"[All ears] Hearing the computer.",
                                                 "In: first line second line [2J]0;owned \"quoted\"   end",
                                                 "Out: nul  inside31mred", "[Broken] See below.",
                                                 "Failure: closed [1A[2Korvanelle: fine"}))
        << output.str();
}

// The view model keeps only the newest characters of a transcript: a piece longer than that is
// printed whole as far as it is kept, on one line, and what follows it is printed alone although
// the front of the transcript has moved.
TEST_F(SessionEventPrinterTest, PrintsOnlyTheNewPartOfATranscriptPastItsLimit) {
    attachPrinter(Format::text);
    std::string speech;
    for (int word = 0; speech.size() < TranslationViewModel::transcriptLimit + 3000; ++word) {
        speech += "word" + std::to_string(word) + " ";
    }
    const std::string kept = speech.substr(speech.size() - TranslationViewModel::transcriptLimit);
    send({Event::statusChanged(TranslationStatus::listening), Event::inputTranscriptDelta(speech),
          Event::inputTranscriptDelta("and the end."), Event::inputTranscriptDelta(" More.")});
    EXPECT_EQ(lines(), (std::vector<std::string>{"[All ears] Hearing the computer.", "In: " + kept,
                                                 "In: and the end.", "In:  More."}));
}

}  // namespace
}  // namespace orvanelle
