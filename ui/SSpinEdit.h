#pragma once
// A single-line edit for a real number with an up/down button at its right
// edge: each step adds or subtracts Increment, the value stays between
// MinValue and MaxValue, and the text shows D decimals,
// D = max(round(1 - log10(Increment)), 1).
//
// The value is not stored: Value() reads the text and SetValue() writes it.
// A decimal point may be typed as '.' or ',' (or the locale's own), in any
// language; other characters are refused with a beep. A text that is not a
// number when the box is left is refused too: the box shows its last number
// again, so that it never stands for a number other than the one it shows.

#include <QLineEdit>

class QToolButton;

namespace pkavra {

class TSSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSSpinEdit(QWidget* Parent = nullptr);

    float MinValue = 0.0f;
    float MaxValue = 100.0f;
    float Increment = 1.0f;
    // False: the text cannot be typed, cut or pasted; the buttons and the
    // arrow keys still step.
    bool EditorEnabled = true;

    // The text read as a number: sign, digits, one decimal mark ('.', ','
    // or the locale's) and an exponent. A text that is not a number (or might
    // be two: "1,000" where ',' groups thousands) gives MinValue. Not clamped.
    float Value() const;
    // True when the text reads as a number.
    bool HasNumber() const;
    bool HasNumber(const QString& Text) const;
    // Takes the text as the box's number when it is one; otherwise puts back
    // the last number (set, stepped or left with), beeps, says why beside
    // the box and returns false.
    bool CommitText();
    // Clamps V (CheckValue) and shows it with Decimals() decimals.
    void SetValue(float V);
    // V clamped into MinValue..MaxValue; unchanged when the two are equal.
    float CheckValue(float V) const;
    // The number of decimals the text shows for the current Increment.
    int Decimals() const;

    // One step up or down (a beep when read-only), then the matching signal.
    void UpClick();
    void DownClick();

    // Typed characters the box takes: '+', '-', digits, '.', ',', the
    // locale's decimal point and control characters other than carriage
    // return; when the editor is disabled, no printable character and no
    // backspace.
    bool IsValidChar(QChar Key) const;

    QToolButton* UpButton() const { return upButton_; }
    QToolButton* DownButton() const { return downButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void upClicked();
    void downClicked();
    // The focus left the box for another control of the window; sent after
    // a text that is not a number was refused and before the box corrects a
    // value outside its range.
    void editingExited();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    class TValidator;

    QString DecimalPoint() const;
    void PlaceButtons();

    QToolButton* upButton_;
    QToolButton* downButton_;
    bool settingText_ = false;  // SetValue is writing the text
    QString acceptedText_;      // the text as it stands before a change
    QString committedText_;     // the last text that was taken as the number
};

}  // namespace pkavra
