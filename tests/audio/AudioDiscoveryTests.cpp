#include "audio/OutputDevices.h"
#include "audio/PlayingApplications.h"
#include "audio/SoundServerRoutingCatalog.h"
#include "audio/TranslationAudioIOError.h"
#include "support/InMemorySoundServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orvanelle {
namespace {

using platform::audio::SoundClient;
using platform::audio::SoundServerError;
using test::InMemorySoundServer;

SoundClient client(std::int32_t pid, std::string appID, std::string applicationName, bool playing = true,
                   std::string binary = {}) {
    return SoundClient{static_cast<std::uint32_t>(pid) + 100, pid, std::move(appID), std::move(applicationName),
                       std::move(binary), playing};
}

SoundServerError failure(SoundServerError::Operation operation) {
    return {SoundServerError::Kind::failed, operation, 6, "Connection terminated"};
}

class DiscoveryTest : public testing::Test {
protected:
    std::vector<PlayingApplication> apps() { return PlayingApplications::activeOutputApps(*server, collation); }
    std::vector<OutputDevice> devices() { return OutputDevices::outputDevices(*server, collation); }

    // The audio error `operation` throws; nothing when it returns.
    static std::optional<TranslationAudioIOError> audioError(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const TranslationAudioIOError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::shared_ptr<InMemorySoundServer> server = std::make_shared<InMemorySoundServer>();
    platform::TextCollation collation{"en_US"};
};

TEST_F(DiscoveryTest, OneEntryPerPlayingApplicationTheLastClientNamingIt) {
    server->addClient(client(20, "org.mozilla.firefox", "Firefox"));
    server->addClient(client(21, "org.mozilla.firefox", "Firefox Web Content"));
    // A silent helper of the same application neither lists nor renames it.
    server->addClient(client(22, "org.mozilla.firefox", "Firefox GPU", false));
    server->addClient(client(30, "org.videolan.vlc", "VLC", false));
    server->addClient(client(40, "", "Nameless"));
    server->addClient(client(0, "com.example.zero-pid", "Zero"));
    server->addClient(client(60, "com.spotify.Client", "Spotify"));

    EXPECT_EQ(apps(), (std::vector<PlayingApplication>{{"org.mozilla.firefox", "Firefox Web Content"},
                                                       {"com.spotify.Client", "Spotify"}}));
}

TEST_F(DiscoveryTest, NamedByApplicationNameThenBinaryThenAppID) {
    struct Case {
        std::string applicationName;
        std::string binary;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{"Spotify", "spotify", "Spotify"},
                                           {"", "spotify", "spotify"},
                                           {"", "", "com.spotify.Client"}}) {
        server = std::make_shared<InMemorySoundServer>();
        server->addClient(client(20, "com.spotify.Client", c.applicationName, true, c.binary));
        EXPECT_EQ(apps(), (std::vector<PlayingApplication>{{"com.spotify.Client", c.expected}}))
            << "name '" << c.applicationName << "', binary '" << c.binary << "'";
    }
}

TEST_F(DiscoveryTest, ApplicationsSortByNameIgnoringCaseInTheReadersOrder) {
    server->addClient(client(20, "b", "zoom"));
    server->addClient(client(21, "a", "Äpfel"));
    server->addClient(client(22, "c", "apricot"));
    server->addClient(client(23, "d", "Banana"));
    std::vector<std::string> names;
    for (const auto& app : apps()) names.push_back(app.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Äpfel", "apricot", "Banana", "zoom"}));
}

TEST_F(DiscoveryTest, FailedReadsGiveEmptyListsNotErrors) {
    server->addClient(client(20, "a", "A"));
    server->addSink({"speakers", "Speakers", 2});
    server->failNext("clients", failure(SoundServerError::Operation::readClients));
    server->failNext("sinks", {SoundServerError::Kind::accessDenied, SoundServerError::Operation::readSinks, 1,
                               "Access denied"});
    EXPECT_TRUE(apps().empty());
    EXPECT_TRUE(devices().empty());
    // The next reads work again.
    EXPECT_EQ(apps().size(), 1U);
    EXPECT_EQ(devices().size(), 1U);
}

TEST_F(DiscoveryTest, OutputDevicesKeepSinksWithChannelsAndANameStablySorted) {
    server->addSink({"usb", "USB Speakers", 2});
    server->addSink({"silent", "No Channels", 0});
    server->addSink({"", "No Name", 2});
    server->addSink({"alsa_output.pci-0000_00_1f.3.analog-stereo", "", 2});  // shown by its name
    server->addSink({"hdmi-2", "hdmi", 2});
    server->addSink({"hdmi-1", "HDMI", 8});  // equal name: the server's order is kept
    server->addSink({"split", "Aux", 1});
    EXPECT_EQ(devices(), (std::vector<OutputDevice>{{"alsa_output.pci-0000_00_1f.3.analog-stereo",
                                                     "alsa_output.pci-0000_00_1f.3.analog-stereo"},
                                                    {"split", "Aux"},
                                                    {"hdmi-2", "hdmi"},
                                                    {"hdmi-1", "HDMI"},
                                                    {"usb", "USB Speakers"}}));
}

TEST_F(DiscoveryTest, SinkOfASelection) {
    server->addSink({"usb", "USB Speakers", 2});
    server->addSink({"silent", "No Channels", 0});
    EXPECT_EQ(OutputDevices::sinkName(*server, OutputDeviceSelection::systemDefault()), std::nullopt);
    EXPECT_EQ(OutputDevices::sinkName(*server, OutputDeviceSelection::device("usb", "USB")), "usb");

    for (const auto& [uid, name] : {std::pair{"silent", "Silent Sink"}, std::pair{"gone", "Old Headset"}}) {
        const auto selection = OutputDeviceSelection::device(uid, name);
        EXPECT_EQ(audioError([&] { (void)OutputDevices::sinkName(*server, selection); }),
                  TranslationAudioIOError::outputDeviceUnavailable(name))
            << uid;
    }

    // A server that cannot be read is not mistaken for a missing sink.
    server->failNext("sinks", failure(SoundServerError::Operation::readSinks));
    EXPECT_THROW((void)OutputDevices::sinkName(*server, OutputDeviceSelection::device("usb", "USB")),
                 SoundServerError);
}

TEST_F(DiscoveryTest, RequirePlayingChecksOnlyASelectedApplication) {
    server->addClient(client(20, "org.mozilla.firefox", "Firefox", false));
    server->addClient(client(21, "org.mozilla.firefox", "Firefox Web Content"));
    server->addClient(client(30, "org.videolan.vlc", "VLC", false));

    EXPECT_NO_THROW(PlayingApplications::requirePlaying(
        *server, CaptureSource::selectedApp("org.mozilla.firefox", "Firefox")));
    EXPECT_EQ(audioError([&] {
                  PlayingApplications::requirePlaying(*server, CaptureSource::selectedApp("org.videolan.vlc", "VLC"));
              }),
              TranslationAudioIOError::applicationNotPlaying("VLC"));
    EXPECT_EQ(audioError([&] {
                  PlayingApplications::requirePlaying(*server, CaptureSource::selectedApp("org.videolan.vlc", ""));
              }),
              TranslationAudioIOError::applicationNotPlaying("org.videolan.vlc"));
    EXPECT_EQ(audioError([&] {
                  PlayingApplications::requirePlaying(*server, CaptureSource::selectedApp("org.gnome.Rhythmbox",
                                                                                          "Rhythmbox"));
              }),
              TranslationAudioIOError::applicationNotPlaying("Rhythmbox"));

    // The other sources have nothing to check: not even a broken server stops them.
    server->clearCalls();
    server->failNext("clients", failure(SoundServerError::Operation::readClients));
    EXPECT_NO_THROW(PlayingApplications::requirePlaying(*server, CaptureSource::systemAudio()));
    EXPECT_NO_THROW(PlayingApplications::requirePlaying(*server, CaptureSource::microphone()));
    EXPECT_TRUE(server->calls().empty());
    const auto firefox = CaptureSource::selectedApp("org.mozilla.firefox", "Firefox");
    EXPECT_THROW(PlayingApplications::requirePlaying(*server, firefox), SoundServerError);
}

TEST_F(DiscoveryTest, RoutingCatalogReadsTheServerEachTime) {
    SoundServerRoutingCatalog catalog(server, std::make_shared<platform::TextCollation>("en_US"));
    EXPECT_TRUE(catalog.activeOutputApps().empty());
    EXPECT_TRUE(catalog.outputDevices().empty());

    server->addClient(client(20, "org.videolan.vlc", "VLC"));
    server->addClient(client(21, "org.mozilla.firefox", "firefox"));
    server->addSink({"usb", "USB Speakers", 2});
    server->addSink({"hdmi", "HDMI", 2});
    EXPECT_EQ(catalog.activeOutputApps(),
              (std::vector<PlayingApplication>{{"org.mozilla.firefox", "firefox"}, {"org.videolan.vlc", "VLC"}}));
    EXPECT_EQ(catalog.outputDevices(), (std::vector<OutputDevice>{{"hdmi", "HDMI"}, {"usb", "USB Speakers"}}));

    server->failNext("clients", failure(SoundServerError::Operation::readClients));
    server->failNext("sinks", failure(SoundServerError::Operation::readSinks));
    EXPECT_TRUE(catalog.activeOutputApps().empty());
    EXPECT_TRUE(catalog.outputDevices().empty());
}

}  // namespace
}  // namespace orvanelle
