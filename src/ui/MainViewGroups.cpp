/*
 * Defines the getters that need the view headers, passing on those views' constants, and the
 * two-part update of the signal meter.
 */
#include "ui/MainViewGroups.h"

#include "ui/views/AppRootView.h"
#include "ui/views/AudioSignalMeter.h"
#include "ui/views/TranslationControl.h"
#include "ui/views/VolumeGlow.h"

namespace orvanelle::ui {

qreal RootViewGroup::horizontalInset() { return AppRootView::horizontalInset; }
QString RootViewGroup::applicationName() { return QString::fromStdString(AppRootView::applicationName()); }
qreal RootViewGroup::settingsButtonSize() { return AppRootView::settingsButtonSize; }
qreal RootViewGroup::statusMessagesMaximumWidth() { return AppRootView::statusMessagesMaximumWidth; }

qreal VolumeGlowGroup::innerRadius() { return VolumeGlow::innerRadius; }

// Seconds become milliseconds: 0.25 would give 250.
qreal TranslationControlGroup::levelAnimationMs() { return TranslationControl::levelAnimationSeconds * 1000; }

void SignalMeterGroup::set(Content content, const std::vector<MeterBarEntry::Content>& bars) {
    // The bars go first, so a barsChanged handler still reads the previous content_; each signal
    // is sent only if its own part changed.
    if (bars_.update(this, bars)) Q_EMIT barsChanged();
    if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
}

qreal SignalMeterGroup::levelAnimationMs() { return AudioSignalMeter::levelAnimationSeconds * 1000; }

}  // namespace orvanelle::ui
