// The console's column sets and sorting, on report lists of this process.
#include "console/ConsoleColumns.h"
#include "console/ConsoleSort.h"
#include "console/ConsoleTexts.h"
#include "console/EngineDates.h"
#include "console/frmConsoleParts.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/ReportListView.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace {

using platform::forms::ReportListView;
using ConsoleListsTest = qvil::test::WorldRootTest;

// The values go under the same application and section names that Stored reads. A failed save ends
// only this helper, because ASSERT_TRUE returns from the function it stands in: the test is marked
// failed but runs on.
void Store(const QString& key, const QString& value)
{
    ASSERT_TRUE(mAppSettings::SaveSetting(u"QvilOffice"_qs, u"Watchpost"_qs, key, value));
}

QString Stored(const QString& key)
{
    return mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, key);
}

// The shown headers, left to right: key and width in twips (rounded).
QStringList ShownHeaders(const ReportListView& list)
{
    // The list is sized first because columns come in index order while their places may be in any
    // order; each key is written straight to its place. The positions must therefore be a
    // permutation of 0 to the count less one.
    QStringList shown(list.ColumnCount());
    for (int i = 0; i < list.ColumnCount(); ++i)
        shown[list.ColumnPosition(i)] = list.ColumnKey(i);
    return shown;
}

