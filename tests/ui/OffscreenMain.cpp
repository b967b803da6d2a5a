#include <QGuiApplication>
#include <gtest/gtest.h>

// The window tests draw with Qt's offscreen platform: no display needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
