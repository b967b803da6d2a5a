/*
 * Checks how narrowly the view model tells the views about a change. Each case builds a window,
 * brings it to a starting state with runtime events, and only then attaches a recorder to the
 * signals of the groups, lists and list entries. One more event is sent, and the set of names that
 * notified must equal the expected set. The recorder has to come after the preparing events, or
 * their notifications would be counted too.
 */
#include "ui/WindowBed.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle {
namespace {

using test::WindowBed;
using Event = TranslationRuntimeEvent;
using Status = TranslationStatus;
using Names = std::set<std::string>;

// Records which of the view model's groups, lists and list entries notified, by name.
class Notifications {
public:
    // The names given here are the vocabulary of the expected sets below, so renaming one means
    // changing the cases as well. Entry lists are walked once, at construction: an entry that a
    // later event adds is not watched, though its list's own signal still is.
    explicit Notifications(const ui::QmlTranslationViewModel& model) {
        watch("root", model.root(), &ui::RootViewGroup::changed);
        watch("badge", model.badge(), &ui::CredentialBadgeGroup::changed);
        watch("control", model.control(), &ui::TranslationControlGroup::changed);
        watch("glow", model.control()->glow(), &ui::VolumeGlowGroup::changed);
        watch("meter", model.meter(), &ui::SignalMeterGroup::changed);
        // A second signal of the same group gets its own name, so a case can tell a change of the
        // list from a change inside its entries: a louder input expects "meter.bar" but not
        // "meter.bars".
        watch("meter.bars", model.meter(), &ui::SignalMeterGroup::barsChanged);
        watchEntries("meter.bar", model.meter()->barEntries());
        watch("messages", model.messages(), &ui::MessagesGroup::changed);
        watch("panel", model.panel(), &ui::SessionPanelGroup::changed);
        watchEntries("panel.chip", model.panel()->chipEntries());
        watchEntries("panel.strip", model.panel()->stripEntries());
        watch("transcripts", model.panel()->transcripts(), &ui::TranscriptPanelGroup::changed);
        watch("translated", model.panel()->transcripts()->translated(), &ui::TranscriptWindowGroup::changed);
        watch("original", model.panel()->transcripts()->original(), &ui::TranscriptWindowGroup::changed);
        watch("setup", model.setup(), &ui::CredentialSetupGroup::changed);
        watch("sheet", model.sheet(), &ui::SettingsViewGroup::changed);
        watch("sheet.languages", model.sheet(), &ui::SettingsViewGroup::languagesChanged);
        watchEntries("sheet.language", model.sheet()->languageEntries());
        watchEntries("sheet.panel", model.sheet()->panelEntries());
        watchEntries("sheet.row", model.sheet()->routingRowEntries());
        watch("pill", model.sheet()->pill(), &ui::StatusPillGroup::changed);
        watch("languageLock", model.sheet()->languageLock(), &ui::InlineMessageGroup::changed);
        watch("sourceLock", model.sheet()->sourceLock(), &ui::InlineMessageGroup::changed);
        watch("muteExplanation", model.sheet()->muteExplanation(), &ui::InlineMessageGroup::changed);
        watch("usage", model.panel()->usage(), &ui::UsageGroup::linesChanged);
        watchEntries("usage.line", model.panel()->usage()->lineEntries());
        watch("captions", model.captions(), &ui::CaptionsGroup::changed);
        watch("transcriptActions", model.transcriptActions(), &ui::TranscriptActionsGroup::changed);
    }

    // Hands over the recorded names and leaves the set empty, so a second call reports only what
    // notified in between.
    [[nodiscard]] Names take() { return std::exchange(notified_, {}); }

private:
    // Object is deduced from both the pointer and the signal, so the signal must be declared in
    // the object's own class, not inherited, and take no arguments.
    template <typename Object>
    void watch(const std::string& name, Object* object, void (Object::*signal)()) {
        QObject::connect(object, signal, &receiver_, [this, name] { notified_.insert(name); });
    }
    // All entries share one name and the result is a set, so three changed bars still show as a
    // single "meter.bar".
    template <typename Entry>
    void watchEntries(const std::string& name, const ui::EntryList<Entry>& entries) {
        for (qsizetype index = 0; index < entries.size(); ++index) watch(name, entries[index], &Entry::changed);
    }

