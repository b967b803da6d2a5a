import QtQuick
import QtQuick.Layouts

// Bars of the captured signal and a level bar; a header with the signal text when idle.
ColumnLayout {
    id: meter
    property var model
    readonly property var info: model.meter
    readonly property var colors: model.palette
    spacing: 6
    Accessible.role: Accessible.Indicator
    Accessible.name: info.accessibilityLabel
    Accessible.description: info.signalText

    RowLayout {
        objectName: "meterHeader"
        visible: meter.info.showsHeader
        Layout.fillWidth: true
        Text {
            text: meter.info.header
            color: meter.colors.muted
            font.pixelSize: 12
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "signalText"
            text: meter.info.signalText
            color: meter.info.signalTint
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    Item {
        objectName: "barArea"
        Layout.fillWidth: true
        Layout.preferredHeight: meter.info.barAreaHeight
        Row {
            id: barRow
            anchors.fill: parent
            spacing: 3
            Repeater {
                id: bars
                model: meter.info.barCount
                Rectangle {
                    objectName: "meterBar"
                    readonly property var bar: meter.info.bars[index] || ({ heightFraction: 0, opacity: 0 })
                    property real heightFraction: bar.heightFraction
                    width: (barRow.width - (bars.count - 1) * barRow.spacing) / Math.max(1, bars.count)
                    height: heightFraction * barRow.height
                    anchors.verticalCenter: parent.verticalCenter
                    radius: width / 2
                    opacity: bar.opacity
                    color: meter.colors.ring
                    Behavior on height { NumberAnimation { duration: meter.info.levelAnimationMs; easing.type: Easing.OutQuad } }
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        visible: meter.info.barFillIsGradient
                        gradient: Gradient {
                            GradientStop { position: 0; color: meter.colors.cream }
                            GradientStop { position: 0.5; color: meter.colors.signalBlueSoft }
                            GradientStop { position: 1; color: meter.colors.signalBlue }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "levelTrack"
        Layout.fillWidth: true
        Layout.preferredHeight: meter.info.levelBarHeight
        radius: height / 2
        color: Qt.rgba(meter.colors.surface.r, meter.colors.surface.g, meter.colors.surface.b, 0.74)
        border.width: 1
        border.color: Qt.rgba(meter.colors.ring.r, meter.colors.ring.g, meter.colors.ring.b, 0.8)
        Rectangle {
            objectName: "levelFill"
            property real fraction: meter.info.levelFillFraction
            height: parent.height
            width: parent.width * fraction
            radius: height / 2
            Behavior on width { NumberAnimation { duration: meter.info.levelAnimationMs; easing.type: Easing.OutQuad } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: meter.colors.signalBlue }
                GradientStop { position: 0.5; color: meter.colors.signalBlueSoft }
                GradientStop { position: 1; color: meter.colors.cream }
            }
        }
    }
}
