#pragma once

#include <QString>

// Where the settings file lives.
//
// A program that runs outside an installation (a build folder, a folder copied anywhere) keeps its
// file beside the executable, and so does any copy that already has a file there: a portable copy
// goes on working as it always has. An installed program could not write beside its executable,
// and one file there would be everybody's, so it keeps each user's file in that user's
// configuration folder.
//
// An installation is known by its layout rather than by a fixed prefix, so that every prefix the
// install step is given works: the executable lies in a folder named "bin" beside which the
// program's private folder (PrivateFolderFromBin) exists.
class SettingsLocation {
public:
    // The installation's private folder (where the viewer lives), relative to the executable's.
    static const QString PrivateFolderFromBin;
    static const QString FolderName;
    static const QString FileName;

    struct Environment {
        // XDG_CONFIG_HOME: a relative value is no value, as the XDG base directory rules say.
        QString configHome;
        QString home;
    };

    // Looks at the files beside the executable and the installation's layout; creates nothing.
    // The file beside the executable when no home folder is known.
    static QString FileFor(const QString& executablePath, const Environment& environment);
    // The file for this process's own executable and environment.
    static QString ForThisProcess();
    static Environment OfThisProcess();

    // Creates the folder of fileName and each missing folder above it for the owner alone (0700);
    // folders that exist are left as they are. False when the folder is not there afterwards.
    static bool MakeFolderFor(const QString& fileName);

    SettingsLocation() = delete;
};
