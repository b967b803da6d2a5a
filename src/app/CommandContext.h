#pragma once

#include "app/AppPlatform.h"
#include "app/HeadlessOptions.h"
#include "app/Phrasebook.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvanelle {

// What every command of the terminal face works with: the platform, the main context it pumps,
// the two streams it writes to, and the ways it speaks through them.
class CommandContext {
public:
    CommandContext(AppPlatform& platform, boost::asio::io_context& mainContext, std::ostream& output, std::ostream& errors);

    [[nodiscard]] AppPlatform& platform() const { return platform_; }
    [[nodiscard]] boost::asio::io_context& mainContext() const { return mainContext_; }
    [[nodiscard]] std::ostream& output() const { return output_; }
    [[nodiscard]] std::ostream& errors() const { return errors_; }
    [[nodiscard]] const Phrasebook& phrasebook() const { return phrasebook_; }
    [[nodiscard]] const platform::Localization& localization() const { return phrasebook_.localization(); }

    // A text of the terminal face in the user's language, its arguments filled in.
    [[nodiscard]] std::string say(std::string key, std::string englishText,
                                  std::vector<platform::FormatArgument> arguments = {}) const {
        return phrasebook_.say(std::move(key), std::move(englishText), std::move(arguments));
    }
    // Writes `message` to the error stream as the program's own complaint.
    void complain(const std::string& message) const;
    // Says why the command line was refused, with the usage when the option itself is unknown,
    // and returns the exit status to end on.
    int refuse(const HeadlessOptions::Refusal& refusal) const;
    // The usage on the error stream after a command line that names no command; the exit status.
    int refuseWithUsage() const;
    // Runs the main context until `done` holds.
    void runUntil(const std::function<bool()>& done) const;

private:
    AppPlatform& platform_;
    boost::asio::io_context& mainContext_;
    std::ostream& output_;
    std::ostream& errors_;
    Phrasebook phrasebook_;
};

}  // namespace orvanelle
