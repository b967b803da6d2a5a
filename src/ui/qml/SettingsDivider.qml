import QtQuick
import QtQuick.Layouts
import Orvanelle

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: OrvanelleColor.ring
}
