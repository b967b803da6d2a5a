/*
 * Prints the program's version on one line and those of Qt, Boost and libpulse on the next, with
 * Qt's supplied by the caller.
 */
#include "app/VersionText.h"

#include "platform/AppConfiguration.h"
#include "platform/audio/pulse/PulseAudioSoundServer.h"

#include <boost/version.hpp>

#include <ostream>

namespace orvanelle {

void VersionText::print(std::ostream& output, const std::string& qtVersion) {
    // BOOST_VERSION packs three numbers into one: 108300 splits into 1, 83 and 0.
    const std::string boost = std::to_string(BOOST_VERSION / 100000) + "." + std::to_string(BOOST_VERSION / 100 % 1000) +
                              "." + std::to_string(BOOST_VERSION % 100);
    output << "orvanelle " << platform::AppConfiguration().shortVersion << "\n"
           << "Qt " << qtVersion << ", Boost " << boost << ", libpulse "
           << platform::audio::pulse::libraryVersion() << "\n";
}

}  // namespace orvanelle
