// Which folder holds a client's local files, and what a user's first start of an installed client
// finds in it.

#include "app/appfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// An installed program's places in a folder of the test's own: a user's folder and the site's beside
// it, neither made yet.
ApplicationFolderPlaces installedIn(const QTemporaryDir &dir)
{
    ApplicationFolderPlaces places;
    places.executableFolder = dir.filePath(u"usr/bin"_s);
    places.installedFolder = places.executableFolder;
    QDir().mkpath(places.executableFolder);
    places.userFolder = dir.filePath(u"home/zel-client"_s);
    places.siteFolder = dir.filePath(u"etc/zel-client"_s);
    return places;
}

} // namespace

class TestAppFolder : public QObject
{
    Q_OBJECT

private slots:
    void whichFolder_data()
    {
        QTest::addColumn<bool>("environment");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("built, no environment") << false << false << u"bin"_s;
        QTest::newRow("built, environment") << true << false << u"env"_s;
        QTest::newRow("installed, no environment") << false << true << u"home/zel-client"_s;
        QTest::newRow("installed, environment") << true << true << u"env"_s;
    }
    void whichFolder()
    {
        QFETCH(bool, environment);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(u"bin"_s);
        QDir(dir.path()).mkpath(u"usr/bin"_s);
        ApplicationFolderPlaces places;
        places.fromEnvironment = environment ? dir.filePath(u"env"_s) : QString();
        places.executableFolder = installed ? dir.filePath(u"usr/bin"_s) : dir.filePath(u"bin"_s);
        places.installedFolder = dir.filePath(u"usr/bin"_s);
        places.userFolder = dir.filePath(u"home/zel-client"_s);
        places.siteFolder = dir.filePath(u"etc/zel-client"_s);
        QString error;
        QCOMPARE(prepareApplicationFolder(places, &error), dir.filePath(expected));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The site's files reach a user's folder once, at its making; what the user changed later stays,
    // and a site's file added later reaches only users who start for the first time after it.
    void siteFilesAreCopiedAtTheFirstStartOnly()
    {
        QTemporaryDir dir;
        const ApplicationFolderPlaces places = installedIn(dir);
        writeFile(places.siteFolder + u"/Client.ini"_s, "10.0.0.5\r\n5000\r\n");
        writeFile(places.siteFolder + u"/Rasse.ini"_s, "[Race]\n");
        writeFile(places.siteFolder + u"/Templates/chest.txt"_s, "Chest: normal.");
        QFile::setPermissions(places.siteFolder + u"/Client.ini"_s, QFileDevice::ReadOwner | QFileDevice::ReadOther);

        QCOMPARE(prepareApplicationFolder(places), places.userFolder);
        QCOMPARE(readFile(places.userFolder + u"/Client.ini"_s), QByteArray("10.0.0.5\r\n5000\r\n"));
        QCOMPARE(readFile(places.userFolder + u"/Templates/chest.txt"_s), QByteArray("Chest: normal."));
        QVERIFY(QFileInfo(places.userFolder + u"/Client.ini"_s).isWritable());

        writeFile(places.userFolder + u"/Client.ini"_s, "10.0.0.9\r\n5000\r\n");
        writeFile(places.siteFolder + u"/Schedule.ini"_s, "[Modality]\n");
        QCOMPARE(prepareApplicationFolder(places), places.userFolder);
        QCOMPARE(readFile(places.userFolder + u"/Client.ini"_s), QByteArray("10.0.0.9\r\n5000\r\n"));
        QVERIFY(!QFile::exists(places.userFolder + u"/Schedule.ini"_s));
    }

    // Without a site folder the user's folder starts empty: the program then asks for Client.ini.
    // A first start that stopped half-way is begun again, not taken as made.
    void aFirstStartWithoutSiteFilesOrAfterAnInterruptedOne()
    {
        QTemporaryDir dir;
        const ApplicationFolderPlaces places = installedIn(dir);
        writeFile(places.userFolder + u".new/Client.ini"_s, "half");

        QCOMPARE(prepareApplicationFolder(places), places.userFolder);
        QVERIFY(QDir(places.userFolder).isEmpty());
        QVERIFY(!QFileInfo::exists(places.userFolder + u".new"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
