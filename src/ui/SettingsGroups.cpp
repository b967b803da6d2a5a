/*
 * Builds the settings sheet's child groups, distributes new state over its lists and scalar
 * content, and takes its fixed sizes from SettingsView.
 */
#include "ui/SettingsGroups.h"

#include "ui/views/SettingsView.h"

namespace orvanelle::ui {

SettingsViewGroup::SettingsViewGroup(QObject* parent)
    : QObject(parent),
      pill_(new StatusPillGroup(this)),
      languageLock_(new InlineMessageGroup(this)),
      sourceLock_(new InlineMessageGroup(this)),
      muteExplanation_(new InlineMessageGroup(this)),
      signInStatus_(new InlineMessageGroup(this)),
      credentialError_(new InlineMessageGroup(this)) {}

void SettingsViewGroup::set(Content content, const std::vector<SettingsPanelEntry::Content>& panels,
                            const std::vector<LanguageEntry::Content>& languages,
                            const std::vector<SettingsRowEntry::Content>& rows) {
    // Lists are updated before the content: when changed() makes a binding read languageIndex,
    // languages_ has already been updated.
    if (panels_.update(this, panels)) Q_EMIT panelsChanged();
    if (languages_.update(this, languages)) Q_EMIT languagesChanged();
    if (routingRows_.update(this, rows)) Q_EMIT routingRowsChanged();
    if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
}

qreal SettingsViewGroup::minimumWidth() { return SettingsView::minimumWidth; }
// The plain width is the view's ideal width, between the minimum and maximum served beside it.
qreal SettingsViewGroup::width() { return SettingsView::idealWidth; }
qreal SettingsViewGroup::maximumWidth() { return SettingsView::maximumWidth; }
qreal SettingsViewGroup::minimumHeight() { return SettingsView::minimumHeight; }
qreal SettingsViewGroup::languagePickerWidth() { return SettingsView::languagePickerWidth; }
qreal SettingsViewGroup::sourcePickerWidth() { return SettingsView::sourcePickerWidth; }
qreal SettingsViewGroup::outputPickerWidth() { return SettingsView::outputPickerWidth; }

}  // namespace orvanelle::ui
