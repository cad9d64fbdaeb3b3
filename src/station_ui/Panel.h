#pragma once

#include "station_ui/PanelState.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace station_ui {

// The verdict's colours: seen from across the room.
inline const QColor kPassColour(0, 150, 60);   // ГОДЕН
inline const QColor kFailColour(205, 20, 20);  // БРАК
inline const QColor kNotJudgedColour(255, 176, 0); // НЕ ОЦЕНЕНО
QColor VerdictColour(Verdict verdict);
// "ГОДЕН", "БРАК", "НЕ ОЦЕНЕНО"
QString VerdictWord(Verdict verdict);
// The step's words: "Введите номер платы", "Включите питание платы", "Идёт проверка", the verdict.
QString StepText(const PanelState& state);
// "12,3 с · 45 678 байт · изменений 5 из 9"
QString ProgressText(const Progress& progress);

// The verdict's word, as large as its place allows: its letters fill the height it is given
// and are narrowed, not shrunk, where the word is wider than the panel.
class WordLabel : public QWidget {
    Q_OBJECT
public:
    explicit WordLabel(QWidget* parent);
    void SetWord(const QString& word, QColor ink);
    const QString& Word() const { return m_word; }
    // The letters' pixel size as drawn at the label's height.
    int PixelSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_word;
    QColor m_ink;
};

// One fixture's panel: its serial number field, its step and the run's progress, the verdict
// filling the panel. It draws its PanelState and nothing else; what it is asked goes out as
// signals.
class Panel : public QFrame {
    Q_OBJECT
public:
    // number: 1, 2, ...; device: the fixture's port.
    Panel(int number, const QString& device, QWidget* parent);

    void Show(const PanelState& state);
    const PanelState& State() const { return m_state; }
    int Number() const { return m_number; }
    // The keyboard comes here: the serial number field when the panel waits for one.
    void TakeFocus();

    QLineEdit* SerialField() const { return m_serial; }
    WordLabel* Word() const { return m_word; }
    QLabel* StepLabel() const { return m_step; }
    QLabel* ProgressLabel() const { return m_progress; }
    QLabel* ReasonLabel() const { return m_reason; }
    QLabel* ChecksLabel() const { return m_checks; }
    QLabel* RefusalLabel() const { return m_refusal; }
    QLabel* ProblemLabel() const { return m_problem; }
    QPushButton* ReportButton() const { return m_reportButton; }
    QPushButton* AbortButton() const { return m_abortButton; }

signals:
    void SerialEntered(int number, const QString& serial);
    void ReportAsked(int number);
    // The operator pressed Escape (or the abort button) during a run.
    void EscapePressed(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LayOutWord();

    int m_number;
    PanelState m_state;
    QLabel* m_title;
    QLabel* m_step;
    QLineEdit* m_serial;
    QLabel* m_refusal;
    QLabel* m_progress;
    WordLabel* m_word;
    QLabel* m_reason;
    QLabel* m_checks;
    QLabel* m_problem;
    QPushButton* m_reportButton;
    QPushButton* m_abortButton;
};

} // namespace station_ui
