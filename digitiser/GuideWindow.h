#pragma once
// Help > Plotpick Guide: the user guide, built into the program, in a window
// of its own beside the capture window.

#include <QWidget>

namespace plotpick {

class TGuideWindow : public QWidget {
public:
    // A separate window, closed with its parent.
    explicit TGuideWindow(QWidget* Parent);
};

// The guide's Markdown text as built into the program.
QString GuideText();

}  // namespace plotpick
