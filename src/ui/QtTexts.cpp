/*
 * Loads Qt's Russian catalogue and installs it for the whole application.
 */
#include "ui/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

QTranslator* InstallRussianQtTexts(QObject* parent) {
    auto* translator = new QTranslator(parent);
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Reached when loading or installing fails; deleting also detaches the translator from its
        // parent.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace ui
