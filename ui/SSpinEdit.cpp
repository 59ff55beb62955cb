#include "SSpinEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QToolButton>
#include <QValidator>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace pkavra {

namespace {

constexpr int kButtonWidth = 15;  // the up/down button at the right edge
constexpr int kButtonGap = 2;     // between the text and the button
constexpr int kDefaultWidth = 65;

// A number as typed: optional sign, digits with at most one decimal mark,
// optional exponent; no group separators. Both '.' and ',' (and the
// locale's own decimal point, turned into '.') are decimal marks, so that
// "1,5" is 1.5 whatever the language of the desktop.
QRegularExpressionMatch MatchNumber(const QString& Typed, const QLocale& Locale, QString& Text) {
    Text = Typed.trimmed();
    const QString point = Locale.decimalPoint();
    if (point != QLatin1String(".") && point != QLatin1String(",")) Text.replace(point, QLatin1String("."));
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+)(?:([.,])(\\d*))?(?:[eE][+-]?\\d+)?$|^[+-]?[.,]\\d+(?:[eE][+-]?\\d+)?$"));
    return number.match(Text);
}

// A mark that is the locale's group separator and stands before exactly
// three digits ("1,000" in English, "1.000" in German) may mean a thousand
// as well as one.
bool MeansTwoNumbers(const QRegularExpressionMatch& M, const QLocale& Locale) {
    const QString mark = M.captured(2);
    const QString whole = M.captured(1);
    return !mark.isEmpty() && mark == Locale.groupSeparator() && M.captured(3).size() == 3 && whole.size() <= 3 &&
           !whole.startsWith(QLatin1Char('0'));
}

// The text as a number, or none when it is not one or might be two.
std::optional<float> ParseNumber(const QString& Typed, const QLocale& Locale) {
    QString text;
    const QRegularExpressionMatch m = MatchNumber(Typed, Locale, text);
    if (!m.hasMatch() || MeansTwoNumbers(m, Locale)) return std::nullopt;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return static_cast<float>(std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Why a text is not taken, in the words of the tip beside the box.
QString WhyNotANumber(const QString& Typed, const QLocale& Locale) {
    QString text;
    const QRegularExpressionMatch m = MatchNumber(Typed, Locale, text);
    if (m.hasMatch() && MeansTwoNumbers(m, Locale)) {
        QString digits = text;
        digits.remove(m.captured(2));
        return TSSpinEdit::tr("\"%1\" could be %2 or %3; type the number without the separator.")
            .arg(Typed.trimmed(), digits, Locale.toString(digits.toDouble() / 1000.0, 'g', 6));
    }
    return TSSpinEdit::tr("\"%1\" is not a number.").arg(Typed.trimmed());
}

// What the text may hold while the user edits it: a sign, digits and one
// decimal mark, in that order. A change that leaves anything else is refused.
bool CouldBecomeNumber(const QString& Text, const QString& DecimalPoint) {
    QString text = Text;
    if (DecimalPoint != QLatin1String(".") && DecimalPoint != QLatin1String(","))
        text.replace(DecimalPoint, QLatin1String("."));
    static const QRegularExpression partial(QStringLiteral("^[+-]?\\d*(?:[.,]\\d*)?$"));
    return partial.match(text).hasMatch();
}

}  // namespace

// Sees every change of the text, typed, pasted or dropped. A change that
// would leave a character the box does not take, or a text that cannot
// become a number by typing on, is refused whole (with a beep): dropping
// the offending characters would make another number of what the user
// meant ("1x2.5" is not 12.5). While the editor is disabled every change is
// refused. The box's own writes pass untouched.
class TSSpinEdit::TValidator final : public QValidator {
public:
    explicit TValidator(TSSpinEdit& Box) : QValidator(&Box), box_(Box) {}

    State validate(QString& Input, int&) const override {
        if (box_.settingText_) return Acceptable;
        if (!box_.EditorEnabled) return Refuse(Input != box_.acceptedText_);
        for (const QChar c : Input) {
            if (c.unicode() < 32 || !box_.IsValidChar(c)) return Refuse(true);
        }
        if (!CouldBecomeNumber(Input, box_.DecimalPoint())) return Refuse(true);
        return box_.HasNumber(Input) ? Acceptable : Intermediate;
    }

private:
    static State Refuse(bool Changed) {
        if (!Changed) return Acceptable;
        QApplication::beep();
        return Invalid;
    }

    TSSpinEdit& box_;
};

TSSpinEdit::TSSpinEdit(QWidget* Parent)
    : QLineEdit(Parent), upButton_(new QToolButton(this)), downButton_(new QToolButton(this)) {
    upButton_->setObjectName(QStringLiteral("UpButton"));
    downButton_->setObjectName(QStringLiteral("DownButton"));
    upButton_->setArrowType(Qt::UpArrow);
    downButton_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {upButton_, downButton_}) {
        // The focus stays in the text while the user steps.
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::ArrowCursor);
        b->setAutoRepeat(true);
        b->setAutoRaise(false);
    }
    connect(upButton_, &QToolButton::clicked, this, &TSSpinEdit::UpClick);
    connect(downButton_, &QToolButton::clicked, this, &TSSpinEdit::DownClick);

    setValidator(new TValidator(*this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& Text) { acceptedText_ = Text; });
    setTextMargins(0, 0, kButtonWidth + kButtonGap, 0);
    settingText_ = true;
    setText(QStringLiteral("0"));
    settingText_ = false;
    committedText_ = text();
    resize(sizeHint());
    PlaceButtons();
}

QString TSSpinEdit::DecimalPoint() const { return locale().decimalPoint(); }

