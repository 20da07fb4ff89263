/*
 * Places the engine's files under the world root, turns modems.json into a ModemsConfig and back,
 * and holds the matching rules and field table the server works with. The configuration is not
 * cached here: each read parses the file afresh, and each write rebuilds the whole document from
 * the struct. The server reads it again before a call, so an edited file takes effect without a
 * restart. Dial strings and list queries are reduced to plain values here, which the server then
 * uses to pick a modem or to fill the SQL of its store.
 */
#include "outside/telvox/EngineProtocol.h"

#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace telvox {

// Makes the folder on each call, so callers can append a file name without creating it first.
QString EngineFolder()
{
    const QString folder
        = platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/telvox");
    QDir().mkpath(folder);
    return folder;
}

std::expected<QString, QString> ServerSocketPath()
{
    const auto folder = platform::SocketFolder();
    if (!folder)
        return std::unexpected(folder.error());
    return *folder + u'/' + QLatin1StringView(kServerSocketName);
}

QString ModemsFile()
{
    return EngineFolder() + QStringLiteral("/modems.json");
}

// Only names the folder; the server creates it when it resolves its receive path.
QString DefaultReceivePath()
{
    return EngineFolder() + QStringLiteral("/Received");
}

std::expected<ModemsConfig, QString> ReadModemsConfig()
{
    ModemsConfig config;
    QFile file(ModemsFile());
    // A missing file is a success with the struct's defaults, which lets EnsureDefaultModems fill
    // a new root.
    if (!file.exists())
        return config;
    // Exactly 1,048,576 bytes still passes; one byte more is refused before anything is read into
    // memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::unexpected(QStringLiteral("cannot read %1").arg(file.fileName()));
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::unexpected(QStringLiteral("%1 is not a modem list").arg(file.fileName()));
    const QJsonObject root = doc.object();
    // A missing "modems" key gives an empty array and so no modems. An entry that is no object
    // still becomes a modem, with port 1 and an empty number that DialStringReaches never matches.
    for (const QJsonValue& v : root.value(QStringLiteral("modems")).toArray()) {
        const QJsonObject m = v.toObject();
        VirtualModem modem;
        modem.port = m.value(QStringLiteral("port")).toInt(1);
        modem.number = m.value(QStringLiteral("number")).toString();
        modem.receive = m.value(QStringLiteral("receive")).toBool(true);
        modem.send = m.value(QStringLiteral("send")).toBool(true);
        // Without the key the modem keeps the struct's five classes; a present but empty array
        // leaves it with none.
        if (m.contains(QStringLiteral("classes")))
            modem.classes = m.value(QStringLiteral("classes")).toVariant().toStringList();
        config.modems.push_back(modem);
    }
    const QJsonObject line = root.value(QStringLiteral("line")).toObject();
    config.faults.noise = line.value(QStringLiteral("noise")).toBool(false);
    config.faults.noiseLevelDbm0
        = static_cast<float>(line.value(QStringLiteral("noiseLevelDbm0")).toDouble(-40));
    config.faults.cutAfterMs = line.value(QStringLiteral("cutAfterMs")).toInt(-1);
    config.pace = line.value(QStringLiteral("pace")).toDouble(0);
    config.ecm = line.value(QStringLiteral("ecm")).toBool(true);
    // With the limit of 600,000 ms, a stored 700,000 is read as 600,000 and -5 as 0.
    const QJsonObject detection = root.value(QStringLiteral("detection")).toObject();
    // A negative or absurd duration must not make detection end at once or never.
    config.detectionMs = int(
        std::clamp<qint64>(detection.value(QStringLiteral("ms")).toInteger(0), 0, kMaxDetectionMs));
    config.detectionEndEvent = detection.value(QStringLiteral("endEvent")).toBool(true);
    return config;
}

// error must point to a string; it is set only on failure.
bool WriteModemsConfig(const ModemsConfig& config, QString* error)
{
    QJsonArray modems;
    for (const VirtualModem& m : config.modems) {
        // These keys must match the ones ReadModemsConfig looks up. Since the file is rebuilt from
        // the struct, a key the reader does not know is lost at the next write, such as when a
        // client switches a device.
        modems.append(QJsonObject { { QStringLiteral("port"), m.port },
            { QStringLiteral("number"), m.number }, { QStringLiteral("receive"), m.receive },
            { QStringLiteral("send"), m.send },
            { QStringLiteral("classes"), QJsonArray::fromStringList(m.classes) } });
    }
    // pace and ecm are stored under "line" although they are members of ModemsConfig itself, not
    // of its faults.
    const QJsonObject line { { QStringLiteral("noise"), config.faults.noise },
        { QStringLiteral("noiseLevelDbm0"), config.faults.noiseLevelDbm0 },
        { QStringLiteral("cutAfterMs"), config.faults.cutAfterMs },
        { QStringLiteral("pace"), config.pace }, { QStringLiteral("ecm"), config.ecm } };
    QJsonObject top { { QStringLiteral("modems"), modems }, { QStringLiteral("line"), line } };
    // Written only when set, so the files of roots that never asked for it stay as they were.
    if (config.detectionMs != 0 || !config.detectionEndEvent) {
        top[QStringLiteral("detection")]
            = QJsonObject { { QStringLiteral("ms"), config.detectionMs },
                  { QStringLiteral("endEvent"), config.detectionEndEvent } };
    }
    if (auto written = platform::WriteWholeFile(ModemsFile(), QJsonDocument(top).toJson());
        !written) {
        *error = written.error();
        return false;
    }
    return true;
}

