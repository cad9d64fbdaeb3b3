#include "ui/OpenDialog.h"

#include <QFileDialog>

namespace ui {

bool OpenDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent, QString(), m_initialDir);
    dialog.setObjectName("OpenDialog1");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, the same on every desktop, and one that synthetic input can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    m_fileName = dialog.selectedFiles().front();
    return true;
}

} // namespace ui
