import QtQuick
import QtQuick.Window
import Orvanelle

// The application's one window.
Window {
    id: window
    required property QmlTranslationViewModel model
    objectName: "mainWindow"
    width: model.window.width
    height: model.window.height
    minimumWidth: model.window.minimumWidth
    maximumWidth: model.window.maximumWidth
    minimumHeight: model.window.minimumHeight
    maximumHeight: model.window.maximumHeight
    title: model.window.title
    color: OrvanelleColor.inkDeep
    visible: true

    AppRootView {
        id: rootView
        objectName: "appRoot"
        anchors.fill: parent
        model: window.model
    }

    // The sheet and the captions window (made by AppWindow) go with the window, so closing the
    // window quits.
    onClosing: {
        rootView.isShowingSettings = false
        window.model.showCaptions(false)
    }


    // Application-wide, so that they work from the settings sheet too.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        context: Qt.ApplicationShortcut
        enabled: window.model.root.showsTranslationSurface
        onActivated: window.model.toggleTranslation()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: rootView.isShowingSettings = true
    }
    Shortcut {
        sequence: "Ctrl+Shift+C"
        context: Qt.ApplicationShortcut
        onActivated: window.model.copyTranscript()
    }
    Shortcut {
        sequence: "Ctrl+Shift+O"
        context: Qt.ApplicationShortcut
        onActivated: window.model.toggleCaptions()
    }
    Shortcut {
        sequence: "Ctrl+S"
        context: Qt.ApplicationShortcut
        enabled: window.model.root.showsTranslationSurface
        onActivated: rootView.openTranscriptSave()
    }
    // Quits as closing the window does, which stops a running session first.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }
}
