#pragma once

#include <QString>

class QWidget;

namespace ui {

// The file-open dialog: opens in its initial folder, shows modally, and keeps its file name from
// one showing to the next; only a choice changes it, a cancel leaves it.
class OpenDialog {
public:
    void SetInitialDir(const QString& dir) { m_initialDir = dir; }
    // True when a file was chosen.
    bool Execute(QWidget* parent);
    const QString& FileName() const { return m_fileName; }

private:
    QString m_initialDir;
    QString m_fileName;
};

} // namespace ui