    // Context object of every connection: its destruction disconnects the lambdas, which hold
    // `this`. The bed outlives the recorder and still runs the event loop while closing.
    QObject receiver_;
    Names notified_;
};

struct NotificationCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Sent in order, each settled before the next; when empty, the event meets the window as the
    // bed built it.
    std::vector<Event> before;
    Event event;
    // Everything else must stay quiet: a view rebinds all it shows from a group that notifies.
    Names notified;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NotificationCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const NotificationCase& scenario, std::ostream* out) { *out << scenario.name; }

class ViewGroupsTest : public testing::TestWithParam<NotificationCase> {};

TEST_P(ViewGroupsTest, OnlyTheGroupsWhoseContentChangedNotify) {
    const auto& scenario = GetParam();
    WindowBed bed;
    for (const auto& event : scenario.before) bed.send(event);
    Notifications notifications(bed.window->model());
    const auto event = scenario.event;
    bed.send(event);
    // Compares whole sets, so a missing notification fails as surely as an extra one.
    EXPECT_EQ(notifications.take(), scenario.notified);
}

// The last two cases repeat the level 0.4, leaving only the sent bytes to matter. Half a second
// plus half a second reaches 1 and changes the usage line; one second plus a third is still 1
// whole second, so nothing notifies.
INSTANTIATE_TEST_SUITE_P(
    Events, ViewGroupsTest,
    testing::Values(
        NotificationCase{"louderWhileListening",
                         {Event::statusChanged(Status::connecting), Event::statusChanged(Status::listening),
                          Event::inputVolumeChanged(0.4)},
                         Event::inputVolumeChanged(0.6),
                         {"control", "glow", "meter", "meter.bar"}},
        NotificationCase{"sameLevelAgain",
                         {Event::statusChanged(Status::connecting), Event::statusChanged(Status::listening),
                          Event::inputVolumeChanged(0.4)},
                         Event::inputVolumeChanged(0.4),
                         {}},
        NotificationCase{"connectingFromReady",
                         {},
                         Event::statusChanged(Status::connecting),
                         {"root", "control", "meter", "meter.bars", "meter.bar", "messages", "panel", "panel.chip",
                          "panel.strip", "transcripts", "translated", "original", "sheet", "pill", "languageLock",
                          "sourceLock", "usage"}},
        NotificationCase{"anotherTranslatedLine",
                         {Event::statusChanged(Status::connecting), Event::statusChanged(Status::listening),
                          Event::outputAudioReceived(4800), Event::outputTranscriptDelta("Good morning. ")},
                         Event::outputTranscriptDelta("How are you? "),
                         {"translated", "captions"}},
        // The usage line changes by whole seconds only.
        NotificationCase{"aSecondMoreSent",
                         {Event::statusChanged(Status::connecting), Event::statusChanged(Status::listening),
                          Event::inputVolumeChanged(0.4, SessionCaptions::bytesPerSecond / 2)},
                         Event::inputVolumeChanged(0.4, SessionCaptions::bytesPerSecond / 2),
                         {"usage.line"}},
        NotificationCase{"aPartOfASecondMoreSent",
                         {Event::statusChanged(Status::connecting), Event::statusChanged(Status::listening),
                          Event::inputVolumeChanged(0.4, SessionCaptions::bytesPerSecond)},
                         Event::inputVolumeChanged(0.4, SessionCaptions::bytesPerSecond / 3),
                         {}}),
    [](const testing::TestParamInfo<NotificationCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvanelle
