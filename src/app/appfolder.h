#pragma once

#include <QString>

// The folder that holds Client.ini, the logs and the other local files.
//
// - ZEL_APP_DIR, when set, names it (the demo, the tests, a site's own layout).
// - A program run from where it was built keeps them beside its executable, as it always has.
// - An installed program cannot write beside its executable: each user has a folder of their own in
//   the desktop's usual place for application data (~/.local/share/zel-client). A site hands out
//   Client.ini and the other local files centrally by putting them in the system-wide folder
//   (/etc/zel-client); they are copied into a user's folder when it is made, at that user's first
//   start, and from then on the user's copies are theirs.
struct ApplicationFolderPlaces
{
    QString fromEnvironment;    // ZEL_APP_DIR; empty when unset
    QString executableFolder;   // where the running program is
    QString installedFolder;    // where an installed program is (the installation's bin folder)
    QString userFolder;         // the user's own folder for an installed program
    QString siteFolder;         // the site's files for a user's first start
};

// Where they are on this machine, for this user.
ApplicationFolderPlaces applicationFolderPlaces();

// Which folder the places give, made ready for use: a user's folder that did not exist yet is made,
// with the site's files copied into it. Empty, and `error` says why, when the folder cannot be made.
QString prepareApplicationFolder(const ApplicationFolderPlaces &places, QString *error = nullptr);

// prepareApplicationFolder(applicationFolderPlaces()); where a user's folder cannot be made, the
// executable's folder, whose failures to write the program reports as before.
QString applicationFolder();
