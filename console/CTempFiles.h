#pragma once

#include <QString>
#include <QStringList>

/// The console's temporary copies of faxes (View, Mail To): the files and their folders,
/// deleted at each clean-up once no process of the user holds them open, and carried across
/// runs in the registry so that a run removes the leftovers of the one before.
class CTempFiles {
public:
    CTempFiles() = default;
    /// Cleans up and saves the list (what resisted stays listed for the next run).
    ~CTempFiles();
    CTempFiles(const CTempFiles&) = delete;
    CTempFiles& operator=(const CTempFiles&) = delete;

    /// Remembers the list's key under HKEY_CURRENT_USER ("" keeps it in memory only), loads
    /// the list and cleans up.
    void Init(const QString& regKey);
    /// Lists a file (a path listed already, in any letter case, stays as it was) and stores the
    /// list at once, so that a run killed afterwards leaves it for the next one.
    void AddFile(const QString& path);
    /// The same for a folder, without its trailing separator.
    void AddDirectory(const QString& path);
    /// Deletes the listed files no process holds open, then the listed folders that are empty,
    /// and forgets what is gone; saves the list when anything went. The files of handedOn
    /// (copies given to a program that may not have opened them yet) stay, and so do their
    /// folders.
    void Cleanup(const QStringList& handedOn = {});

    const QStringList& Files() const { return m_files; }
    const QStringList& Directories() const { return m_directories; }

    /// The key of the console's list under HKEY_CURRENT_USER.
    static QString ConsoleKey();
    /// The folders the console makes its copies in: only paths below them are ever deleted.
    static QString TempRoot();
    /// True while a process has the file open (or mapped).
    static bool IsOpenByAnyProcess(const QString& path);

private:
    /// True when the path was not listed yet.
    bool AddItem(const QString& path, bool directory);
    void LoadFromReg();
    void SaveToReg();

    QString m_regKey;
    QStringList m_files;
    QStringList m_directories;
};