bool EnsureDefaultModems(QString* error)
{
    auto config = ReadModemsConfig();
    // Stopping here keeps a file that could not be read or parsed from being overwritten with the
    // defaults.
    if (!config) {
        *error = config.error();
        return false;
    }
    if (!config->modems.empty())
        return true;
    VirtualModem a;
    a.port = 1;
    a.number = QStringLiteral("5550101");
    VirtualModem b;
    b.port = 2;
    b.number = QStringLiteral("5550102");
    // Only the modem list is replaced, so line and detection settings already in the file survive
    // the write.
    config->modems = { a, b };
    return WriteModemsConfig(*config, error);
}

bool DialStringReaches(const QString& dialString, const QString& number)
{
    QString dialed;
    for (QChar c : dialString)
        if (c.isDigit())
            dialed += c;
    QString own;
    for (QChar c : number)
        if (c.isDigit())
            own += c;
    // "9,555-0101" becomes "95550101" and reaches "5550101" by its ending. Numbers of one or two
    // digits must match exactly, or "12" would catch any longer number ending so. The empty check
    // matters when neither text has a digit, as two empty strings are equal.
    return !own.isEmpty() && (dialed == own || (own.size() >= 3 && dialed.endsWith(own)));
}

ListSelection SelectionOfList(int log, const QString& query)
{
    ListSelection selection;
    // 1, 3 and 8 are a fax's own Log values: setting a fax's Log lists the faxes that hold it.
    if (log == kLogSent || log == kLogReceived || log == kLogSending || log == kLogFailed
        || log == kLogPending) {
        // The field stays at its default, Log, so the store compares these values with its log
        // column.
        selection.values = { log };
        return selection;
    }
    if (log != 5)
        return selection;
    static const QRegularExpression kTerm(
        QStringLiteral("^\\s*LOG\\s*=\\s*(\\d+)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kOr(
        QStringLiteral("\\s+or\\s+"), QRegularExpression::CaseInsensitiveOption);
    selection.field = ListSelection::Field::Queue;
    // "LOG=1 or log = 16" gives 1 and 16, the sending and received flags. The store compares each
    // number for equality, not as a bit mask, so "LOG=3" does not stand for 1 and 2 together.
    for (const QString& term : query.split(kOr)) {
        const auto match = kTerm.match(term);
        if (match.hasMatch())
            selection.values << match.captured(1).toInt();
    }
    return selection;
}

// The table is built at the first call and lives until the program ends, so callers may keep the
// reference. The names double as keys of the JSON fax record, so renaming one here alone would
// break the lookup.
const std::vector<FaxField>& FaxFields()
{
    static const std::vector<FaxField> kFields = {
        { 2, "Comments", false },
        { 3, "Company", false },
        { 4, "CoverPage", false },
        { 5, "Date", false },
        { 6, "Duration", false },
        { 7, "Files", false },
        { 8, "From", false },
        { 9, "HangupCode", false },
        { 10, "ID", true },
        { 11, "Number", false },
        { 12, "Pages", true },
        { 13, "PagesSent", true },
        { 14, "Port", true },
        { 15, "RemoteID", false },
        { 16, "RetryCount", true },
        { 17, "SentDate", false },
        { 18, "SentTime", false },
        { 19, "Status", false },
        { 20, "Subject", false },
        { 21, "Time", false },
        { 22, "ToCompany", false },
        { 23, "ToName", false },
        { 24, "UserData", false },
        { 25, "Speed", true },
        { 26, "StatusIDX", true },
        { 27, "Log", true },
        { 28, "Priority", true },
        { 29, "Queue", true },
        { 30, "Resolution", true },
        // The next try of a fax waiting to be retried: "mm-dd-yyyy" and "hh:mm", else empty.
        { 31, "RetryDate", false },
        { 32, "RetryTime", false },
    };
    return kFields;
}

} // namespace telvox
