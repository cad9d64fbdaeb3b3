#include "ui/OpenDialog.h"

#include <QFileDialog>

namespace ui {

bool OpenDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent, QString(), m_initialDir);
    dialog.setObjectName("OpenDialog1");
    // Any name is taken as typed; one that names no file fails at the open, and the journal
    // says why.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, the same on every desktop, and one that synthetic input can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The last choice is not put into the dialog: Qt's dialog would add it to whatever the user
    // types next. A cancel keeps it, and so loads it again.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    m_fileName = dialog.selectedFiles().front();
    return true;
}

} // namespace ui