TEST_F(ConsoleListsTest, ColumnDefaultsShowTheFoldersColumnsInSetOrder)
{
    struct Row {
        const char* folder;
        QStringList shown;
    };
    // The whole list is compared, so a column that is hidden by default must be missing here:
    // Duration belongs to the INBOX set but is not among its shown keys.
    const Row rows[] = {
        { "INBOX",
            { u"Icon"_qs, u"ReceiveTime"_qs, u"TSID"_qs, u"CallerId"_qs, u"Pages"_qs, u"Status"_qs,
                u"Size"_qs, u"CSID"_qs } },
        { "OUTBOX",
            { u"Icon"_qs, u"SubmissionTime"_qs, u"RecipientName"_qs, u"RecipientNumber"_qs,
                u"Subject"_qs, u"Status"_qs, u"ExtendedStatus"_qs, u"CurrentPage"_qs } },
        { "SENTITEMS",
            { u"Icon"_qs, u"CompletionTime"_qs, u"RecipientName"_qs, u"RecipientNumber"_qs,
                u"Subject"_qs, u"Pages"_qs, u"Size"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        const auto set = ConsoleColumns::LoadColumns(QString::fromLatin1(row.folder));
        ASSERT_TRUE(set.has_value());
        ReportListView list;
        ConsoleColumns::SetControlColumns(list, *set);
        EXPECT_EQ(ShownHeaders(list), row.shown);
        EXPECT_EQ(list.ColumnWidthTwips(0), 0) << "the Icon column carries nothing";
        // The tolerance of 15 twips is one pixel at 96 dpi (1440 / 96), so a width rounded to
        // whole pixels still passes.
        EXPECT_NEAR(list.ColumnWidthTwips(1), 2025, 15);
    }
    EXPECT_FALSE(ConsoleColumns::LoadColumns(u"Inbox"_qs).has_value()) << "keys are exact";
}

TEST_F(ConsoleListsTest, StoredLayoutsOverrideTheDefaultsAndDamagedValuesAreIgnored)
{
    struct Row {
        const char* what;
        const char* name; // INBOX.<column>.<name>
        const char* value;
        const char* column;
        // A width of -1 stands for the default width, so it is a valid stored value and also what
        // a rejected one turns into.
        float width;
        // Positions count from 1 over the whole set, hidden columns included: TSID is the third
        // column shown by default but has position 4, since the hidden Duration holds 3.
        int position;
        bool visible;
    };
    // Each damaged row names a column whose default differs from what a lenient reading would
    // give. "1e30" is a well-formed number, so only a range check can reject it. Provider is
    // hidden by default, so taking "yes" or -1 for true would show it.
    const Row rows[] = {
        { "a stored width", "TSID.Width", "3000", "TSID", 3000, 4, true },
        { "a width of -1 keeps the default width", "TSID.Width", "-1", "TSID", -1, 4, true },
        { "a width that is no number", "TSID.Width", "wide", "TSID", -1, 4, true },
        { "an absurd width", "TSID.Width", "1e30", "TSID", -1, 4, true },
        { "a negative width", "TSID.Width", "-500", "TSID", -1, 4, true },
        { "a stored position", "CSID.Position", "2", "CSID", -1, 2, true },
        { "a negative position", "CSID.Position", "-3", "CSID", -1, 10, true },
        { "a position that is no number", "CSID.Position", "x", "CSID", -1, 10, true },
        { "shown by the user", "Duration.Visible", "1", "Duration", -1, 3, true },
        { "hidden by the user", "Pages.Visible", "0", "Pages", -1, 6, false },
        { "a visibility that is no number", "Provider.Visible", "yes", "Provider", -1, 11, false },
        { "a negative visibility", "Provider.Visible", "-1", "Provider", -1, 11, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = u"INBOX."_qs + QLatin1StringView(row.name);
        Store(name, QLatin1StringView(row.value));
        const auto set = ConsoleColumns::LoadColumns(u"INBOX"_qs);
        ASSERT_TRUE(set.has_value());
        const auto column = std::find_if(set->begin(), set->end(),
            [&](const CConsoleColumn& c) { return c.sKey == QLatin1StringView(row.column); });
        // The iterator is dereferenced below, so a missing key has to end the test here.
        ASSERT_NE(column, set->end());
        // Exact comparison of floats is sound here because 3000 and -1 both have exact float
        // values.
        EXPECT_EQ(column->nWidth, row.width);
        EXPECT_EQ(column->nPosition, row.position);
        EXPECT_EQ(column->bVisible, row.visible);
        Store(name, QString()); // the next row starts from the defaults
    }
}

// A damaged value is replaced in the settings as well as in the loaded set. That is why the log
// line comes once: the next load finds a good value and has nothing to report.
TEST_F(ConsoleListsTest, ADamagedStoredValueOrSortGivesItsDefaultAloneWithOneLogLine)
{
    const QString errors = mLogger::GetLogFolder() + u"/Errors.log";
    // The file is read anew at each call, so the count includes what was logged since the last
    // one.
    const auto lines = [&](const char* text) { return qvil::test::ReadFile(errors).count(text); };
    // Taken before anything is stored, this set is the yardstick for the repaired values and also
    // supplies the columns for the sort cases further down.
    const auto defaults = ConsoleColumns::LoadColumns(u"INBOX"_qs);
    ASSERT_TRUE(defaults.has_value());
    // The result is a copy, and the search is dereferenced without a check, so the key must be one
    // of the set's.
    const auto column = [](const ConsoleColumnSet& set, const QString& key) {
        return *std::find_if(
            set.begin(), set.end(), [&](const CConsoleColumn& c) { return c.sKey == key; });
    };
    // A layout the user left, with two values damaged: only those two take their defaults.
    Store(u"INBOX.Pages.Visible"_qs, u"0"_qs);
    Store(u"INBOX.CSID.Position"_qs, u"2"_qs);
    Store(u"INBOX.Size.Width"_qs, u"3000"_qs);
    Store(u"INBOX.TSID.Width"_qs, u"wide"_qs);
    // TSID has a damaged width and a good visibility, which shows that the default is taken for
    // the single value and not for the whole column.
    Store(u"INBOX.TSID.Visible"_qs, u"0"_qs);
    Store(u"INBOX.Status.Position"_qs, u"-4"_qs);
    // The first load meets two damaged values and reports both in one line; the second must add
    // none, so the count is 1 after either.
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        const auto set = ConsoleColumns::LoadColumns(u"INBOX"_qs);
        ASSERT_TRUE(set.has_value());
        EXPECT_FALSE(column(*set, u"Pages"_qs).bVisible) << "the user's values stay";
        EXPECT_EQ(column(*set, u"CSID"_qs).nPosition, 2);
        EXPECT_EQ(column(*set, u"Size"_qs).nWidth, 3000);
        EXPECT_FALSE(column(*set, u"TSID"_qs).bVisible);
        EXPECT_EQ(column(*set, u"TSID"_qs).nWidth, column(*defaults, u"TSID"_qs).nWidth)
            << "only the damaged value takes its default";
        EXPECT_EQ(column(*set, u"Status"_qs).nPosition, column(*defaults, u"Status"_qs).nPosition);
        EXPECT_EQ(lines("damaged stored columns of INBOX"), 1)
            << qvil::test::ReadFile(errors).data();
    }
    const QByteArray logged = qvil::test::ReadFile(errors);
    EXPECT_TRUE(logged.contains("INBOX.TSID.Width=wide")) << logged.data();
    EXPECT_TRUE(logged.contains("INBOX.Status.Position=-4")) << logged.data();
    // What is written back is the -1 marker, not a width in twips, so the column goes on following
    // the default width.
    EXPECT_EQ(Stored(u"INBOX.TSID.Width"_qs), u"-1")
        << "the default took the damaged value's place";
    EXPECT_EQ(Stored(u"INBOX.Status.Position"_qs), u"6");
    EXPECT_EQ(Stored(u"INBOX.Size.Width"_qs), u"3000");
    EXPECT_EQ(Stored(u"INBOX.Pages.Visible"_qs), u"0");

    struct Case {
        const char* by;
        const char* order;
    };
    // One case damages only the column, the other only the order. Either way the pair is replaced
    // as a whole: "Pages" with "up" becomes ReceiveTime with 1, although Pages is a real column.
    for (const Case& c : { Case { "Nonsense", "0" }, Case { "Pages", "up" } }) {
        SCOPED_TRACE(c.by);
        // Both cases log the same text, so the file is removed to let each count start from zero.
        QFile::remove(errors);
        Store(u"INBOX.SortBy"_qs, QLatin1StringView(c.by));
        Store(u"INBOX.SortOrder"_qs, QLatin1StringView(c.order));
        for (int sort = 1; sort <= 2; ++sort) {
            // A new list for each sort means the second one can know its order only from the
            // settings the first one repaired.
            ReportListView list;
            ConsoleColumns::SetControlColumns(list, *defaults);
            ConsoleSort::SortListView(list, u"INBOX"_qs);
            EXPECT_EQ(list.SortedColumn(), list.ColumnIndex(u"ReceiveTime"_qs));
            EXPECT_EQ(list.SortedOrder(), Qt::DescendingOrder);
        }
        EXPECT_EQ(lines("damaged stored sort of INBOX"), 1) << qvil::test::ReadFile(errors).data();
        EXPECT_EQ(Stored(u"INBOX.SortBy"_qs), u"ReceiveTime");
        EXPECT_EQ(Stored(u"INBOX.SortOrder"_qs), u"1");
    }
}

TEST_F(ConsoleListsTest, AListsLayoutIsSavedAndComesBack)
{
    ReportListView list;
    // The set is not const because GetControlColumns writes the list's present widths and
    // positions back into it before it is saved.
    auto set = ConsoleColumns::LoadColumns(u"SENTITEMS"_qs);
    ASSERT_TRUE(set.has_value());
    ConsoleColumns::SetControlColumns(list, *set);
    list.SetColumnWidthTwips(list.ColumnIndex(u"Subject"_qs), 3600);
    // List positions count from 0 and stored ones from 1, so place 1 here is saved as "2" below.
    list.SetColumnPosition(list.ColumnIndex(u"Size"_qs), 1);
    ConsoleColumns::GetControlColumns(list, *set);
    ConsoleColumns::SaveColumns(u"SENTITEMS"_qs, *set);
    EXPECT_EQ(Stored(u"SENTITEMS.Size.Position"_qs), u"2");
    // Duration is not shown in this folder, yet its values are saved too: the whole set is stored,
    // not only the visible columns.
    EXPECT_EQ(Stored(u"SENTITEMS.Duration.Visible"_qs), u"0");
    EXPECT_EQ(Stored(u"SENTITEMS.Subject.Width"_qs), u"3600");

    // A second list that never saw the changes proves that the layout comes from the settings.
    ReportListView again;
    const auto loaded = ConsoleColumns::LoadColumns(u"SENTITEMS"_qs);
    ASSERT_TRUE(loaded.has_value());
    ConsoleColumns::SetControlColumns(again, *loaded);
    EXPECT_EQ(ShownHeaders(again), ShownHeaders(list));
    EXPECT_NEAR(again.ColumnWidthTwips(again.ColumnIndex(u"Subject"_qs)), 3600, 15);
}

// The fax service's status bits and extended status codes each have their text in the shipped
// English file: the console composes their keys at run time.
TEST_F(ConsoleListsTest, EveryFaxServiceStatusHasItsText)
{
    // The key must start the line and may be followed by blanks or tabs before the equals sign.
    // Without the multiline option the caret matches only at the start of the text given, so the
    // file has to be split into lines first.
    static const QRegularExpression entry(u"^(LID_[A-Za-z0-9_]*)[ \\t]*="_qs);
    QSet<QString> keys;
    const QString path = platform::InstallDir() + u"/English.lng";
    // The split relies on CRLF line ends; with bare line feeds the file would stay one piece and
    // yield at most one key.
    for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(path)).split(u"\r\n"_qs)) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            keys.insert(match.captured(1));
    }
    // With no keys at all the test stops here and names the path, instead of reporting each of the
    // 31 wanted keys as missing.
    ASSERT_FALSE(keys.isEmpty()) << path.toStdString();
    QStringList wanted;
    // These are the powers of two up to 2048 without 4. Bit 4 has no text of its own, as the test
    // of the text helpers also expects.
    for (const int bit : { 1, 2, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 })
        wanted << u"LID_MSFAXXP_OUTBOX_STATUS_"_qs + QString::number(bit);
    for (int code = 1; code <= 19; ++code)
        wanted << u"LID_MSFAXXP_OUTBOX_STATUSEX_"_qs + QString::number(code);
    wanted << u"LID_MSFAXXP_OUTBOX_STATUSEX_H1000000"_qs;
    for (const QString& key : wanted) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(keys.contains(key));
    }
}

