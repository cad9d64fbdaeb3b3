/*
 * Draws one fixture's panel from a PanelState and turns the operator's keys and clicks into
 * signals that carry the panel's number. Show is the centre: it derives colours, texts and
 * visibility from the state, with a short path for progress alone. The panel decides nothing about
 * the run, and what it displays changes when the next state arrives. The verdict word is painted
 * by a widget of its own, whose height follows the panel's. Keyboard focus moves between the
 * serial field and the panel itself, depending on which can use it.
 */
#include "station_ui/Panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace station_ui {

namespace {

// The window's own face for everything else.
const QColor kFace(240, 240, 240);
// The word takes this share of the panel's height.
constexpr double kWordShare = 0.26;
// Its letters: this share of the word's height.
constexpr double kLetterShare = 0.86;
// The word is narrowed at most this much before it goes on two lines.
constexpr double kNarrowest = 0.6;

// The font comes by value, so the widget it was read from is unchanged until setFont.
QFont Sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int pixels, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Sized(label->font(), pixels, bold));
    label->setWordWrap(true);
    return label;
}

} // namespace

QColor VerdictColour(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return kPassColour;
    case Verdict::Fail:
        return kFailColour;
    case Verdict::NotJudged:
        break;
    }
    return kNotJudgedColour;
}

QString VerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return QString::fromUtf8("ГОДЕН");
    case Verdict::Fail:
        return QString::fromUtf8("БРАК");
    case Verdict::NotJudged:
        break;
    }
    return QString::fromUtf8("НЕ ОЦЕНЕНО");
}

// The Verdict step gives the verdict's word, or an empty text while no verdict is set.
QString StepText(const PanelState& state) {
    switch (state.step) {
    case Step::Serial:
        return QString::fromUtf8("Введите номер платы");
    case Step::Power:
        return QString::fromUtf8("Включите питание платы");
    case Step::Running:
        return QString::fromUtf8("Идёт проверка");
    case Step::Verdict:
        break;
    }
    return state.verdict ? VerdictWord(*state.verdict) : QString();
}

// The Russian locale writes a decimal comma and groups the bytes' digits: 12.34 seconds read
// "12,3". The change counts are plain numbers without grouping.
QString ProgressText(const Progress& p) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    return ru.toString(p.seconds, 'f', 1) + QString::fromUtf8(" с · ") +
           ru.toString(static_cast<qulonglong>(p.bytes)) + QString::fromUtf8(" байт · изменений ") +
           QString::number(p.changesSeen) + QString::fromUtf8(" из ") +
           QString::number(p.changesAll);
}

WordLabel::WordLabel(QWidget* parent) : QWidget(parent) {
    setObjectName("Word");
    // Clicks on the word go through to the panel, which can take the focus from them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WordLabel::SetWord(const QString& word, QColor ink) {
    m_word = word;
    m_ink = ink;
    update();
}

// A word 100 pixels high gets letters of 86. The lower bound of 1 is there because a font's pixel
// size must be above zero.
int WordLabel::PixelSize() const {
    return std::max(1, static_cast<int>(std::lround(height() * kLetterShare)));
}

void WordLabel::paintEvent(QPaintEvent*) {
    if (m_word.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_ink);
    QFont font = Sized(this->font(), PixelSize(), true);
    const QFontMetricsF metrics(font);
    // One line, narrowed to the width; two lines of half the size when it would be too narrow.
    QStringList lines{m_word};
    double natural = metrics.horizontalAdvance(m_word);
    // Leaves 2% of the width free at each side.
    const double room = width() * 0.96;
    // With a room of 480, a word 700 wide stays on one line, as 700 * 0.6 = 420 fits; one 900 wide
    // needs 540 and is split at its space. A word without a space stays on one line and may be
    // narrowed further than kNarrowest.
    if (natural * kNarrowest > room && m_word.contains(' ')) {
        lines = m_word.split(' ');
        font.setPixelSize(std::max(1, PixelSize() / 2));
        const QFontMetricsF half(font);
        natural = 0;
        for (const QString& line : lines) {
            // The widest line sets the width, so the lines share one squeeze and their letters
            // look alike.
            natural = std::max(natural, half.horizontalAdvance(line));
        }
    }
    p.setFont(font);
    const double squeeze = natural > room ? room / natural : 1.0;
    const double lineHeight = double(height()) / lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        p.save();
        // The origin moves to the middle of the width first, so the horizontal scaling leaves the
        // text centred.
        p.translate(width() / 2.0, lineHeight * i);
        p.scale(squeeze, 1.0);
        const double w = QFontMetricsF(font).horizontalAdvance(lines[i]);
        // The rectangle is in units before the squeeze, with 2 spare at each side for rounding in
        // the measured width.
        p.drawText(QRectF(-w / 2 - 2, 0, w + 4, lineHeight), Qt::AlignCenter, lines[i]);
        p.restore();
    }
}