float TSSpinEdit::Value() const { return ParseNumber(text(), locale()).value_or(MinValue); }

bool TSSpinEdit::HasNumber() const { return HasNumber(text()); }

bool TSSpinEdit::HasNumber(const QString& Text) const { return ParseNumber(Text, locale()).has_value(); }

bool TSSpinEdit::CommitText() {
    if (HasNumber()) {
        committedText_ = text();
        return true;
    }
    const QString refused = text();
    settingText_ = true;
    setText(committedText_);
    settingText_ = false;
    QApplication::beep();
    // Shown once the focus has moved on: a tip shown while it moves is
    // hidden by the move.
    const QString why = WhyNotANumber(refused, locale()) + tr(" The box keeps %1.").arg(committedText_);
    QTimer::singleShot(0, this, [this, why] { QToolTip::showText(mapToGlobal(QPoint(0, height())), why, this); });
    return false;
}

float TSSpinEdit::CheckValue(float V) const {
    if (MaxValue == MinValue) return V;
    if (V < MinValue) return MinValue;
    if (V > MaxValue) return MaxValue;
    return V;
}

int TSSpinEdit::Decimals() const {
    if (!(Increment > 0.0f)) return 1;
    const double d = std::nearbyint(1.0 - std::log10(static_cast<double>(Increment)));
    return static_cast<int>(std::clamp(d, 1.0, 9.0));
}

void TSSpinEdit::SetValue(float V) {
    float v = CheckValue(V);
    if (v == 0.0f) v = 0.0f;  // no "-0.00"
    QString s = QString::number(static_cast<double>(v), 'f', Decimals());
    s.replace(QLatin1Char('.'), DecimalPoint());
    settingText_ = true;
    setText(s);
    settingText_ = false;
    committedText_ = s;
}

void TSSpinEdit::UpClick() {
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    SetValue(static_cast<float>(static_cast<double>(Value()) + Increment));
    emit upClicked();
}

void TSSpinEdit::DownClick() {
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    SetValue(static_cast<float>(static_cast<double>(Value()) - Increment));
    emit downClicked();
}

bool TSSpinEdit::IsValidChar(QChar Key) const {
    const char16_t u = Key.unicode();
    if (!EditorEnabled) return u < 32 && u != u'\r' && u != u'\b';
    if (u < 32) return u != u'\r';
    return u == u'+' || u == u'-' || (u >= u'0' && u <= u'9') || u == u'.' || u == u',' ||
           DecimalPoint() == QString(Key);
}

void TSSpinEdit::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Up:
        UpClick();
        Event->accept();
        return;
    case Qt::Key_Down:
        DownClick();
        Event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Not a character of the number: left to the edit, which passes it
        // on to the window's default button.
        QLineEdit::keyPressEvent(Event);
        return;
    case Qt::Key_Delete:
        if (!EditorEnabled) {
            QApplication::beep();
            Event->accept();
            return;
        }
        QLineEdit::keyPressEvent(Event);
        return;
    default:
        break;
    }
    // Shortcuts (select all, copy, cut, paste, undo) are not typed
    // characters; what they would put into the text is checked as any
    // change is.
    const Qt::KeyboardModifiers mods = Event->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier)) {
        QLineEdit::keyPressEvent(Event);
        return;
    }
    const QString typed = Event->text();
    for (const QChar c : typed) {
        if (!IsValidChar(c)) {
            QApplication::beep();
            Event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(Event);
}

void TSSpinEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    // A menu opening or another window coming to the front is not leaving
    // the box.
    if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason) return;
    // A text that is not a number is refused before anyone reads it: the
    // box goes back to its last number.
    CommitText();
    emit editingExited();
    const float v = Value();
    if (CheckValue(v) != v) SetValue(v);
}

void TSSpinEdit::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu* menu = createStandardContextMenu();
    if (!EditorEnabled) {
        for (QAction* a : menu->actions()) {
            const QString name = a->objectName();
            if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-paste") ||
                name == QLatin1String("delete") || name == QLatin1String("edit-undo") ||
                name == QLatin1String("edit-redo")) {
                a->setEnabled(false);
            }
        }
    }
    menu->exec(Event->globalPos());
    delete menu;
}

void TSSpinEdit::resizeEvent(QResizeEvent* Event) {
    QLineEdit::resizeEvent(Event);
    PlaceButtons();
}

void TSSpinEdit::PlaceButtons() {
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    const int x = width() - frame - kButtonWidth;
    const int h = std::max(height() - 2 * frame, 2);
    const int upper = h / 2;
    upButton_->setGeometry(x, frame, kButtonWidth, upper);
    downButton_->setGeometry(x, frame + upper, kButtonWidth, h - upper);
}

// 65 pixels wide, or wider when the longest value of the range would not
// fit beside the button.
QSize TSSpinEdit::sizeHint() const {
    const QSize base = QLineEdit::sizeHint();
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    int text = 0;
    for (float v : {MinValue, MaxValue}) {
        const QString s = QString::number(static_cast<double>(v), 'f', Decimals());
        text = std::max(text, fontMetrics().horizontalAdvance(s));
    }
    const int needed = text + 2 * frame + 6 + kButtonWidth + kButtonGap;
    return {std::max(kDefaultWidth, needed), std::max(base.height(), 20)};
}

QSize TSSpinEdit::minimumSizeHint() const {
    const QSize base = QLineEdit::minimumSizeHint();
    return {std::max(base.width(), kButtonWidth + kButtonGap + 24), std::max(base.height(), 20)};
}

}  // namespace pkavra
