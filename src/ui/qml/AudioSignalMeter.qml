pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvanelle

// Bars of the captured signal and a level bar; a header with the signal text when idle.
ColumnLayout {
    id: meter
    required property SignalMeterGroup info
    spacing: 6
    // Text to screen readers: an indicator has no role over AT-SPI, and a progress bar would be
    // read as a percentage the meter does not give.
    Accessible.role: Accessible.StaticText
    Accessible.name: info.accessibilityLabel
    // The level in words, which changes far less often than the bars.
    Accessible.description: info.accessibilityValue

    RowLayout {
        objectName: "meterHeader"
        visible: meter.info.showsHeader
        Layout.fillWidth: true
        Text {
            textFormat: Text.PlainText
            text: meter.info.header
            color: OrvanelleColor.muted
            font.pixelSize: 12
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "signalText"
            textFormat: Text.PlainText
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
                // A count, not the list: the bars stay while their heights animate.
                model: meter.info.barCount
                Rectangle {
                    id: barItem
                    objectName: "meterBar"
                    required property int index
                    // Empty for a bar about to go when the count shrinks.
                    readonly property MeterBarEntry bar: index < meter.info.bars.length ? meter.info.bars[index] : null
                    property real heightFraction: bar ? bar.heightFraction : 0
                    width: (barRow.width - (bars.count - 1) * barRow.spacing) / Math.max(1, bars.count)
                    height: heightFraction * barRow.height
                    anchors.verticalCenter: parent.verticalCenter
                    radius: width / 2
                    opacity: bar ? bar.opacity : 0
                    color: OrvanelleColor.ring
                    Behavior on height { NumberAnimation { duration: meter.info.levelAnimationMs; easing.type: Easing.OutQuad } }
                    Rectangle {
                        anchors.fill: parent
                        radius: barItem.radius
                        visible: meter.info.barFillIsGradient
                        gradient: Gradient {
                            GradientStop { position: 0; color: OrvanelleColor.cream }
                            GradientStop { position: 0.5; color: OrvanelleColor.signalBlueSoft }
                            GradientStop { position: 1; color: OrvanelleColor.signalBlue }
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
        color: Qt.rgba(OrvanelleColor.surface.r, OrvanelleColor.surface.g, OrvanelleColor.surface.b, 0.74)
        border.width: 1
        border.color: Qt.rgba(OrvanelleColor.ring.r, OrvanelleColor.ring.g, OrvanelleColor.ring.b, 0.8)
        Rectangle {
            objectName: "levelFill"
            property real fraction: meter.info.levelFillFraction
            height: parent.height
            width: parent.width * fraction
            radius: height / 2
            Behavior on width { NumberAnimation { duration: meter.info.levelAnimationMs; easing.type: Easing.OutQuad } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: OrvanelleColor.signalBlue }
                GradientStop { position: 0.5; color: OrvanelleColor.signalBlueSoft }
                GradientStop { position: 1; color: OrvanelleColor.cream }
            }
        }
    }
}
