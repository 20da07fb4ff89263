#pragma once

#include "outside/telvox/FaxLine.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <vector>

/// What the engine server and its clients share: where things live, the virtual modems of the
/// world root, the fax record's fields and the states of its lists. Requests and answers are
/// one JSON object a line over a local socket (platform/core/MessageLines.h); a request carries
/// "op" and "seq", its answer the same "seq"; events pushed to subscribed clients carry "event".
namespace telvox {

/// The named mutex the one engine server of a world root holds.
inline constexpr char kServerMutexName[] = "Telvox4.Server";
/// The server program, in the install folder.
inline constexpr char kServerProgram[] = "Telvox4";
/// The server's socket in the root's socket folder.
inline constexpr char kServerSocketName[] = "telvox4.sock";
/// The engine option that says after how many seconds with no client and nothing to send the
/// server ends (a whole number above 0); its clients start it again when they call on it.
inline constexpr char kIdleEndOption[] = "IdleEnd";
inline constexpr int kIdleEndDefaultSeconds = 120;

QString EngineFolder(); ///< <root>/outside/telvox
/// "telvox4.sock" in the root's socket folder; an error text when that folder cannot be trusted.
std::expected<QString, QString> ServerSocketPath();
QString ModemsFile(); ///< <root>/outside/telvox/modems.json
QString DefaultReceivePath(); ///< <root>/outside/telvox/Received

/// A virtual modem: it answers calls to its number on the virtual line.
struct VirtualModem {
    int port = 1;
    QString number;
    bool receive = true;
    bool send = true;
    QStringList classes { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1.0"),
        QStringLiteral("2.0"), QStringLiteral("2.1") };
};

/// The virtual modems and the line's settings of a world root.
struct ModemsConfig {
    std::vector<VirtualModem> modems;
    LineFaults faults;
    double pace = 0; ///< audio seconds per wall-clock second; 0 as fast as possible
    bool ecm = true;
    /// How long device detection lasts, and whether its end is announced (a test's silent
    /// engine); "detection" {"ms", "endEvent"} in the file, written only when not the default.
    int detectionMs = 0;
    bool detectionEndEvent = true;
};

/// The longest detection a root can ask for; longer values are cut to it.
inline constexpr int kMaxDetectionMs = 10 * 60 * 1000;

/// Reads modems.json; no file gives no modems. An error text for a file that is not ours.
std::expected<ModemsConfig, QString> ReadModemsConfig();
/// Writes modems.json atomically; false and *error on failure.
bool WriteModemsConfig(const ModemsConfig& config, QString* error);
/// The set-up's two modems, "5550101" on port 1 and "5550102" on port 2, unless the root has
/// modems already. False and *error when the file cannot be written.
bool EnsureDefaultModems(QString* error);

/// True when a dial string reaches the modem's number: the dial string's digits (blanks,
/// dashes, pauses and prefixes' separators dropped) equal the number's digits or end with them.
bool DialStringReaches(const QString& dialString, const QString& number);

/// A fax's "Log": the list it is in.
enum FaxLog : int {
    kLogSending = 1,
    kLogSent = 2,
    kLogFailed = 3, ///< the sends failed; the fax can be restarted
    kLogReceived = 4,
    kLogPending = 8,
};

/// A fax's "Queue": the flag that a "LOG=n" term of a list query matches.
enum QueueFlag : int {
    kQueueSending = 1,
    kQueueFailed = 2,
    kQueueSent = 4,
    kQueuePending = 8,
    kQueueReceived = 16,
};

/// The log index of the log-added event.
enum LogAddIndex : int {
    kAddPending = 0,
    kAddSending = 1,
    kAddSent = 2,
    kAddSendFailed = 3,
    kAddReceived = 4,
};

/// The faxes a control's Log selects: 2 the sent faxes, 4 the received ones, 1, 3 and 8 the
/// faxes being sent, failed and pending (each by their "Log"), 5 every fax whose "Queue" is one
/// of the query's numbers. A query is terms "LOG=n" joined by
/// "or" (any case, any blanks); terms that do not read so are passed over, and an empty or
/// unreadable query selects nothing, as does any other Log.
struct ListSelection {
    enum class Field { Log, Queue };
    Field field = Field::Log;
    QList<int> values; ///< empty: nothing is selected
};
ListSelection SelectionOfList(int log, const QString& query);

/// The fax record's fields, named as the fax object's properties, with their dispatch ids.
struct FaxField {
    int dispId;
    const char* name;
    bool numeric;
};
const std::vector<FaxField>& FaxFields();

} // namespace telvox
