#pragma once

#include "outside/office/CommandBars.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>

class QMainWindow;

/// The office hosts: a word processor and a spreadsheet program of our own, each a real window
/// with its document, its command bars (up to version 11) or a ribbon (from 12), and the
/// add-ins its registry list names, loaded by ProgID and driven by name as add-ins expect.
namespace office {

enum class HostKind { Word, Excel };

/// The document a host starts with. Given from outside, so that a one-document host can stand
/// for another program with the same add-ins.
struct DocumentStart {
    enum class Kind {
        None, ///< no document open
        New, ///< a new document, never saved
        File, ///< the file given
    };
    Kind kind = Kind::New;
    QString path;
    /// For a file: false when it was changed since it was saved.
    bool saved = true;
};

struct HostOptions {
    HostKind kind = HostKind::Word;
    /// The major version the host reports: 9 to 12.
    int version = 12;
    DocumentStart document;
};

/// The registry list of a host's add-ins, per user and per machine: a subkey per ProgID, whose
/// DWORD "LoadBehavior" has bit 1 set for an add-in loaded at start.
QString AddInsKey(HostKind kind);
/// The ProgIDs the list names for loading at start, the user's first, each once.
QStringList StartUpAddIns(HostKind kind);
/// The same for a list of that shape under key (the mail program's); empty when there is none.
QStringList StartUpAddInsOf(const QString& key);

/// Parses "--word|--excel [--version 9..12] [--none|--new|--changed] [file]"; an error text
/// for anything else.
std::expected<HostOptions, QString> ParseHostArguments(const QStringList& arguments);

class OfficeHost {
public:
    explicit OfficeHost(HostOptions options);
    ~OfficeHost();
    OfficeHost(const OfficeHost&) = delete;
    OfficeHost& operator=(const OfficeHost&) = delete;

    /// Loads the add-ins of the registry list: creates each by ProgID, calls OnConnection,
    /// then OnStartupComplete for all and, from 12, GetCustomUI. A missing or failing add-in
    /// is one log line; the host goes on without it. A document asked for that is not there
    /// is said first (a message box, a log line and a line on standard error); the host then
    /// has no document open.
    void Start();
    /// The host closes: OnBeginShutdown and OnDisconnection for each connected add-in, and the
    /// temporary controls go.
    void Shutdown();

    /// Connects an add-in while running (as the Tools menu does); false when it cannot be made
    /// or is connected already.
    bool Connect(const QString& progId);
    /// Disconnects a connected add-in; false when it is not connected.
    bool Disconnect(const QString& progId);
    QStringList Connected() const;

    /// The document commands of the File menu.
    void NewDocument();
    /// Marks the document changed (nothing else is edited here).
    void ChangeDocument();
    /// Saves the open document; a new one asks for a path. False when nothing was saved.
    bool SaveDocument();
    void CloseDocument();

    const std::shared_ptr<CommandBars>& Bars() const;
    /// The host's application object, as add-ins receive it.
    platform::com::DispatchPtr Application() const;
    /// The window, built on first use; shown by the program.
    QMainWindow* Window();
    /// Clicks a ribbon button by its id as the user does; false when no add-in's ribbon has it.
    bool ClickRibbon(const QString& id);
    /// The command bars and the ribbon tabs as text.
    QString Dump() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace office
