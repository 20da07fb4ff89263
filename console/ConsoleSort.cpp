#include "console/ConsoleSort.h"

#include "console/ConsoleColumns.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "platform/forms/ReportListView.h"

#include <QLocale>

namespace ConsoleSort {

namespace {

QString DefaultSortColumn(const QString& folder)
{
    if (folder == u"INBOX")
        return QStringLiteral("ReceiveTime");
    if (folder == u"OUTBOX")
        return QStringLiteral("SubmissionTime");
    if (folder == u"SENTITEMS")
        return QStringLiteral("CompletionTime");
    return {};
}

QString Nine(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 9, 10, QLatin1Char('0'));
}

} // namespace

std::optional<ColumnClass> ClassOf(const QString& key)
{
    static const QHash<QString, ColumnClass> kClasses = {
        { u"Icon"_qs, ColumnClass::None },
        { u"CallerId"_qs, ColumnClass::Text },
        { u"CSID"_qs, ColumnClass::Text },
        { u"ExtendedStatus"_qs, ColumnClass::Text },
        { u"RecipientName"_qs, ColumnClass::Text },
        { u"RecipientNumber"_qs, ColumnClass::Text },
        { u"SenderName"_qs, ColumnClass::Text },
        { u"SenderNumber"_qs, ColumnClass::Text },
        { u"Status"_qs, ColumnClass::Text },
        { u"Subject"_qs, ColumnClass::Text },
        { u"TSID"_qs, ColumnClass::Text },
        { u"Provider"_qs, ColumnClass::Text },
        { u"CompletionTime"_qs, ColumnClass::Date },
        { u"OriginalScheduledTime"_qs, ColumnClass::Date },
        { u"ReceiveTime"_qs, ColumnClass::Date },
        { u"SubmissionTime"_qs, ColumnClass::Date },
        { u"Duration"_qs, ColumnClass::Duration },
        { u"CurrentPage"_qs, ColumnClass::Count },
        { u"Pages"_qs, ColumnClass::Count },
        { u"Retries"_qs, ColumnClass::Count },
        { u"Size"_qs, ColumnClass::Size },
        { u"Cost"_qs, ColumnClass::Money },
    };
    const auto found = kClasses.constFind(key);
    if (found == kClasses.constEnd())
        return std::nullopt;
    return *found;
}

QString SortText(ColumnClass kind, const QString& shown, const QString& sizeTag)
{
    if (shown.isEmpty())
        return shown;
    bool ok = false;
    switch (kind) {
    case ColumnClass::None:
    case ColumnClass::Text:
        return shown;
    case ColumnClass::Date:
        return shown;
    case ColumnClass::Duration: {
        std::int64_t total = 0;
        for (const QString& part : shown.trimmed().split(u':'))
            total = total * 60 + part.trimmed().toLongLong();
        return Nine(total);
    }
    case ColumnClass::Count: {
        const std::int64_t n = shown.trimmed().toLongLong(&ok);
        return ok ? Nine(n) : shown;
    }
    case ColumnClass::Size: {
        const std::int64_t n = sizeTag.toLongLong(&ok);
        return ok ? Nine(n) : shown;
    }
    case ColumnClass::Money: {
        const double amount = QLocale().toDouble(shown.trimmed(), &ok);
        const double value = ok ? amount : shown.trimmed().toDouble(&ok);
        return ok ? QStringLiteral("%1").arg(value, 14, 'f', 4, QLatin1Char('0')) : shown;
    }
    }
    return shown;
}

void SortListView(platform::forms::ReportListView& list, const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.SortListView");
    const QString app = QStringLiteral("QvilOffice");
    const QString section = QStringLiteral("Watchpost");
    QString column = mAppSettings::GetSetting(app, section, folder + u".SortBy");
    const QString orderText = mAppSettings::GetSetting(app, section, folder + u".SortOrder");
    bool ok = false;
    int order = orderText.isEmpty() ? -1 : orderText.toInt(&ok);
    // A stored sort that is no column of the folder or no order is damaged: the folder's default
    // sort takes its place (and is stored by the sort below), told once.
    const QStringList keys = ConsoleColumns::FolderKeys(folder);
    const bool badColumn = !keys.isEmpty() && !column.isEmpty() && !keys.contains(column);
    const bool badOrder = !orderText.isEmpty() && (!ok || (order != 0 && order != 1));
    if (badColumn || badOrder) {
        mLogger::LogError(13,
            u"damaged stored sort of "_qs + folder + u", the default sort is used: "_qs
                + (badColumn ? u".SortBy="_qs + column : u".SortOrder="_qs + orderText),
            source);
        column.clear();
    }
    if (column.isEmpty() || (order != 0 && order != 1)) {
        column = DefaultSortColumn(folder);
        order = 1;
        if (column.isEmpty()) {
            mLogger::LogError(0, QStringLiteral("Assert failed: 336"), source);
            return;
        }
    }
    SortListView_(list, folder, column, order);
}

void SortListView_(platform::forms::ReportListView& list, const QString& folder,
    const QString& columnKey, int order)
{
    const QString source = QStringLiteral("frmConsole.SortListView_");
    const int index = list.ColumnIndex(columnKey);
    if (order == -1)
        order = index >= 0 && list.SortedColumn() == index
            ? (list.SortedOrder() == Qt::AscendingOrder ? 1 : 0)
            : 0;
    // Column and order together: a kill leaves the old sort or the new one.
    mAppSettings::SaveSettings(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
        { { folder + u".SortBy", columnKey }, { folder + u".SortOrder", QString::number(order) } });
    const auto kind = ClassOf(columnKey);
    if (!kind) {
        mLogger::LogError(0, u"Assert failed: unknown column key - "_qs + columnKey, source);
        return;
    }
    if (*kind == ColumnClass::None)
        return;
    if (index < 0) {
        mLogger::LogError(5, QStringLiteral("Invalid procedure call or argument"), source,
            u"ColumnKey="_qs + columnKey);
        return;
    }
    // Date cells got their value from the fill, which knew the date; the others are read
    // from what the cell shows (and the size from the cell's byte count).
    if (*kind != ColumnClass::Date) {
        for (int row = 0; row < list.RowCount(); ++row)
            list.SetCellSortValue(row, index,
                SortText(*kind, list.Cell(row, index), list.CellTag(row, index).toString()));
    }
    list.SortByColumn(index, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

} // namespace ConsoleSort
