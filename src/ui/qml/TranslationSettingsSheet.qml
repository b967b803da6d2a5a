import QtQuick
import QtQuick.Window
import Orvanelle

// The settings sheet: a modal window over the main one, created each time it is shown.
Window {
    id: sheet
    required property QmlTranslationViewModel model
    readonly property SettingsViewGroup info: model.sheet
    signal dismissed()
    objectName: "settingsSheet"
    title: info.title
    flags: Qt.Dialog
    modality: Qt.WindowModal
    width: info.width
    height: info.minimumHeight
    minimumWidth: info.minimumWidth
    maximumWidth: info.maximumWidth
    minimumHeight: info.minimumHeight
    color: OrvanelleColor.inkDeep
    visible: true

    function done() {
        sheet.close()
        sheet.dismissed()
    }

    Component.onCompleted: {
        model.refreshAudioRoutingOptions()
        // Opened from the keyboard, the sheet takes the keys at once.
        requestActivate()
    }
    onClosing: sheet.dismissed()
    onActiveFocusItemChanged: settingsView.reveal(activeFocusItem)

    SettingsView {
        id: settingsView
        anchors.fill: parent
        model: sheet.model
        onDoneAction: sheet.done()
    }
}
