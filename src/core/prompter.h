#pragma once

#include <QAnyStringView>
#include <QString>

// Every message box and question of the program goes through this interface, so that tests can record
// what would have been shown and answer questions from a script.
class Prompter
{
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Answer { Ok, Cancel, Yes, No };
    // YesNoDefaultNo: a question whose cautious answer, "No", is also the one Return gives.
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };

    virtual ~Prompter() = default;

    virtual void show(Icon icon, const QString &title, const QString &text) = 0;
    virtual Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) = 0;

    // The boxes take their texts as any string, so that the compile-time constants of the messages
    // and a text built on the spot go in alike.
    void information(QAnyStringView title, QAnyStringView text)
    {
        show(Icon::Information, title.toString(), text.toString());
    }
    void warning(QAnyStringView title, QAnyStringView text) { show(Icon::Warning, title.toString(), text.toString()); }
    void error(QAnyStringView title, QAnyStringView text) { show(Icon::Error, title.toString(), text.toString()); }
    void plain(QAnyStringView title, QAnyStringView text) { show(Icon::None, title.toString(), text.toString()); }
    Answer question(QAnyStringView title, QAnyStringView text, Buttons buttons)
    {
        return ask(Icon::Question, title.toString(), text.toString(), buttons);
    }
};
