#include "reporttextbox.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

// The block state of a piece that continues the line of the block before it. A block split by the
// user's line break keeps the state in its first half and starts the second half without it, and a
// piece joined to the one before it goes with its state: the marks stay true through any editing.
constexpr int kContinues = 1;

} // namespace

ReportTextBox::ReportTextBox(QWidget *parent) : QPlainTextEdit(parent) {}

void ReportTextBox::setReportText(const QString &text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');

    // Each piece becomes a block of its own; the blocks that continue a line are noted on the way.
    QString shown;
    shown.reserve(normalised.size() + normalised.size() / PieceLength + 1);
    QList<int> continuing;
    int block = 0;
    const auto startBlock = [&](bool continues) {
        shown.append(QChar::ParagraphSeparator);
        ++block;
        if (continues)
            continuing.append(block);
    };
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = normalised.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = normalised.size();
        for (qsizetype at = lineStart; at < lineEnd; at += PieceLength) {
            if (at > lineStart)
                startBlock(true);
            shown.append(QStringView(normalised).sliced(at, std::min(PieceLength, lineEnd - at)));
        }
        if (last)
            break;
        startBlock(false);
        lineStart = lineEnd + 1;
    }
    setPlainText(shown);

    QTextBlock b = document()->firstBlock();
    int number = 0;
    for (const int next : continuing) {
        while (b.isValid() && number < next) {
            b = b.next();
            ++number;
        }
        if (b.isValid())
            b.setUserState(kContinues);
    }
}

QString ReportTextBox::reportText() const
{
    QString text;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b != document()->firstBlock() && b.userState() != kContinues)
            text.append(u'\n');
        text.append(b.text());
    }
    return text;
}

bool ReportTextBox::isEmpty() const
{
    return document()->isEmpty();
}
