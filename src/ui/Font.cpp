#include "ui/Font.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace ui {

void UseWindowFont() {
    // Debian's fonts-wine ships a free "Tahoma" outside fontconfig's folders.
    static const char* kTahoma = "/usr/share/wine/fonts/tahoma.ttf";
    if (QFile::exists(kTahoma)) {
        QFontDatabase::addApplicationFont(kTahoma);
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
}

} // namespace ui
