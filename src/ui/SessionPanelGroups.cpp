/*
 * Passes new session panel state to the objects QML reads, raising each signal only when its
 * update reports a change.
 */
#include "ui/SessionPanelGroups.h"

#include "ui/views/LiveTranscriptPanel.h"

namespace orvanelle::ui {

QString TranscriptWindowGroup::bottomID() { return QString::fromLatin1(TranscriptWindow::bottomID); }
// QML animation durations are in milliseconds, so 0.25 seconds would become 250.
qreal TranscriptWindowGroup::scrollAnimationMs() { return TranscriptWindow::scrollAnimationSeconds * 1000; }

void SessionPanelGroup::set(Content content, const std::vector<StatusChipEntry::Content>& chips,
                            const std::vector<CompactStatusEntry::Content>& strip) {
    // The lists go first, so a directly connected chipsChanged handler still reads the old
    // content_.
    if (chips_.update(this, chips)) Q_EMIT chipsChanged();
    if (strip_.update(this, strip)) Q_EMIT stripChanged();
    if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
}

}  // namespace orvanelle::ui
