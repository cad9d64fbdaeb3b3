// The window's part in viewing: loading a file and scrolling the diagram.
#include "ui/Unit1.h"

#include "app/AppState.h"
#include "viewer/Diagram.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>

void TForm1::Button3Click() {
    capture::Stop(*this);
    OpenDialog1.SetInitialDir(QCoreApplication::applicationDirPath() + '/');
    OpenDialog1.Execute(this);
    const QByteArray name = QFile::encodeName(OpenDialog1.FileName());
    const std::uint32_t length = capture::Load(name.toStdString());
    const int position = ScrollBar1->value();
    ScrollBar1->setMaximum(static_cast<int>(viewer::ScrollMaximum(length)));
    // A position that moved was redrawn by its change event; one that stayed is redrawn here,
    // so the diagram never shows the capture before the load.
    if (ScrollBar1->value() == position) {
        RedrawDiagram();
    }
}

void TForm1::scPosChange() {
    // The position replaces the field's text; a recording's total not shown yet would have
    // come before it, so it is not shown over the position.
    m_totalDue = false;
    Edit1->setText(QString::number(ScrollBar1->value()));
    RedrawDiagram();
}

void TForm1::RedrawDiagram() {
    m_diagramDrawn = true;
    viewer::DrawTrace(std::span(AppState.CaptureBuffer).subspan(ScrollBar1->value()),
                      viewer::SamplesPerDrawing(OuterWidth()), *this);
}