Panel::Panel(int number, const QString& device, QWidget* parent) : QFrame(parent), m_number(number) {
    setObjectName(QStringLiteral("Panel%1").arg(number));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    // The panel must be able to hold the focus itself: with the serial field hidden during a run,
    // Esc arrives here.
    setFocusPolicy(Qt::StrongFocus);

    m_title = MakeLabel(this, "Title", 14);
    // One arg() fills both %1 marks. The device is appended afterwards, so a percent sign in its
    // name is left alone.
    m_title->setText(QString::fromUtf8("Место %1 (Alt+%1): ").arg(number) + device);
    m_step = MakeLabel(this, "Step", 26, true);
    m_serial = new QLineEdit(this);
    m_serial->setObjectName("Serial");
    m_serial->setFont(Sized(m_serial->font(), 26));
    m_serial->setPlaceholderText(QString::fromUtf8("Номер платы"));
    m_refusal = MakeLabel(this, "Refusal", 16, true);
    m_progress = MakeLabel(this, "Progress", 18);
    m_word = new WordLabel(this);
    m_reason = MakeLabel(this, "Reason", 20, true);
    m_checks = MakeLabel(this, "Checks", 18);
    m_checks->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_problem = MakeLabel(this, "Problem", 16, true);
    m_reportButton = new QPushButton(QString::fromUtf8("Отчёт (F5)"), this);
    m_reportButton->setObjectName("Report");
    m_abortButton = new QPushButton(QString::fromUtf8("Прервать (Esc Esc)"), this);
    m_abortButton->setObjectName("Abort");
    for (QPushButton* b : {m_reportButton, m_abortButton}) {
        b->setFont(Sized(b->font(), 15));
        b->setFocusPolicy(Qt::NoFocus); // their keys reach them; Tab stays between the fields
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->addWidget(m_title);
    column->addWidget(m_step);
    column->addWidget(m_serial);
    column->addWidget(m_refusal);
    column->addWidget(m_progress);
    column->addWidget(m_word);
    column->addWidget(m_reason);
    // The stretch of 1 gives the list of failed checks the height the other rows leave over.
    column->addWidget(m_checks, 1);
    column->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reportButton);
    buttons->addWidget(m_abortButton);
    column->addLayout(buttons);
    setFocusProxy(m_serial);

    connect(m_serial, &QLineEdit::returnPressed, this, [this] {
        // Copied before the field is cleared, and sent as typed, without trimming.
        const QString serial = m_serial->text();
        m_serial->clear();
        emit SerialEntered(m_number, serial);
    });
    connect(m_reportButton, &QPushButton::clicked, this, [this] { emit ReportAsked(m_number); });
    // A click sends the same signal as one press of Esc, so both take the same way through the
    // window.
    connect(m_abortButton, &QPushButton::clicked, this, [this] { emit EscapePressed(m_number); });
    // Brings the widgets in line with the starting state, before any update has come.
    Show(m_state);
}

