#pragma once

class QObject;
class QTranslator;

namespace ui {

// Qt's own texts (the file dialog's labels and buttons, the fields' and panes' context menus,
// message box buttons) in Russian like the rest of the window, from Qt's translation catalogue.
// Returns the installed translator, owned by parent; nullptr when the catalogue isn't there.
QTranslator* InstallRussianQtTexts(QObject* parent);

} // namespace ui
