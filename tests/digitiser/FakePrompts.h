#pragma once
// A scripted user for the capture window: answers come from queues, and every
// message and question shown is recorded.

#include "Prompts.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace plotpick {

class TFakePrompts final : public TPrompts {
public:
    enum class Kind { Message, Error, Warning, Confirmation, InputBox };
    struct Shown {
        Kind kind;
        QString text;
    };

    void Message(QWidget*, const QString& Text) override { shown.push_back({Kind::Message, Text}); }
    void Error(QWidget*, const QString& Text) override { shown.push_back({Kind::Error, Text}); }

    bool Ask(QWidget*, TQuestion Question, const QString& Text) override {
        shown.push_back({Question == TQuestion::Warning ? Kind::Warning : Kind::Confirmation, Text});
        return Take(answers, false);
    }

    // An unscripted three-way question gets its default answer, as Enter would.
    TAnswer Choose(QWidget*, TQuestion Question, const QString& Text, TAnswer Default) override {
        shown.push_back({Question == TQuestion::Warning ? Kind::Warning : Kind::Confirmation, Text});
        defaults.push_back(Default);
        return Take(choices, Default);
    }

    QString OpenFileName(QWidget*, const QString& Filter) override {
        filters << Filter;
        return Take(openNames, QString());
    }

    QString SaveFileName(QWidget*, const QString& Filter) override {
        filters << Filter;
        return Take(saveNames, QString());
    }

    QString InputBox(QWidget*, const QString& Caption, const QString& Prompt, const QString& Value) override {
        shown.push_back({Kind::InputBox, Caption + QLatin1Char('|') + Prompt + QLatin1Char('|') + Value});
        return Take(inputs, Value);
    }

    bool Execute(QDialog& Dialog) override { return onExecute ? onExecute(Dialog) : false; }

    // The texts shown, in order (questions and messages alike).
    QStringList Texts() const {
        QStringList texts;
        for (const Shown& s : shown) {
            texts << s.text;
        }
        return texts;
    }

    std::deque<Shown> shown;
    std::deque<bool> answers;  // Yes = true; an unscripted question is answered No
    std::deque<TAnswer> choices;  // answers to three-way questions
    std::deque<TAnswer> defaults;  // the default answer of each three-way question asked
    std::deque<QString> openNames;
    std::deque<QString> saveNames;
    std::deque<QString> inputs;  // an unscripted input box is cancelled
    std::function<bool(QDialog&)> onExecute;
    QStringList filters;

private:
    template <typename T>
    static T Take(std::deque<T>& Queue, T Otherwise) {
        if (Queue.empty()) {
            return Otherwise;
        }
        T value = Queue.front();
        Queue.pop_front();
        return value;
    }
};

}  // namespace plotpick
