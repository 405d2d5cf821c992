/*
 * Builds the icon from XPM image data compiled into the program.
 */
#include "console/app_icon.h"

#include <QPixmap>

#include "app_icon.xpm"

namespace tavrin {

QIcon ApplicationIcon() {
    return QIcon(QPixmap(app_icon_xpm));
}

}  // namespace tavrin
