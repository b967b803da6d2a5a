#pragma once

#include "app/Phrasebook.h"
#include "viewmodel/TranslationViewModel.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace orvanelle {

// Turns the view model's changes during a headless session into lines: a line a person reads, or
// one JSON object per line (--json), whose escaping keeps any text on its one line. The view
// model reports some changes twice (a failed start arrives as an event and as the thrown error):
// each state is printed once.
class SessionEventPrinter {
public:
    enum class Format { text, json };

    SessionEventPrinter(const TranslationViewModel& model, const Phrasebook& phrasebook, Format format, std::ostream& output);

    // Prints what the change of `property` shows; whether that was anything new (a status, an
    // error, a piece of transcript, or with --json new counters).
    bool print(TranslationViewModel::Property property);

    // With --json, the session's seconds of audio sent and received, once, as the session ends.
    void printUsage();

    // Whether an error message has been printed.
    [[nodiscard]] bool hasPrintedError() const { return lastError_.has_value(); }

private:
    bool printStatus();
    bool printError();
    // The part of `transcript` not printed yet; `printed` becomes the whole of it.
    static std::string unprinted(std::string& printed, const std::string& transcript);
    bool printCounters();
    bool printCues();
    void emit(const boost::json::object& line, const std::string& human);

    const TranslationViewModel& model_;
    const Phrasebook& phrasebook_;
    Format format_;
    std::ostream& output_;

    std::string lastStatusLine_;
    std::optional<std::string> lastError_;
    std::string printedInput_;
    std::string printedOutput_;
    std::pair<std::int64_t, std::int64_t> lastCounters_{-1, -1};
    std::size_t printedCues_ = 0;
};

}  // namespace orvanelle
