#include "console/ConsoleColumns.h"

#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "platform/forms/ReportListView.h"

#include <algorithm>

namespace ConsoleColumns {

namespace {

struct ColumnDefault {
    const char* key;
    const char* caption;
    float width;
    const char* hiddenIn; // folder keys joined by ","
};

const ColumnDefault kColumnDefaults[] = {
    { "Icon", "LID_COL_ICON", 0, "" },
    { "ReceiveTime", "LID_COL_RECEIVE", 2025, "" },
    { "CompletionTime", "LID_COL_COMPLETION", 2025, "" },
    { "SubmissionTime", "LID_COL_SUBMISSION", 2025, "SENTITEMS" },
    { "OriginalScheduledTime", "LID_COL_SCHEDULE_ORIGINAL", 2025, "OUTBOX,SENTITEMS" },
    { "Duration", "LID_COL_DURATION", -1, "INBOX,SENTITEMS" },
    { "TSID", "LID_COL_TSID", -1, "OUTBOX,SENTITEMS" },
    { "CSID", "LID_COL_CSID", -1, "OUTBOX,SENTITEMS" },
    { "CallerId", "LID_COL_CALLERID", -1, "" },
    { "Pages", "LID_COL_PAGES", -1, "OUTBOX" },
    { "CurrentPage", "LID_COL_CUR_PAGE", -1, "" },
    { "Status", "LID_COL_STATUS", -1, "" },
    { "ExtendedStatus", "LID_COL_STATUS_EX", -1, "INBOX" },
    { "Size", "LID_COL_SIZE", -1, "OUTBOX" },
    { "RecipientName", "LID_COL_RECIPIENT_NAME", -1, "" },
    { "RecipientNumber", "LID_COL_RECIPIENT_FAX", -1, "" },
    { "Subject", "LID_COL_SUBJECT", -1, "" },
    { "SenderName", "LID_COL_SENDER_NAME", -1, "SENTITEMS" },
    { "SenderNumber", "LID_COL_SENDER_FAX", -1, "SENTITEMS" },
    { "Retries", "LID_COL_RETRIES", -1, "OUTBOX,SENTITEMS" },
    { "Cost", "LID_COL_COST", -1, "OUTBOX,SENTITEMS" },
    { "Provider", "LID_COL_PROVIDER", -1, "INBOX,OUTBOX,SENTITEMS" },
};

// The widest width a stored value may hold: beyond it the value is taken as damaged.
constexpr float kMaxStoredWidthTwips = 1440.0f * 100;

const ColumnDefault* Default(const QString& key)
{
    for (const ColumnDefault& d : kColumnDefaults) {
        if (key == QLatin1StringView(d.key))
            return &d;
    }
    return nullptr;
}

// The default position: the key's place in the folder, with the shifts that make the
// defaults' equal positions.
int DefaultPosition(const QString& folder, const QString& key, int index)
{
    if (key == u"Pages" && folder == u"SENTITEMS")
        return index - 1;
    if (key == u"Status" && folder == u"INBOX")
        return index - 1;
    if (key == u"Size" && (folder == u"INBOX" || folder == u"SENTITEMS"))
        return index + 1;
    return index;
}

QString Setting(const QString& name, const QString& fallback)
{
    return mAppSettings::GetSetting(
        QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"), name, fallback);
}

} // namespace

QStringList FolderKeys(const QString& folder)
{
    if (folder == u"INBOX")
        return { u"Icon"_qs, u"ReceiveTime"_qs, u"Duration"_qs, u"TSID"_qs, u"CallerId"_qs,
            u"Pages"_qs, u"Status"_qs, u"ExtendedStatus"_qs, u"Size"_qs, u"CSID"_qs,
            u"Provider"_qs };
    if (folder == u"OUTBOX")
        return { u"Icon"_qs, u"SubmissionTime"_qs, u"RecipientName"_qs, u"RecipientNumber"_qs,
            u"Subject"_qs, u"Status"_qs, u"ExtendedStatus"_qs, u"CurrentPage"_qs, u"Pages"_qs,
            u"CSID"_qs, u"TSID"_qs, u"OriginalScheduledTime"_qs, u"Size"_qs, u"Retries"_qs,
            u"Cost"_qs, u"Provider"_qs };
    if (folder == u"SENTITEMS")
        return { u"Icon"_qs, u"CompletionTime"_qs, u"Duration"_qs, u"RecipientName"_qs,
            u"RecipientNumber"_qs, u"Subject"_qs, u"Pages"_qs, u"Size"_qs, u"CSID"_qs, u"TSID"_qs,
            u"OriginalScheduledTime"_qs, u"Retries"_qs, u"SubmissionTime"_qs, u"SenderName"_qs,
            u"SenderNumber"_qs, u"Cost"_qs, u"Provider"_qs };
    return {};
}

std::optional<ConsoleColumnSet> LoadColumns(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.LoadColumns");
    const QStringList keys = FolderKeys(folder);
    if (keys.isEmpty()) {
        mLogger::LogError(13, u"Uknown folder key - "_qs + folder, source);
        return std::nullopt;
    }
    ConsoleColumnSet set;
    // The stored values that are damaged, each replaced by the value in effect for it.
    QList<mAppSettings::Setting> repaired;
    QStringList damaged;
    for (int i = 0; i < keys.size(); ++i) {
        const ColumnDefault* d = Default(keys[i]);
        CConsoleColumn column;
        column.sKey = keys[i];
        column.sCaption = Lang().Item(QLatin1StringView(d->caption));
        column.nWidth = d->width;
        column.nPosition = DefaultPosition(folder, keys[i], i + 1);
        column.bVisible = !QString::fromLatin1(d->hiddenIn).split(u',').contains(folder);
        // Each stored value over its default; an empty one is none stored. A damaged value is
        // passed over alone: the user's other values stay.
        const QString prefix = folder + u'.' + keys[i];
        const auto stored = [&](const char* suffix, auto valid, auto apply, auto current) {
            const QString name = prefix + QLatin1StringView(suffix);
            const QString text = Setting(name, {});
            if (text.isEmpty())
                return;
            if (valid(text)) {
                apply(text);
                return;
            }
            damaged << name + u'=' + text;
            repaired.append({ name, current() });
        };
        stored(
            ".Width",
            [](const QString& text) {
                bool ok = false;
                const float width = text.toFloat(&ok);
                return ok && width >= -1 && width <= kMaxStoredWidthTwips;
            },
            [&](const QString& text) { column.nWidth = text.toFloat(); },
            [&] { return QString::number(column.nWidth); });
        stored(
            ".Position",
            [](const QString& text) {
                bool ok = false;
                const int position = text.toInt(&ok);
                return ok && position >= 1 && position <= 1000;
            },
            [&](const QString& text) { column.nPosition = text.toInt(); },
            [&] { return QString::number(column.nPosition); });
        stored(
            ".Visible",
            [](const QString& text) {
                bool ok = false;
                return text.toInt(&ok) >= 0 && ok;
            },
            [&](const QString& text) { column.bVisible = text.toInt() != 0; },
            [&] { return column.bVisible ? u"1"_qs : u"0"_qs; });
        set.append(column);
    }
    if (damaged.isEmpty())
        return set;
    // The values in effect take the damaged ones' places, so the next load finds a sound
    // layout and says nothing.
    mLogger::LogError(13,
        u"damaged stored columns of "_qs + folder + u", their defaults are used: "_qs
            + damaged.join(u", "_qs),
        source);
    if (!mAppSettings::SaveSettings(
            QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"), repaired))
        mLogger::LogError(5, u"the columns of "_qs + folder + u" cannot be stored"_qs, source);
    return set;
}

QList<mAppSettings::Setting> ColumnSettings(const QString& folder, const ConsoleColumnSet& columns)
{
    QList<mAppSettings::Setting> settings;
    settings.reserve(columns.size() * 3);
    for (const CConsoleColumn& column : columns) {
        const QString prefix = folder + u'.' + column.sKey;
        settings.append({ prefix + u".Width", QString::number(column.nWidth) });
        settings.append({ prefix + u".Position", QString::number(column.nPosition) });
        settings.append({ prefix + u".Visible", column.bVisible ? u"1"_qs : u"0"_qs });
    }
    return settings;
}

void SaveColumns(const QString& folder, const ConsoleColumnSet& columns)
{
    if (!mAppSettings::SaveSettings(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
            ColumnSettings(folder, columns)))
        mLogger::LogError(5, u"the columns of "_qs + folder + u" cannot be stored"_qs,
            QStringLiteral("frmConsole.SaveColumns"));
}

void GetControlColumns(const platform::forms::ReportListView& list, ConsoleColumnSet& columns)
{
    // Shown columns take their display order first; hidden ones keep their place after them.
    QList<std::pair<int, int>> shown; // display position, set index
    for (int i = 0; i < columns.size(); ++i) {
        const int index = list.ColumnIndex(columns[i].sKey);
        columns[i].bVisible = index >= 0;
        if (index >= 0) {
            // A column the user never sized keeps the list's default, which follows its cells.
            columns[i].nWidth = list.HasDefaultWidth(index)
                ? -1
                : float(std::round(list.ColumnWidthTwips(index)));
            shown.append({ list.ColumnPosition(index), i });
        }
    }
    std::sort(shown.begin(), shown.end());
    for (int n = 0; n < shown.size(); ++n)
        columns[shown[n].second].nPosition = n + 1;
}

void SetControlColumns(platform::forms::ReportListView& list, const ConsoleColumnSet& columns)
{
    QList<platform::forms::ReportListView::Column> headers;
    QList<std::pair<int, int>> order; // position, header index
    for (const CConsoleColumn& column : columns) {
        if (!column.bVisible)
            continue;
        order.append({ column.nPosition, int(headers.size()) });
        headers.append({ column.sKey, column.sCaption, column.nWidth });
    }
    list.SetColumns(headers);
    // Ascending positions, each header moved to its place; the defaults' equal or missing
    // positions (hidden columns counted) keep the set's order.
    std::stable_sort(
        order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int n = 0; n < order.size(); ++n)
        list.SetColumnPosition(order[n].second, n);
}

QHash<QString, int> ColumnsByKey(const platform::forms::ReportListView& list)
{
    QHash<QString, int> columns;
    for (int c = 1; c < list.ColumnCount(); ++c)
        columns.insert(list.ColumnKey(c), c);
    return columns;
}

} // namespace ConsoleColumns
