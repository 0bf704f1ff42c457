#pragma once

#include <QString>
#include <QStringList>

// Starts the viewer program from the command line that ViewerCommandLine builds.
//
// The command line's first word names the program as on Windows ("vncviewer.exe"); it is mapped
// to the platform's file name once, here, and looked for in the installation's private folder
// (SettingsLocation::PrivateFolderFromBin), then in the manager's own directory, then along PATH.
// The rest of the line, split by the same convention it was built with, becomes
// the program's arguments: no shell reads it.
//
// The viewer runs on its own: it inherits none of the manager's descriptors or handles beyond
// standard input, output and error, the manager never waits for it, and when it ends it leaves no
// zombie behind (it is not the manager's child). Called on the UI thread.
class ViewerProcess {
public:
    // False, without a message, when the line is empty, the program is not found or it cannot be
    // started; true once the program runs.
    static bool Start(const QString& commandLine);

    // The executable file that programWord names, looked for in the private folder beside
    // ownDirectory, in ownDirectory and then along PATH; empty when there is none.
    static QString FindProgram(const QString& programWord, const QString& ownDirectory);

    ViewerProcess() = delete;

private:
    // Each platform's part lives in its own source file.
    static QString ProgramFileName(const QString& programWord);
    static bool StartDetached(const QString& program, const QStringList& arguments);
};
