#pragma once

#include "core/prompter.h"

#include <QStringList>

#include <cstdio>

// The benchmarks' prompter: a box they do not expect is printed to stderr, since it means the
// measured run went wrong; questions are cancelled.
class SilentPrompter : public Prompter
{
public:
    void show(Icon, const QString &, const QString &text) override
    {
        if (!expected.contains(text))
            std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
    }
    Answer ask(Icon, const QString &, const QString &, Buttons) override { return Answer::Cancel; }

    QStringList expected; // boxes the measured run shows when it goes right
};
