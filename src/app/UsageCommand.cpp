/*
 * Reports what the current month has used, as text for a reader or as one JSON object for a
 * program. The arguments are checked first, then the month's totals come from the usage ledger and
 * the price per minute from the saved settings. Both forms work from the same numbers and leave
 * the cost out when no price is saved.
 */
#include "app/UsageCommand.h"

#include "app/CompositionRoot.h"
#include "settings/CaptionSettings.h"
#include "platform/JsonText.h"
#include "settings/UsageLedger.h"

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <chrono>
#include <optional>
#include <ostream>

namespace orvanelle {

int UsageCommand::run(const std::vector<std::string>& arguments) {
    bool json = false;
    // An unknown word is refused before the ledger or the settings are opened. Repeating --json
    // changes nothing.
    for (const auto& argument : arguments) {
        if (argument != "--json") {
            return context_.refuse({{"headless.error.unknownOption", "unknown option %@", {argument}}, 2, true});
        }
        json = true;
    }
    // One instant serves both the totals and the month's name, so a run across midnight at a
    // month's end cannot pair one month's minutes with the other's label.
    const auto now = std::chrono::system_clock::now();
    const UsageTotals totals = CompositionRoot::makeUsageLedger(context_.platform())->month(now);
    const auto month = UsageLedger::monthOf(now);
    const auto store = CompositionRoot::makeSettingsStore(context_.platform());
    const std::optional<double> price = CaptionSettingsStorage::read(*store->settingsFile()).pricePerMinute;
    // The service bills what it is sent; what comes back is shown for comparison only.
    const double sentMinutes = totals.sentSeconds / 60.0;
    // Division by a double keeps fractions: 90 s are 1.5 minutes.
    const double receivedMinutes = totals.receivedSeconds / 60.0;
    auto& output = context_.output();

    if (json) {
        // JSON carries the unrounded seconds and the month's key rather than localized text.
        boost::json::object line{{"month", UsageLedger::monthKey(month)},
                                 {"sentSeconds", totals.sentSeconds},
                                 {"receivedSeconds", totals.receivedSeconds}};
        if (price) {
            line["pricePerMinute"] = *price;
            // 90 s sent at 0.06 per minute give 1.5 * 0.06 = 0.09. Without a price both keys are
            // absent, not null or 0.
            line["estimatedCost"] = sentMinutes * *price;
        }
        output << platform::jsonText(line) << "\n";
        output.flush();
        return 0;
    }
    const auto& localization = context_.localization();
    output << context_.say("headless.usageReport.month", "This month (%1$@): %2$@ minutes sent, %3$@ minutes received",
                           {localization.monthAndYear(month), localization.decimal(sentMinutes, 1, 1),
                            localization.decimal(receivedMinutes, 1, 1)})
           << "\n";
    if (price) {
        // No currency: the price is in whatever currency the user typed it in.
        output << context_.say("headless.usageReport.cost", "Estimated cost of the minutes sent: about %1$@ at %2$@ per minute",
                               {localization.decimal(sentMinutes * *price, 2, 2), localization.decimal(*price, 2, 6)})
               << "\n";
    }
    output.flush();
    return 0;
}

}  // namespace orvanelle
