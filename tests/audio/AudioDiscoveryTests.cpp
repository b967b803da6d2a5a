#include "audio/AudioObjects.h"
#include "audio/OutputDevices.h"
#include "audio/PlayingApplications.h"
#include "audio/TranslationAudioIOError.h"
#include "support/InMemoryAudioLayer.h"

#include <gtest/gtest.h>

namespace orvanelle {
namespace {

using platform::audio::AudioHardware;
using platform::audio::kAudio_ParamError;
using platform::audio::kAudioDevicePermissionsError;
using platform::audio::statusCode;
using test::InMemoryAudioLayer;

class DiscoveryTest : public testing::Test {
protected:
    std::shared_ptr<InMemoryAudioLayer> layer = std::make_shared<InMemoryAudioLayer>();
    platform::TextCollation collation{"en_US"};

    std::string startFailure(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const TranslationAudioIOError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(DiscoveryTest, ActiveAppsCollapseAuxiliaryProcessesAndLeaveOutSilentOnesAndOurselves) {
    layer->setOwnPID(10);
    layer->addProcess({1, 10, "app.orvanelle.Orvanelle", 1, "Orvanelle"});
    layer->addProcess({2, 20, "org.mozilla.firefox", 1, "Firefox"});
    layer->addProcess({3, 21, "org.mozilla.firefox", 1, "Firefox Web Content"});
    layer->addProcess({4, 30, "org.videolan.vlc", 0, "VLC"});
    layer->addProcess({5, 40, "", 1, "Nameless"});
    layer->addProcess({6, 0, "com.example.zero-pid", 1, "Zero"});
    layer->addProcess({7, 50, std::nullopt, 1, "No bundle"});
    layer->addProcess({8, 60, "com.spotify.Client", 1, std::nullopt});
    layer->setAppName("com.spotify.Client", "spotify");

    const auto apps = PlayingApplications::activeOutputApps(*layer, collation);
    EXPECT_EQ(apps, (std::vector<PlayingApplication>{{"org.mozilla.firefox", "Firefox Web Content"},
                                                {"com.spotify.Client", "spotify"}}));
}

TEST_F(DiscoveryTest, DisplayNameFallsBackToTheAppID) {
    layer->addProcess({1, 20, "com.example.player", 1, std::nullopt});
    EXPECT_EQ(PlayingApplications::activeOutputApps(*layer, collation),
              (std::vector<PlayingApplication>{{"com.example.player", "com.example.player"}}));
}

TEST_F(DiscoveryTest, ListsSortByNameIgnoringCaseInTheReadersOrder) {
    layer->addProcess({1, 20, "b", 1, "zoom"});
    layer->addProcess({2, 21, "a", 1, "Äpfel"});
    layer->addProcess({3, 22, "c", 1, "apple"});
    layer->addProcess({4, 23, "d", 1, "Banana"});
    std::vector<std::string> names;
    for (const auto& app : PlayingApplications::activeOutputApps(*layer, collation)) names.push_back(app.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Äpfel", "apple", "Banana", "zoom"}));
}

TEST_F(DiscoveryTest, FailedListReadsGiveEmptyListsNotErrors) {
    layer->addProcess({1, 20, "a", 1, "A"});
    layer->addDevice({100, "speakers", "Speakers"});
    layer->failCall("objectListSize", kAudioDevicePermissionsError);
    EXPECT_TRUE(PlayingApplications::activeOutputApps(*layer, collation).empty());
    layer->failCall("objectList", statusCode("nope"));
    EXPECT_TRUE(OutputDevices::outputDevices(*layer, collation).empty());
    // The next read works again.
    EXPECT_EQ(OutputDevices::outputDevices(*layer, collation).size(), 1U);
}

TEST_F(DiscoveryTest, AProcessWhoseReadFailsIsDroppedAlone) {
    layer->addProcess({1, 20, "a", 1, "A"});
    layer->addProcess({2, 21, "b", 1, "B"});
    layer->failCall("processAppID", kAudio_ParamError);
    EXPECT_EQ(PlayingApplications::activeOutputApps(*layer, collation), (std::vector<PlayingApplication>{{"b", "B"}}));
}

TEST_F(DiscoveryTest, OutputDevicesKeepOnlyLiveNamedOutputsStablySorted) {
    layer->addDevice({100, "usb", "USB Speakers"});
    layer->addDevice({101, "mic", "Microphone", {}});              // input only
    layer->addDevice({102, "dead", "Dead Speakers", {2}, 0});      // not alive
    layer->addDevice({103, std::nullopt, "No UID"});
    layer->addDevice({104, "noname", std::nullopt});
    layer->addDevice({105, "hdmi-2", "hdmi"});
    layer->addDevice({106, "hdmi-1", "HDMI"});                      // equal name: layer order kept
    layer->addDevice({107, "split", "Aux", {1, 1}});
    const auto devices = OutputDevices::outputDevices(*layer, collation);
    EXPECT_EQ(devices, (std::vector<OutputDevice>{
                           {"split", "Aux"}, {"hdmi-2", "hdmi"}, {"hdmi-1", "HDMI"}, {"usb", "USB Speakers"}}));
}

TEST_F(DiscoveryTest, ObjectListDropsZeroIDs) {
    layer->addDevice({0, "zero", "Zero"});
    layer->addDevice({7, "seven", "Seven"});
    EXPECT_EQ(AudioObjects::audioObjectIDs(*layer, AudioHardware::ObjectList::devices),
              (std::vector<platform::audio::AudioObjectID>{7}));
}

TEST_F(DiscoveryTest, DeviceOfASelection) {
    layer->addDevice({100, "usb", "USB Speakers"});
    layer->addDevice({101, "mic", "Microphone", {}});
    EXPECT_EQ(OutputDevices::deviceID(*layer, OutputDeviceSelection::systemDefault()), std::nullopt);
    EXPECT_EQ(OutputDevices::deviceID(*layer, OutputDeviceSelection::device("usb", "USB")), 100U);
    const std::string unavailable = "The selected output device is unavailable: %1. Choose another output and start "
                                    "translation again.";
    for (const auto& [uid, name] : {std::pair{"mic", "Microphone"}, std::pair{"gone", "Old Headset"}}) {
        auto expected = unavailable;
        expected.replace(expected.find("%1"), 2, name);
        EXPECT_EQ(startFailure([&, u = uid, n = name] {
                      (void)OutputDevices::deviceID(*layer, OutputDeviceSelection::device(u, n));
                  }),
                  expected);
    }
    layer->failCall("translateUIDToDevice", statusCode("who?"));
    EXPECT_EQ(startFailure([&] {
                  (void)OutputDevices::deviceID(*layer, OutputDeviceSelection::device("usb", "USB"));
              }),
              "Could not start audio capture: Find selected output device failed ('who?').");
}

TEST_F(DiscoveryTest, ProcessesOfACaptureSource) {
    layer->setOwnPID(10);
    layer->addProcess({1, 10, "app.orvanelle.Orvanelle", 1, "Orvanelle"});
    layer->addProcess({2, 20, "org.mozilla.firefox", 1, "Firefox"});
    layer->addProcess({3, 21, "org.mozilla.firefox", 0, "Firefox helper"});
    layer->addProcess({4, 22, "org.mozilla.firefox", 1, "Firefox audio"});
    layer->addProcess({5, 30, "org.videolan.vlc", 0, "VLC"});

    EXPECT_EQ(PlayingApplications::processObjectIDs(*layer, CaptureSource::systemAudio()),
              (std::vector<platform::audio::AudioObjectID>{1}));
    EXPECT_TRUE(PlayingApplications::processObjectIDs(*layer, CaptureSource::microphone()).empty());
    EXPECT_EQ(PlayingApplications::processObjectIDs(*layer,
                                                       CaptureSource::selectedApp("org.mozilla.firefox", "Firefox")),
              (std::vector<platform::audio::AudioObjectID>{2, 4}));
    EXPECT_EQ(startFailure([&] {
                  (void)PlayingApplications::processObjectIDs(*layer,
                                                                 CaptureSource::selectedApp("org.videolan.vlc", "VLC"));
              }),
              "Could not start audio capture: VLC is not currently exposing capturable playback audio.");
    EXPECT_EQ(startFailure([&] {
                  (void)PlayingApplications::processObjectIDs(*layer,
                                                                 CaptureSource::selectedApp("org.videolan.vlc", ""));
              }),
              "Could not start audio capture: org.videolan.vlc is not currently exposing capturable playback audio.");
}

TEST_F(DiscoveryTest, OwnProcessLookup) {
    layer->setOwnPID(99);
    EXPECT_EQ(startFailure([&] { (void)AudioObjects::processObjectID(*layer, 99, "Find Orvanelle audio process"); }),
              "Could not start audio capture: Find Orvanelle audio process did not return an audio process.");
    layer->failCall("translatePIDToProcessObject", kAudioDevicePermissionsError);
    EXPECT_EQ(startFailure([&] { (void)AudioObjects::processObjectID(*layer, 99, "Find Orvanelle audio process"); }),
              TranslationAudioIOError::systemAudioCapturePermissionDenied().what());
}

}  // namespace
}  // namespace orvanelle
