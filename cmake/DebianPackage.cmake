# The Debian package (`cmake --build --preset release --target package`, or scripts/build-package):
# what `cmake --install` puts in place, under /usr. Library dependencies are computed by
# dpkg-shlibdeps from the binaries; what no binary links but the program loads or shows with (the
# QML modules and the platform plugins, the fonts, the browser opener) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanelle)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Orvanelle developers <developers@orvanelle.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live speech translation of the desktop's audio")
# The lines under the summary; CPack indents them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvanelle captures what the computer plays (all of it, one application, or
the microphone), streams it to a hosted realtime translation service with the
user's own OpenAI credential, plays the translated speech on the chosen output
and shows both transcripts as they arrive. It runs as a window or in the
terminal, on PulseAudio or PipeWire.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvanelle.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, \
qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtqml, \
qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, fonts-noto-core, fonts-noto-cjk, \
fonts-noto-color-emoji, xdg-utils")
# A sound server and a keyring are the desktop's; Orvanelle works with either of each.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, gnome-keyring | kwalletd5")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
