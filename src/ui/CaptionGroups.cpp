/*
 * Forwards fixed values from CaptionOverlay and TranscriptExport to the static getters behind the
 * CONSTANT properties of both groups. Keeping these bodies here lets the header do without the two
 * view headers.
 */
#include "ui/CaptionGroups.h"

#include "ui/views/CaptionOverlay.h"
#include "ui/views/TranscriptExport.h"

namespace orvanelle::ui {

// fromLatin1 turns each byte into one character, so an icon name has to stay within Latin-1; a
// UTF-8 name with other characters would arrive garbled.
QString CaptionsGroup::toggleIconName() { return QString::fromLatin1(CaptionOverlay::toggleIconName); }
QString CaptionsGroup::smallerIconName() { return QString::fromLatin1(CaptionOverlay::smallerIconName); }
QString CaptionsGroup::largerIconName() { return QString::fromLatin1(CaptionOverlay::largerIconName); }
QString CaptionsGroup::closeIconName() { return QString::fromLatin1(CaptionOverlay::closeIconName); }
QString CaptionsGroup::resizeIconName() { return QString::fromLatin1(CaptionOverlay::resizeIconName); }
// Numbers are passed on unscaled, so a new limit is set in CaptionOverlay, not here.
int CaptionsGroup::minimumWidth() { return CaptionOverlay::minimumWidth; }
int CaptionsGroup::minimumHeight() { return CaptionOverlay::minimumHeight; }
qreal CaptionsGroup::panelOpacity() { return CaptionOverlay::panelOpacity; }
qreal CaptionsGroup::panelRadius() { return CaptionOverlay::panelRadius; }
int CaptionsGroup::geometrySaveDelayMs() { return CaptionOverlay::geometrySaveDelayMs; }
int CaptionsGroup::keyboardStep() { return CaptionOverlay::keyboardStep; }

QString TranscriptActionsGroup::saveIconName() { return QString::fromLatin1(TranscriptExport::saveIconName); }
QString TranscriptActionsGroup::copyIconName() { return QString::fromLatin1(TranscriptExport::copyIconName); }

}  // namespace orvanelle::ui
