#pragma once

#include "core/prompter.h"

#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>

// Records every box the code under test would show and answers questions from a script. Like a real
// box it is modal: the program's events go on being delivered while it is up (sockets, timers, the
// window manager), for `modalMs` before the scripted user answers, so that whatever a chain does
// while its box is on the screen also happens in the tests.
class PromptRecorder : public Prompter
{
public:
    struct Shown
    {
        Icon icon;
        QString title;
        QString text;
        Buttons buttons = Buttons::Ok; // of a question
    };

    void show(Icon icon, const QString &title, const QString &text) override
    {
        shown.append({icon, title, text});
        if (onShow)
            onShow(shown.last());
        waitForTheUser();
    }

    Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) override
    {
        shown.append({icon, title, text, buttons});
        if (onShow)
            onShow(shown.last());
        waitForTheUser();
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }

    // A box is on the screen: the scripted user answers it before anything else.
    static bool boxIsUp() { return s_boxesUp > 0; }

    QList<Shown> shown;
    QList<Answer> answers;
    std::function<void(const Shown &)> onShow; // runs inside the box's call, as a modal box would
    int modalMs = 40;

private:
    void waitForTheUser() const
    {
        if (modalMs <= 0)
            return;
        ++s_boxesUp;
        QEventLoop loop;
        QTimer::singleShot(modalMs, &loop, &QEventLoop::quit);
        loop.exec();
        --s_boxesUp;
    }

    static inline int s_boxesUp = 0;
};
