/*
 * Drives DCMTK's command-line tools as a worklist client for tests and reads their answers back.
 * worklistDump builds dump text, and findWorklist writes it into a temporary folder and turns it
 * into a query file with dump2dcm. It then runs findscu with -X so each response is saved as a
 * file, and loads those files to flatten them into tag-keyed maps. echoWorklist runs echoscu, and
 * freeTcpPort asks the system for an unused port.
 */
#include "worklistpeer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Two minutes per tool run.
constexpr int kToolWaitMs = 120000;

QString tagName(const DcmTagKey &tag)
{
    // Four lowercase hex digits each, so group 0x0040 with element 0x0100 gives "0040,0100".
    return QString::asprintf("%04x,%04x", tag.getGroup(), tag.getElement());
}

QString decode(const OFString &raw, const QString &charset)
{
    const QByteArray bytes(raw.c_str(), qsizetype(raw.size()));
    // Only ISO_IR 192 is decoded as UTF-8; any other or missing character set is read as Latin-1.
    if (charset.contains(u"ISO_IR 192"_s))
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

void readItem(DcmItem &item, const QString &prefix, const QString &charset, WorklistResponse *response)
{
    // Sequences are descended only through their first item, with the path joined by '/', e.g.
    // "0040,0100/0040,0002". Further items show only in the "N items" count.
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement *element = item.getElement(i);
        const QString name = prefix + tagName(element->getTag());
        if (auto *sequence = dynamic_cast<DcmSequenceOfItems *>(element)) {
            response->insert(name, QString::number(sequence->card()) + u" items"_s);
            if (sequence->card() > 0)
                readItem(*sequence->getItem(0), name + u'/', charset, response);
            continue;
        }
        OFString raw;
        // A multi-valued element comes back as one string with DICOM's backslash separators.
        element->getOFStringArray(raw);
        response->insert(name, decode(raw, charset));
    }
}

bool runTool(const QString &program, const QStringList &arguments, const QString &folder, QString *log)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // On timeout the process is killed and its output is not copied to log.
    if (!process.waitForFinished(kToolWaitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (log)
        *log = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString WorklistAnswer::finalStatus() const
{
    static const QRegularExpression pattern(u"Received Final Find Response \\(([^)]*)\\)"_s);
    const QRegularExpressionMatch match = pattern.match(log);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString worklistDump(const QStringList &keys, const QString &characterSet)
{
    QString top;
    QString step;
    // Specific Character Set goes first when one is given.
    if (!characterSet.isEmpty())
        top += u"(0008,0005) CS ["_s + characterSet + u"]\n"_s;
    bool sequence = false;
    for (const QString &key : keys) {
        // A leading '>' marks an item key: it is stripped and collected separately, so top-level
        // and item keys may be interleaved in keys.
        if (key.startsWith(u'>')) {
            sequence = true;
            step += key.mid(1) + u'\n';
        } else {
            top += key + u'\n';
        }
    }
    if (sequence)
        top += u"(0040,0100) SQ\n(fffe,e000) -\n"_s + step + u"(fffe,e00d) -\n(fffe,e0dd) -\n"_s;
    return top;
}

WorklistAnswer findWorklist(quint16 port, const QString &aeTitle, const QString &dump, const QStringList &extra)
{
    WorklistAnswer answer;
    QTemporaryDir folder;
    if (!folder.isValid())
        return answer;
    QFile text(folder.filePath(u"query.dump"_s));
    if (!text.open(QIODevice::WriteOnly))
        return answer;
    // The file is written in the encoding the dump declares: UTF-8 when it names ISO_IR 192, else
    // Latin-1.
    text.write(dump.contains(u"ISO_IR 192"_s) ? dump.toUtf8() : dump.toLatin1());
    text.close();
    // dump2dcm says what it could not read, but ends with success all the same.
    if (!runTool(u"dump2dcm"_s, {u"query.dump"_s, u"query.wl"_s}, folder.path(), &answer.log)
        || !QFile::exists(folder.filePath(u"query.wl"_s))) {
        return answer;
    }
    // -W selects the worklist model and -X stores each response as a file in the working folder.
    // findscu's output replaces dump2dcm's in log.
    answer.ran = runTool(u"findscu"_s,
                         QStringList{u"-v"_s, u"-W"_s, u"-X"_s, u"-aec"_s, aeTitle} + extra
                             + QStringList{u"127.0.0.1"_s, QString::number(port), u"query.wl"_s},
                         folder.path(), &answer.log);
    // Files are read in name order.
    QStringList files = QDir(folder.path()).entryList({u"rsp*.dcm"_s}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        DcmFileFormat file;
        if (file.loadFile(QFile::encodeName(folder.filePath(name)).constData()).bad()) {
            // A response file that cannot be loaded marks the run as failed, but the remaining
            // files are still read.
            answer.ran = false;
            continue;
        }
        DcmDataset &dataset = *file.getDataset();
        OFString charset;
        dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
        WorklistResponse response;
        readItem(dataset, QString(), QString::fromLatin1(charset.c_str()), &response);
        answer.responses.append(response);
    }
    return answer;
}

int echoWorklist(quint16 port, const QString &aeTitle, const QString &host, QString *log)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"echoscu"_s, {u"-aec"_s, aeTitle, host, QString::number(port)});
    const bool finished = process.waitForFinished(kToolWaitMs);
    if (log)
        *log = QString::fromLocal8Bit(process.readAll());
    // A timeout returns -1 after the log has been captured, and a crashed echoscu gives -1 too.
    if (!finished)
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

quint16 freeTcpPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, so the
    // port is only known to be free as of this call.
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}