TEST_F(ConsoleListsTest, TextHelpersFollowTheirRules)
{
    struct Size {
        std::int64_t bytes;
        const char* text;
    };
    // Sizes are cut down to whole KB, but anything above zero shows at least 1: 2047 bytes give 1,
    // 2048 give 2, and 5000000 / 1024 = 4882.8 gives 4882. Thousands are set apart by a space.
    for (const Size& c : { Size { 0, "0 KB" }, Size { 1, "1 KB" }, Size { 1023, "1 KB" },
             Size { 2047, "1 KB" }, Size { 2048, "2 KB" }, Size { 1048576, "1 024 KB" },
             Size { 1073741824, "1 048 576 KB" }, Size { 5000000, "4 882 KB" } }) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ConsoleTexts::FormatSizeKB(c.bytes, u"%d KB"_qs), QLatin1StringView(c.text));
    }
    EXPECT_EQ(ConsoleTexts::FormatSizeKB(5, u"%D kB"_qs), u"1 kB");
    // A pattern without a placeholder comes back as it is, and the size is dropped.
    EXPECT_EQ(ConsoleTexts::FormatSizeKB(5, u"size"_qs), u"size");
    EXPECT_EQ(ConsoleTexts::MsFaxXpStatusText(0), QString());
    // Status bits without a text give an empty string, whereas an unknown extended code, as in the
    // next line, is shown as its number.
    EXPECT_EQ(ConsoleTexts::MsFaxXpStatusText(4096 | 4), QString());
    EXPECT_EQ(ConsoleTexts::MsFaxXpStatusExText(20), u"20");
    EXPECT_EQ(ConsoleTexts::MsFaxXpStatusExText(-1), u"-1");
    EXPECT_EQ(ConsoleTexts::MsFaxXpStatusExText(0), QString());
    EXPECT_EQ(ConsoleTexts::FormatDate(QDateTime(), ConsoleTexts::DateStyle::General), QString());
    // A line break in a value must not make an entry of its own.
    EXPECT_EQ(ConsoleTexts::BagEntry(u"Subject"_qs, u"Hi\r\nLog=3"_qs), u"Subject=Hi  Log=3\r\n");
    // The "Log=3" inside the subject is not at the start of an entry, so it is passed over. Had
    // BagEntry kept the line break, this lookup would meet 3 before 8.
    EXPECT_EQ(ConsoleTexts::BagValue(u"Subject=Hi  Log=3\r\nLog=8\r\n"_qs, u"Log"_qs), u"8");
}

