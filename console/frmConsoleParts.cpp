/*
 * Gives the console's code its common tools: settings kept in one section, marks that let an
 * interrupted delete be finished later, the building of list rows, and reads from the fax sources'
 * objects. A list fill begins with StartFill, which gathers the columns and texts once; NewRow
 * then makes each row and the setters place cells by column key. Delete marks are ordinary
 * settings in that same section, told apart by their name's prefix. The object reads turn a
 * failure into an empty result, so that calls can be chained.
 */
#include "console/frmConsoleParts.h"

#include "console/ConsoleColumns.h"
#include "console/ConsoleTexts.h"
#include "console/frmConsole.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"

#include <QLabel>

using platform::com::DispatchPtr;
using platform::com::Variant;

namespace consoleparts {

namespace {

const QString kApp = QStringLiteral("QvilOffice");
const QString kSection = QStringLiteral("Watchpost");
// Used to write, find and clear the marks; with another prefix, marks already stored would no
// longer be found.
const QString kDeleteMarkPrefix = QStringLiteral("Deleting.");

// The object must not be null: unlike Member, this does not test it. The error of a failed read is
// dropped.
std::optional<Variant> Read(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = object->Get(id);
    if (!value)
        return std::nullopt;
    return *value;
}

} // namespace

QString Setting(const QString& key, const QString& fallback)
{
    return mAppSettings::GetSetting(kApp, kSection, key, fallback);
}

void SaveSetting(const QString& key, const QString& value)
{
    mAppSettings::SaveSetting(kApp, kSection, key, value);
}

// For key TV15 in INBOX with its files to go too, this gives the name "Deleting.TV15" and the
// value "INBOX,1".
std::pair<QString, QString> DeleteMarkSetting(
    const QString& folder, const QString& key, bool fromDisk)
{
    return { kDeleteMarkPrefix + key, folder + (fromDisk ? u",1"_qs : u",0"_qs) };
}

// Walks the section's values by index until an empty name ends them. The list is complete before
// it is returned, so a caller may clear marks while going through it.
QList<DeleteMark> DeleteMarks()
{
    QList<DeleteMark> marks;
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, mAppSettings::SectionKey(kApp, kSection)))
        return marks;
    for (int i = 0;; ++i) {
        const QString name = reg.Values(i);
        if (name.isEmpty())
            break;
        // The section holds other settings too. Case is ignored because registry value names do
        // not differ by case.
        if (!name.startsWith(kDeleteMarkPrefix, Qt::CaseInsensitive))
            continue;
        const QStringList value = reg.GetString(name, QString()).split(u',');
        DeleteMark mark;
        mark.key = name.mid(kDeleteMarkPrefix.size());
        // A missing part reads as an empty string, so a value without a comma counts as not from
        // disk.
        mark.folder = value.value(0);
        mark.fromDisk = value.value(1) == u"1";
        if (!mark.key.isEmpty() && kFolders.contains(mark.folder))
            marks.append(mark);
    }
    return marks;
}

void ClearDeleteMark(const QString& key)
{
    CWinReg reg;
    if (reg.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, mAppSettings::SectionKey(kApp, kSection), false))
        reg.DeleteValue(kDeleteMarkPrefix + key);
}

// TV15 in INBOX is looked up as id "15" of kind 2 and removed only if its record says folder 1.
// Keys with other prefixes, and OUTBOX, return before the base is opened.
void ForgetFaxRecord(const QString& folder, const QString& key)
{
    // The record base's kinds of the two sources whose deletes are marked.
    constexpr std::int32_t kKindTelvox = 2;
    constexpr std::int32_t kKindManual = 4;
    const std::int32_t kind = key.startsWith(u"TV") ? kKindTelvox
        : key.startsWith(u"TJ")                     ? kKindManual
                                                    : -1;
    const std::int32_t recordFolder = folder == u"INBOX" ? 1 : folder == u"SENTITEMS" ? 2 : 0;
    if (kind < 0 || recordFolder == 0)
        return;
    CBase base;
    if (!base.Init())
        return;
    // Only the item of the fax the list showed: an item of another folder is another fax's.
    const auto found = base.Find(key.mid(2), kind);
    // Tests in turn that the lookup worked, that it found an item, and that the item belongs to
    // this folder.
    if (found && found->has_value() && (*found)->nFolder == recordFolder)
        base.RemoveItem(key.mid(2), kind);
}

// Grows the list only as far as needed: putting column 4 into a list of two makes it five long,
// with invalid values at 2 and 3. The column must not be negative.
void PutAt(QList<QVariant>& values, int column, const QVariant& value)
{
    if (values.size() <= column)
        values.resize(column + 1);
    values[column] = value;
}

