/*
 * Filters the server's clients to those playing with a positive pid, either to list them by
 * application ID or to confirm that a selected one is among them. The listing swallows a
 * SoundServerError, while requirePlaying() lets it through for its caller to report.
 */
#include "audio/PlayingApplications.h"

#include "audio/TranslationAudioIOError.h"

#include <algorithm>
#include <map>

namespace orvanelle::PlayingApplications {

using platform::audio::SoundClient;
using platform::audio::SoundServer;
using platform::audio::SoundServerError;

namespace {

std::string displayName(const SoundClient& client) {
    if (!client.applicationName.empty()) return client.applicationName;
    if (!client.binary.empty()) return client.binary;
    return client.appID;
}

}  // namespace

std::vector<PlayingApplication> activeOutputApps(SoundServer& server, const platform::TextCollation& collation) {
    std::vector<SoundClient> clients;
    try {
        clients = server.clients();
    } catch (const SoundServerError&) {
        return {};
    }
    // Helper processes of one application share its application ID: the last one wins.
    std::map<std::string, PlayingApplication> byAppID;
    for (const auto& client : clients) {
        if (!client.playing || client.appID.empty() || client.pid <= 0) continue;
        // With two clients of the same ID, the second replaces the first's display name as well.
        byAppID.insert_or_assign(client.appID, PlayingApplication{client.appID, displayName(client)});
    }
    std::vector<PlayingApplication> apps;
    apps.reserve(byAppID.size());
    for (auto& [appID, app] : byAppID) apps.push_back(std::move(app));
    // The map hands the entries over in ID order, and the stable sort keeps that order between
    // equal names, so ties come out by ID.
    std::stable_sort(apps.begin(), apps.end(), [&collation](const PlayingApplication& a, const PlayingApplication& b) {
        return collation.less(a.displayName, b.displayName);
    });
    return apps;
}

void requirePlaying(SoundServer& server, const CaptureSource& source) {
    if (source.kind() != CaptureSource::Case::selectedApp) return;
    const auto clients = server.clients();
    const bool playing = std::any_of(clients.begin(), clients.end(), [&](const SoundClient& client) {
        return client.playing && client.pid > 0 && client.appID == source.appID();
    });
    if (!playing) {
        // The ID stands in for a missing display name, so the error still names the application.
        throw TranslationAudioIOError::applicationNotPlaying(source.displayName().empty() ? source.appID()
                                                                                         : source.displayName());
    }
}

}  // namespace orvanelle::PlayingApplications