// The engine's moments keep their seconds: faxes of one minute sort in the order they came.
TEST_F(ConsoleListsTest, EngineMomentsKeepTheirSecondsForTheSort)
{
    EngineDates dates;
    // The engine's date text has the month first: this is the first of June, as the comparison at
    // the end of the test confirms.
    const QDateTime first = dates.Of(u"06-01-2027"_qs, u"09:15:40"_qs);
    const QDateTime later = dates.Of(u"06-01-2027"_qs, u"09:15:05"_qs);
    EXPECT_EQ(first.time(), QTime(9, 15, 40)) << "the date's first row";
    EXPECT_EQ(later.time(), QTime(9, 15, 5)) << "a row of a date met before";
    // The names follow the order of the calls, not of the clock: "later" holds 09:15:05, which is
    // before 09:15:40.
    EXPECT_GT(ConsoleTexts::SortableDate(first), ConsoleTexts::SortableDate(later));
    EXPECT_EQ(dates.Of(u"06-01-2027"_qs, u"7:5"_qs).time(), QTime(7, 5)) << "a time without them";
    // Both moments give the same shown text, so a sort by that text could not tell faxes of one
    // minute apart; the sort needs the separate SortableDate value.
    EXPECT_EQ(ConsoleTexts::FormatDate(first, ConsoleTexts::DateStyle::NoSeconds),
        ConsoleTexts::FormatDate(
            QDateTime(QDate(2027, 6, 1), QTime(9, 15)), ConsoleTexts::DateStyle::NoSeconds))
        << "the list shows the minute";
}

