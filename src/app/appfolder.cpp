#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : resolved;
}

// Copies the site's files, folders and all, into a folder made a moment ago. Files only: links and
// other special files of /etc are not a user's.
bool copySiteFiles(const QString &site, const QString &target, QString *error)
{
    const QDir siteDir(site);
    QDirIterator it(site, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString destination = target + u'/' + siteDir.relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(destination).absolutePath()) || !QFile::copy(source, destination)) {
            if (error)
                *error = u"cannot copy "_s + source + u" into "_s + target;
            return false;
        }
        // Copies of root's read-only files must still be the user's to change.
        QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::WriteOwner);
    }
    return true;
}

} // namespace

ApplicationFolderPlaces applicationFolderPlaces()
{
    ApplicationFolderPlaces places;
    places.fromEnvironment = qEnvironmentVariable("ZEL_APP_DIR");
    places.executableFolder = QCoreApplication::applicationDirPath();
    places.installedFolder = QStringLiteral(ZEL_INSTALLED_BINDIR);
    places.userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/zel-client"_s;
    places.siteFolder = QStringLiteral(ZEL_SITE_FOLDER);
    return places;
}

QString prepareApplicationFolder(const ApplicationFolderPlaces &places, QString *error)
{
    if (!places.fromEnvironment.isEmpty())
        return QDir(places.fromEnvironment).absolutePath();
    if (canonical(places.executableFolder) != canonical(places.installedFolder))
        return places.executableFolder;

    const QString folder = places.userFolder;
    if (QFileInfo(folder).isDir())
        return folder;
    // Made under a temporary name and renamed when whole: a first start that stops half-way (the
    // disk full, the program killed) does not leave a folder that counts as made with half the
    // site's files in it.
    const QString making = folder + u".new"_s;
    QDir(making).removeRecursively();
    if (!QDir().mkpath(making)) {
        if (error)
            *error = u"cannot make the folder "_s + folder;
        return {};
    }
    if (QFileInfo(places.siteFolder).isDir() && !copySiteFiles(places.siteFolder, making, error)) {
        QDir(making).removeRecursively();
        return {};
    }
    if (!QDir().rename(making, folder)) {
        QDir(making).removeRecursively();
        if (error)
            *error = u"cannot make the folder "_s + folder;
        return {};
    }
    return folder;
}

QString applicationFolder()
{
    const ApplicationFolderPlaces places = applicationFolderPlaces();
    const QString folder = prepareApplicationFolder(places);
    return folder.isEmpty() ? places.executableFolder : folder;
}
