import QtQuick
import QtQuick.Window
import Orvanelle

// The captions in a window of their own: no frame, kept above other windows, a translucent dark
// panel on a transparent window. Pressed anywhere, it moves; the corner grip resizes it. Its
// controls show while the pointer is over it or it has the keys; Escape closes it.
Window {
    id: overlay
    required property QmlTranslationViewModel model
    readonly property CaptionsGroup info: model.captions
    // Read once: from then on the window is where the user puts it.
    readonly property rect opening: model.captionPlacement()
    readonly property bool showsControls: hover.hovered || overlay.active
    // Set once the window stands where it opened: only what moves it after that is noted.
    property bool placed: false
    objectName: "captionOverlay"
    title: info.title
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    x: opening.x
    y: opening.y
    width: opening.width
    height: opening.height
    minimumWidth: info.minimumWidth
    minimumHeight: info.minimumHeight
    visible: true

    // Every change is noted; the place is saved once the window has kept still.
    function noteGeometry() {
        if (!overlay.placed) return
        overlay.model.noteCaptionGeometry(overlay.x, overlay.y, overlay.width, overlay.height)
        geometrySaver.restart()
    }
    Component.onCompleted: overlay.placed = true
    onXChanged: noteGeometry()
    onYChanged: noteGeometry()
    onWidthChanged: noteGeometry()
    onHeightChanged: noteGeometry()
    onClosing: {
        geometrySaver.stop()
        overlay.model.noteCaptionGeometry(overlay.x, overlay.y, overlay.width, overlay.height)
        overlay.model.showCaptions(false)
    }

    Timer {
        id: geometrySaver
        interval: overlay.info.geometrySaveDelayMs
        onTriggered: overlay.model.saveCaptionGeometry()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: overlay.close()
    }

    Rectangle {
        id: panel
        objectName: "captionPanel"
        anchors.fill: parent
        radius: overlay.info.panelRadius
        color: Qt.rgba(OrvanelleColor.inkDeep.r, OrvanelleColor.inkDeep.g, OrvanelleColor.inkDeep.b, overlay.info.panelOpacity)
        border.width: 1
        border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, 0.7)

        HoverHandler {
            id: hover
        }

        // The captions, newest at the bottom: a text taller than the panel loses its oldest lines
        // at the top. Tab reaches it for a screen reader, and its arrow keys move the window.
        Item {
            id: captionArea
            objectName: "captionArea"
            anchors.fill: parent
            anchors.margins: 16
            clip: true
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: overlay.info.spokenText
            Accessible.description: overlay.info.moveHint
            Keys.onPressed: event => {
                const step = overlay.info.keyboardStep
                if (event.key === Qt.Key_Left) overlay.x -= step
                else if (event.key === Qt.Key_Right) overlay.x += step
                else if (event.key === Qt.Key_Up) overlay.y -= step
                else if (event.key === Qt.Key_Down) overlay.y += step
                else return
                event.accepted = true
            }

            Column {
                id: lines
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 6
                Text {
                    objectName: "captionSource"
                    visible: overlay.info.showsSource
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.info.sourceText
                    color: OrvanelleColor.cream
                    font.pixelSize: overlay.info.sourceTextSize
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "captionTranslation"
                    visible: overlay.info.showsTranslation
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.info.translationText
                    color: OrvanelleColor.text
                    font.pixelSize: overlay.info.translationTextSize
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "captionPlaceholder"
                    visible: overlay.info.showsPlaceholder
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.info.placeholder
                    color: OrvanelleColor.muted
                    font.pixelSize: overlay.info.placeholderTextSize
                }
            }

            // Moves the window: by the window manager where it can, else by hand.
            MouseArea {
                anchors.fill: parent
                property point pressedAt
                property bool movesByHand: false
                onPressed: mouse => {
                    captionArea.forceActiveFocus(Qt.MouseFocusReason)
                    pressedAt = Qt.point(mouse.x, mouse.y)
                    movesByHand = !overlay.startSystemMove()
                }
                onPositionChanged: mouse => {
                    if (!movesByHand) return
                    overlay.x += mouse.x - pressedAt.x
                    overlay.y += mouse.y - pressedAt.y
                }
                onReleased: movesByHand = false
            }
        }

        FocusRing {
            objectName: "captionAreaFocusRing"
            anchors.fill: captionArea
            anchors.margins: -6
            shown: captionArea.activeFocus
        }

        Row {
            objectName: "captionControls"
            visible: overlay.showsControls
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            spacing: 6
            PlainButton {
                objectName: "captionModeButton"
                style: "bordered"
                text: overlay.info.modeTitle
                accessibleName: overlay.info.modeSwitchLabel
                toolTip: overlay.info.modeSwitchHint
                onClicked: overlay.model.cycleCaptionMode()
            }
            PlainButton {
                objectName: "captionSmallerButton"
                style: "bordered"
                iconName: overlay.info.smallerIconName
                enabled: overlay.info.canShrink
                accessibleName: overlay.info.smallerLabel
                toolTip: overlay.info.smallerLabel
                onClicked: overlay.model.changeCaptionTextSize(-1)
            }
            PlainButton {
                objectName: "captionLargerButton"
                style: "bordered"
                iconName: overlay.info.largerIconName
                enabled: overlay.info.canGrow
                accessibleName: overlay.info.largerLabel
                toolTip: overlay.info.largerLabel
                onClicked: overlay.model.changeCaptionTextSize(1)
            }
            PlainButton {
                objectName: "captionCloseButton"
                style: "bordered"
                iconName: overlay.info.closeIconName
                accessibleName: overlay.info.closeLabel
                toolTip: overlay.info.closeToolTip
                onClicked: overlay.close()
            }
        }

        // Resizes the window from its bottom right corner; the arrow keys resize it too.
        Item {
            id: grip
            objectName: "captionResizeGrip"
            visible: overlay.showsControls
            width: 24
            height: 24
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            activeFocusOnTab: true
            Accessible.role: Accessible.Grip
            Accessible.name: overlay.info.resizeLabel
            Accessible.description: overlay.info.resizeHint
            Keys.onPressed: event => {
                const step = overlay.info.keyboardStep
                if (event.key === Qt.Key_Left) overlay.width = Math.max(overlay.minimumWidth, overlay.width - step)
                else if (event.key === Qt.Key_Right) overlay.width += step
                else if (event.key === Qt.Key_Up) overlay.height = Math.max(overlay.minimumHeight, overlay.height - step)
                else if (event.key === Qt.Key_Down) overlay.height += step
                else return
                event.accepted = true
            }
            SymbolImage {
                anchors.centerIn: parent
                name: overlay.info.resizeIconName
                tint: OrvanelleColor.muted
                size: 16
            }
            FocusRing {
                anchors.fill: parent
                anchors.margins: -2
                radius: 6
                shown: grip.activeFocus
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.SizeFDiagCursor
                property point pressedAt
                property size pressedSize
                property bool resizesByHand: false
                onPressed: mouse => {
                    pressedAt = mapToGlobal(mouse.x, mouse.y)
                    pressedSize = Qt.size(overlay.width, overlay.height)
                    resizesByHand = !overlay.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
                }
                onPositionChanged: mouse => {
                    if (!resizesByHand) return
                    const at = mapToGlobal(mouse.x, mouse.y)
                    overlay.width = Math.max(overlay.minimumWidth, pressedSize.width + at.x - pressedAt.x)
                    overlay.height = Math.max(overlay.minimumHeight, pressedSize.height + at.y - pressedAt.y)
                }
                onReleased: resizesByHand = false
            }
        }
    }
}