void Panel::Show(const PanelState& state) {
    // A run's progress alone changes only its line: nothing else is laid out again.
    PanelState same = state;
    same.progress = m_state.progress;
    // With the progress made equal, any other difference leads to the full path. An armed abort
    // goes there too, as its prompt shares the progress line and setting the figures alone would
    // wipe it out.
    if (same == m_state && state.step == Step::Running && state.problem.empty() &&
        !state.abortArmed) {
        m_state = state;
        m_progress->setText(ProgressText(state.progress));
        return;
    }
    // Read before anything is hidden or disabled, because Qt takes the focus away from a field
    // when that happens.
    const bool focused = m_serial->hasFocus() || hasFocus();
    m_state = state;
    // The field is open under a verdict as well, so the next board can be entered while the last
    // result is in view.
    const bool waits = state.step == Step::Serial || state.step == Step::Verdict;
    const bool judged = state.step == Step::Verdict && state.verdict.has_value();
    const QColor back = judged ? VerdictColour(*state.verdict) : kFace;
    // White letters on the pass and fail colours, black on the other backgrounds.
    const QColor ink = judged && *state.verdict != Verdict::NotJudged ? Qt::white : Qt::black;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, ink);
    setPalette(pal);
    QPalette field = m_serial->palette();
    // The field keeps black text whatever ink the panel has.
    field.setColor(QPalette::Text, Qt::black);
    m_serial->setPalette(field);

    // A problem overrides the step: the field, progress and abort button go, while a verdict
    // already given keeps its word and colour.
    const bool stopped = !state.problem.empty();
    m_step->setText(stopped  ? QString::fromUtf8("Место остановлено")
                    : judged ? QString()
                             : StepText(state));
    m_step->setVisible(stopped || !judged);
    m_serial->setEnabled(waits && state.problem.empty());
    m_serial->setVisible(waits && !stopped);
    m_refusal->setText(QString::fromStdString(state.refusal));
    m_refusal->setVisible(!state.refusal.empty());
    const bool runs = !stopped && (state.step == Step::Running || state.step == Step::Power);
    QString progress;
    // Under a verdict the line shows the attempt's final figures.
    if (!stopped && (state.step == Step::Running || judged)) {
        progress = ProgressText(state.progress);
    }
    if (state.abortArmed && runs) {
        // In the Power step there are no figures yet, so the prompt stands alone without a leading
        // line break.
        progress += (progress.isEmpty() ? QString() : QStringLiteral("\n")) +
                    QString::fromUtf8("Нажмите Esc ещё раз, чтобы прервать проверку");
    }
    m_progress->setText(progress);
    m_progress->setVisible(!progress.isEmpty());
    m_word->setVisible(judged);
    m_word->SetWord(judged ? VerdictWord(*state.verdict) : QString(), ink);
    const QString serial = QString::fromStdString(state.serial);
    QString reason;
    // The reason is spelled out for a board not judged; a failed one is explained by its list of
    // checks below.
    if (judged && *state.verdict == Verdict::NotJudged) {
        reason = QString::fromStdString(state.reason);
    }
    // Gives for example "Плата A12, попытка 2"; an attempt of 0 leaves the second part out.
    if (!serial.isEmpty() && state.step != Step::Serial) {
        const QString board = QString::fromUtf8("Плата ") + serial +
                              (state.attempt > 0 ? QString::fromUtf8(", попытка %1").arg(state.attempt)
                                                 : QString());
        reason = reason.isEmpty() ? board : reason + "\n" + board;
    }
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    QString checks;
    // The first failures, in the verdict's order; the rest are on the attempt's page.
    constexpr std::size_t kShown = 3;
    for (std::size_t i = 0; i < state.failed.size() && i < kShown; ++i) {
        const FailedCheck& c = state.failed[i];
        checks += QString::fromUtf8("✗ ") + QString::fromStdString(c.name);
        if (!c.place.empty()) {
            checks += QString::fromUtf8(" — ") + QString::fromStdString(c.place);
        }
        if (!c.message.empty()) {
            checks += "\n    " + QString::fromStdString(c.message);
        }
        checks += "\n";
    }
    // With five failures three are listed and the last line counts the other 2.
    if (state.failed.size() > kShown) {
        checks += QString::fromUtf8("… и ещё %1 — в отчёте (F5)").arg(state.failed.size() - kShown);
    }
    m_checks->setText(checks.trimmed());
    m_problem->setText(QString::fromStdString(state.problem));
    m_problem->setVisible(!state.problem.empty());
    // An empty path means there is no page to open.
    m_reportButton->setVisible(judged && !state.report.empty());
    m_abortButton->setVisible(runs);
    LayOutWord();
    // Focus is set again only if this panel had it, so an update for one fixture does not pull the
    // keyboard away from another's field.
    if (focused) {
        TakeFocus();
    }
}

void Panel::TakeFocus() {
    // isHidden tells whether the field itself was hidden; isVisible would also be false while the
    // window is not yet shown.
    if (!m_serial->isHidden() && m_serial->isEnabled()) {
        setFocusProxy(m_serial);
        m_serial->setFocus(Qt::OtherFocusReason);
    } else {
        // The proxy has to go first, or setFocus would pass the focus on to the field that cannot
        // take it.
        setFocusProxy(nullptr);
        setFocus(Qt::OtherFocusReason);
    }
}

void Panel::LayOutWord() {
    // A panel 500 pixels high gives the word 130. The height is fixed, so the layout neither
    // stretches nor shrinks it.
    m_word->setFixedHeight(std::max(1, static_cast<int>(std::ceil(height() * kWordShare))));
}

void Panel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayOutWord();
}

void Panel::keyPressEvent(QKeyEvent* event) {
    // Plain Esc counts while a board is powered up or running; at other times it goes to the base
    // class. Each press sends one signal, and the panel does not count them: the armed state comes
    // back through Show.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        (m_state.step == Step::Running || m_state.step == Step::Power)) {
        emit EscapePressed(m_number);
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace station_ui
