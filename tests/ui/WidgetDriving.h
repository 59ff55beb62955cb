// Driving the windows as a user would: find a control by its object name
// and click it. Shared by the main window's tests.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <filesystem>

namespace pkavra::test {

inline QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The control of that object name; the test stops when there is none.
template <class T = QWidget>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no control named %s", name);
    return child;
}

inline void Press(QWidget& parent, const char* name) {
    QTest::mouseClick(Child<QAbstractButton>(parent, name), Qt::LeftButton);
}

}  // namespace pkavra::test