// Every column gets a cell here, which is why the setters can index without a range check as long
// as the map and the count come from the same list.
ListFill::RowData ListFill::NewRow(const QString& key) const
{
    RowData row;
    row.key = key;
    row.cells = QStringList(columnCount, QString());
    Set(row, "Provider", provider);
    return row;
}

void ListFill::Set(RowData& row, const char* column, const QString& text) const
{
    if (const auto c = columns.constFind(QLatin1StringView(column)); c != columns.constEnd())
        row.cells[*c] = text;
}

void ListFill::SetDate(
    RowData& row, const char* column, const QDateTime& when, const QString& text) const
{
    if (const auto c = columns.constFind(QLatin1StringView(column)); c != columns.constEnd()) {
        row.cells[*c] = text;
        // An invalid date still stores its empty sort value, while the cell shows the text it was
        // given.
        PutAt(row.sortValues, *c, DateSortValue(when, row.key));
    }
}

QString DateSortValue(const QDateTime& when, const QString& rowKey)
{
    if (!when.isValid())
        return {};
    // The engine keeps whole seconds (records it kept before, whole minutes): faxes of one
    // moment keep the order they came in, which their ids count, whatever order a source lists
    // them in.
    const QString id = rowKey.mid(2);
    bool whole = false;
    const qulonglong number = id.toULongLong(&whole);
    // Padding makes text order equal number order: 9 sorts before 15, though "9" alone would come
    // after "15". Twenty digits hold the largest 64-bit number. An id that is not a number is used
    // as it is.
    return ConsoleTexts::SortableDate(when) + u' '
        + (whole ? QStringLiteral("%1").arg(number, 20, 10, QLatin1Char('0')) : id);
}

void ListFill::SetSize(RowData& row, std::int64_t bytes) const
{
    if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
        row.cells[*c] = ConsoleTexts::FormatSizeKB(bytes, sizePattern);
        // The number is kept beside the text because as text "10 KB" would sort before "9 KB".
        PutAt(row.cellTags, *c, qint64(bytes));
    }
}

std::optional<ListFill> StartFill(frmConsole& console, const QString& folder,
    const QString& providerKey, const QString& source, std::int32_t errorNumber)
{
    ListFill fill;
    fill.list = console.GetListView(folder);
    if (!fill.list || !kFolders.contains(folder)) {
        mLogger::LogError(errorNumber, u"Invalid key("_qs + folder + u')', source);
        return std::nullopt;
    }
    // The map and the count describe the list at this moment; after its columns change, a new fill
    // must be started or cells land in the wrong places.
    fill.columns = ConsoleColumns::ColumnsByKey(*fill.list);
    fill.columnCount = fill.list->ColumnCount();
    fill.sizePattern = console.Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    fill.provider = Lang().Item(providerKey);
    return fill;
}

std::optional<QString> ReadText(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = Read(object, id);
    if (!value)
        return std::nullopt;
    auto text = value->ToText();
    return text ? std::optional<QString>(*text) : std::nullopt;
}

// Empty both when the read and when the conversion fails, so a real 0 can be told from a failure.
std::optional<std::int32_t> ReadNumber(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = Read(object, id);
    if (!value)
        return std::nullopt;
    auto n = value->ToInt32();
    return n ? std::optional<std::int32_t>(*n) : std::nullopt;
}

std::optional<Variant> Member(const DispatchPtr& object, const QString& name,
    std::vector<Variant> args, platform::com::InvokeKind kind)
{
    // Lets a caller pass on the object of an earlier result without testing it first.
    if (!object)
        return std::nullopt;
    auto value = object->InvokeByName(name, kind, args);
    if (!value)
        return std::nullopt;
    return *value;
}

// The id comes without the row key's two-letter prefix. Any folder other than OUTBOX and INBOX is
// looked up in the outgoing archive, so the caller must pass a valid one.
DispatchPtr MsfaxXpItem(const DispatchPtr& folders, const QString& folder, const QString& id)
{
    std::optional<Variant> item;
    if (folder == u"OUTBOX") {
        const auto queue = Member(folders, QStringLiteral("OutgoingQueue"));
        item = queue ? Member(queue->ToObject(), QStringLiteral("GetJob"), { Variant(id) },
                   platform::com::InvokeKind::Method)
                     : std::nullopt;
    } else {
        const auto archive = Member(folders,
            folder == u"INBOX" ? QStringLiteral("IncomingArchive")
                               : QStringLiteral("OutgoingArchive"));
        item = archive ? Member(archive->ToObject(), QStringLiteral("GetMessage"), { Variant(id) },
                   platform::com::InvokeKind::Method)
                       : std::nullopt;
    }
    return item ? item->ToObject() : nullptr;
}

} // namespace consoleparts
