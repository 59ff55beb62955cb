#pragma once
// A scripted stand-in for the Pkavra windows' prompts: it records every
// message and answers questions and dialogs from queues set up by the test.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "ui/Prompts.h"

namespace pkavra::test {

class FakePrompts final : public TPrompts {
public:
    struct Shown {
        QString Kind;  // "information", "warning", "error", "message", "question"
        QString Text;
    };

    // What the user does in the next modal dialog; returns the dialog's result.
    using DialogScript = std::function<int(QDialog&)>;

    std::vector<Shown> Messages;
    std::deque<bool> Answers;          // for Warning and Question; OK/Yes when empty
    std::deque<QString> OpenFiles;     // for OpenFileName; cancelled when empty
    std::deque<QString> SaveFiles;     // for SaveFileName; cancelled when empty
    std::deque<DialogScript> Dialogs;  // for Execute; Cancel when empty
    std::vector<QUrl> OpenedUrls;
    bool UrlOpens = true;
    QStringList FileFilters;           // every filter offered by a file dialog
    // Called with every message as it is shown, while the command that shows
    // it is still under way.
    std::function<void(const Shown&)> OnMessage;

    void Information(QWidget*, const QString& Text) override { Show({"information", Text}); }
    bool Warning(QWidget*, const QString& Text) override {
        Show({"warning", Text});
        return Next(Answers, true);
    }
    void Error(QWidget*, const QString& Text) override { Show({"error", Text}); }
    void Message(QWidget*, const QString& Text) override { Show({"message", Text}); }
    bool Question(QWidget*, const QString& Text) override {
        Show({"question", Text});
        return Next(Answers, true);
    }
    QString OpenFileName(QWidget*, const QString&, const QString& Filter) override {
        FileFilters << Filter;
        return Next(OpenFiles, QString());
    }
    QString SaveFileName(QWidget*, const QString&, const QString& Filter) override {
        FileFilters << Filter;
        return Next(SaveFiles, QString());
    }
    int Execute(QDialog& Dialog) override {
        if (Dialogs.empty()) return QDialog::Rejected;
        DialogScript script = std::move(Dialogs.front());
        Dialogs.pop_front();
        return script(Dialog);
    }
    bool OpenUrl(const QUrl& Url) override {
        OpenedUrls.push_back(Url);
        return UrlOpens;
    }

    QString LastText() const { return Messages.empty() ? QString() : Messages.back().Text; }

private:
    void Show(Shown Message) {
        Messages.push_back(std::move(Message));
        if (OnMessage) OnMessage(Messages.back());
    }

    template <class T>
    static T Next(std::deque<T>& queue, T otherwise) {
        if (queue.empty()) return otherwise;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

}  // namespace pkavra::test
