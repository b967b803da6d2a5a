/*
 * Gives the terminal commands one way to report errors and to wait for asynchronous work, by
 * pumping the main context on the calling thread.
 */
#include "app/CommandContext.h"

#include "app/UsageText.h"

#include <ostream>

namespace orvanelle {

CommandContext::CommandContext(AppPlatform& platform, boost::asio::io_context& mainContext, std::ostream& output,
                               std::ostream& errors)
    : platform_(platform), mainContext_(mainContext), output_(output), errors_(errors),
      phrasebook_(*platform.localization()) {}

void CommandContext::complain(const std::string& message) const { errors_ << "orvanelle: " << message << "\n"; }

int CommandContext::refuse(const HeadlessOptions::Refusal& refusal) const {
    complain(localization().format(refusal.message));
    if (refusal.showsUsage) UsageText::print(errors_, phrasebook_, platform_.pagesDirectory());
    return refusal.exitStatus;
}

int CommandContext::refuseWithUsage() const {
    UsageText::print(errors_, phrasebook_, platform_.pagesDirectory());
    return 2;
}

// The context stays stopped after running out of work, so it is restarted before the loop and
// whenever run_one returns 0. `done` is checked before each handler, so nothing runs if it already
// holds.
void CommandContext::runUntil(const std::function<bool()>& done) const {
    mainContext_.restart();
    while (!done()) {
        if (mainContext_.run_one() == 0) mainContext_.restart();
    }
}

}  // namespace orvanelle
