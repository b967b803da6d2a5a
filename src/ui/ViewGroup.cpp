/*
 * Converts a palette colour to Qt's type, narrowing each component to float.
 */
#include "ui/ViewGroup.h"

namespace orvanelle::ui {

QColor qColor(const Rgb& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue));
}

}  // namespace orvanelle::ui