// One list of a folder with the rows of the sort cases: each cell as a fill writes it.
struct SortRow {
    // One letter for each row, so that Order gives the sequence as a short word such as "CBA".
    const char* key;
    QDateTime when;
    const char* duration;
    const char* pages;
    std::int64_t bytes;
    const char* cost;
};

void Fill(ReportListView& list, const QList<SortRow>& rows)
{
    // The cell numbers below follow this order of columns: 1 is ReceiveTime, 4 is Size and 5 is
    // Cost. Keep them in step when a column is added or moved.
    list.SetColumns({ { u"Icon"_qs, {}, 0 }, { u"ReceiveTime"_qs, {}, -1 },
        { u"Duration"_qs, {}, -1 }, { u"Pages"_qs, {}, -1 }, { u"Size"_qs, {}, -1 },
        { u"Cost"_qs, {}, -1 }, { u"TSID"_qs, {}, -1 } });
    for (const SortRow& row : rows) {
        const int at = list.AddRow(QString::fromLatin1(row.key));
        list.SetCell(at, 1, ConsoleTexts::FormatDate(row.when, ConsoleTexts::DateStyle::NoSeconds));
        // The shown date depends on the locale and lacks the seconds, so the value to sort by is
        // stored beside it.
        list.SetCellSortValue(at, 1, ConsoleTexts::SortableDate(row.when));
        list.SetCell(at, 2, QLatin1StringView(row.duration));
        list.SetCell(at, 3, QLatin1StringView(row.pages));
        list.SetCell(at, 4, ConsoleTexts::FormatSizeKB(row.bytes, u"%d KB"_qs));
        // The exact bytes go along as the cell's tag, because 1000 and 900 bytes both show as "1
        // KB".
        list.SetCellTag(at, 4, qint64(row.bytes));
        list.SetCell(at, 5, QLatin1StringView(row.cost));
    }
}

QString Order(const ReportListView& list)
{
    QString keys;
    for (int row = 0; row < list.RowCount(); ++row)
        keys += list.RowKey(row);
    return keys;
}

// Faxes of one moment (the engine keeps whole seconds; records it kept before, whole minutes)
// sort in the order they came, the order of their ids, in either direction: never in the order
// a source happened to list them.
TEST_F(ConsoleListsTest, FaxesOfOneMomentSortInTheOrderTheyCame)
{
    ReportListView list;
    list.SetColumns({ { u"Icon"_qs, {}, 0 }, { u"ReceiveTime"_qs, {}, -1 } });
    consoleparts::ListFill fill;
    fill.list = &list;
    // The key map and the count are taken from the list, so its columns must be set before this.
    fill.columns = ConsoleColumns::ColumnsByKey(list);
    fill.columnCount = list.ColumnCount();
    const QDateTime second(QDate(2027, 6, 1), QTime(9, 15, 40));
    // As a source may list them: not in the order they came.
    const std::pair<const char*, QDateTime> listed[] = { { "TV3", second }, { "TV10", second },
        { "TV12", second.addSecs(1) }, { "TV2", second }, { "TJ7", second.addSecs(-1) } };
    QList<ReportListView::RowData> rows;
    for (const auto& [key, when] : listed) {
        ReportListView::RowData row = fill.NewRow(QLatin1StringView(key));
        fill.SetDate(row, "ReceiveTime", when,
            ConsoleTexts::FormatDate(when, ConsoleTexts::DateStyle::NoSeconds));
        rows << row;
    }
    list.AddRows(rows);
    ConsoleSort::SortListView_(list, u"INBOX"_qs, u"ReceiveTime"_qs, 1);
    EXPECT_EQ(Order(list).toStdString(), "TV12TV10TV3TV2TJ7") << "the newest first";
    ConsoleSort::SortListView_(list, u"INBOX"_qs, u"ReceiveTime"_qs, 0);
    // The same list is turned round, so ties must be reversed as well. A stable sort by date alone
    // would leave TV10, TV3, TV2 as the descending sort had them.
    EXPECT_EQ(Order(list).toStdString(), "TJ7TV2TV3TV10TV12") << "the oldest first";
}

TEST_F(ConsoleListsTest, ColumnsSortByTheirValuesInEveryLocaleAndClicksToggle)
{
    // A default-constructed QLocale takes the present default, which is put back after the cases
    // so that later tests do not run in the last case's locale.
    const QLocale previous;
    // The values are chosen so that sorting them as text fails: the pages "10", "100", "9" would
    // give ACB instead of BAC, and the costs "0.75", "10", "2.5" would give CBA instead of CAB.
    const QList<SortRow> rows = {
        { "A", QDateTime(QDate(2009, 1, 1), QTime(8, 0)), "10:00", "10", 1000, "2.5" },
        { "B", QDateTime(QDate(2008, 12, 31), QTime(23, 0)), "9:59", "9", 900, "10" },
        { "C", QDateTime(QDate(2008, 2, 1), QTime(9, 0)), "1:02:03", "100", 2048, "0.75" },
    };
    struct Case {
        const char* locale;
        const char* column;
        // 0 sorts ascending and 1 descending; the clicks further down pass -1, which leaves the
        // choice to the sort.
        int order;
        const char* keys;
    };
    const Case cases[] = {
        { "en_US", "ReceiveTime", 0, "CBA" },
        { "de_DE", "ReceiveTime", 0, "CBA" },
        { "de_DE", "ReceiveTime", 1, "ABC" },
        { "en_US", "Duration", 0, "BAC" }, // 599, 600 and 3723 seconds
        { "en_US", "Pages", 0, "BAC" },
        { "en_US", "Size", 0, "BAC" }, // two "1 KB" rows by their bytes
        { "en_US", "Cost", 0, "CAB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.column);
        // The locale has to be set before the fill, which is where the shown texts are made.
        QLocale::setDefault(QLocale(QLatin1StringView(c.locale)));
        ReportListView list;
        Fill(list, rows);
        QStringList shown;
        for (int row = 0; row < list.RowCount(); ++row)
            shown << list.Cell(row, 4) + list.Cell(row, 1);
        ConsoleSort::SortListView_(list, u"INBOX"_qs, QLatin1StringView(c.column), c.order);
        EXPECT_EQ(Order(list), QLatin1StringView(c.keys));
        // The sort moves rows, so the row is looked up by its key.
        EXPECT_EQ(list.Cell(list.FindRow(u"A"_qs), 4), u"1 KB") << "the shown size stays";
        EXPECT_EQ(Stored(u"INBOX.SortBy"_qs), QLatin1StringView(c.column));
        EXPECT_EQ(Stored(u"INBOX.SortOrder"_qs), QString::number(c.order));
    }
    QLocale::setDefault(previous);

    // A click sorts a new column ascending, the next click on it descending, then ascending.
    ReportListView list;
    Fill(list, rows);
    // The last case left Cost as the stored sort and this list has not been sorted yet, so the
    // first click on Pages counts as one on a new column.
    for (const char* keys : { "BAC", "CAB", "BAC" }) {
        SCOPED_TRACE(keys);
        ConsoleSort::SortListView_(list, u"INBOX"_qs, u"Pages"_qs, -1);
        EXPECT_EQ(Order(list), QLatin1StringView(keys));
    }
    // "Icon" is stored and leaves the rows as they are; a saved order of 5 means the default.
    ConsoleSort::SortListView_(list, u"INBOX"_qs, u"Icon"_qs, -1);
    EXPECT_EQ(Order(list), u"BAC");
    EXPECT_EQ(Stored(u"INBOX.SortBy"_qs), u"Icon");
    // Only 0 and 1 are valid orders. The stored column is still Icon here, but the bad order
    // replaces the pair, so the rows come out newest first: 2009-01-01, 2008-12-31, 2008-02-01.
    Store(u"INBOX.SortOrder"_qs, u"5"_qs);
    ConsoleSort::SortListView(list, u"INBOX"_qs);
    EXPECT_EQ(Order(list), u"ABC") << "ReceiveTime, descending";
}

} // namespace
