/*
 * Tests the cover page folders, the stored page order, the default page, the folder watcher and
 * the preview picture. Most cases call the code directly, with the registry and files below the
 * test's own root. The move of former personal pages depends on the default root, so it runs in
 * child processes with a changed environment: one child stores references to pages, another writes
 * what a program sees to a text file. The parent then compares that text, the files on disk and
 * the error log.
 */
#include "sending_profiles/mCoverCommon.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "outside/sheetpaint/CoverFields.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"
#include "sending_profiles/CFolderEvents.h"
#include "sending_profiles/mSendingProfile.h"
#include "sending_profiles/mTelvoxCover.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

using qvil::test::ReadFile;
using qvil::test::WorldRootTest;
using qvil::test::WriteFile;

const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kOrder = QStringLiteral("Software\\Korvane\\QvilOffice\\CoverpageOrder");

// A failed ASSERT_TRUE in a helper leaves only the helper: the test is marked as failed, but the
// caller goes on.
void SetMachine(const QString& name, const QString& value)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
    machine.SetString(name, value);
}

void StoreOrder(const QStringList& paths)
{
    CWinReg user;
    ASSERT_TRUE(user.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOrder, true));
    // Order values are named from "1", so list index 0 is stored as "1".
    for (int i = 0; i < paths.size(); ++i)
        user.SetString(QString::number(i + 1), paths[i]);
}

class CoverFoldersTest : public WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // Selects the modem engine for every test of this fixture. It decides which folders and
        // which page extension the calls use, so a test about the fax service has to replace it.
        SetMachine(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
    }
};

TEST_F(CoverFoldersTest, FoldersOfTheEngineAreCreatedAndOtherKindsRefused)
{
    const QString common = RootPath(QStringLiteral("install-covers"));
    SetMachine(QStringLiteral("CommonCoverPages"), common);
    // The test creates neither folder itself, so the exists checks below show that asking for the
    // path also makes the folder.
    const QString personal = mCoverCommon::GetCoverPageFolder(1);
    EXPECT_EQ(personal, mCommon::GetMyDocumentsPath() + u"/QvilOffice/Personal Coverpages");
    EXPECT_TRUE(QDir(personal).exists());
    EXPECT_EQ(mCoverCommon::GetCoverPageFolder(2), common);
    EXPECT_TRUE(QDir(common).exists());
    // Only 1 (personal) and 2 (common) name a folder here; the numbers on either side of them give
    // an empty path, not a fallback.
    EXPECT_EQ(mCoverCommon::GetCoverPageFolder(3), QString());
    EXPECT_EQ(mCoverCommon::GetCoverPageFolder(0), QString());

    // Without the machine value the common application data folder takes its place.
    SetMachine(QStringLiteral("CommonCoverPages"), QString());
    EXPECT_EQ(
        mCoverCommon::GetCoverPageFolder(2), mLogger::GetCommonAppDataFolder() + u"/CoverPages");
}

// The stored order is walked first and matched without regard to case, then the given pages it did
// not name follow in their given order. A matched page comes back in its stored spelling.
TEST_F(CoverFoldersTest, OrderRules)
{
    struct Case {
        const char* name;
        QStringList stored; // empty: no key at all
        QStringList given;
        QStringList expected;
    };
    // Traced for the second case: stored b, x, a and given a, b, c. b is taken, x is not among the
    // given pages and drops out, a is taken, and c follows as the one left over. The last two
    // cases differ only in whether an order exists: without one the given list comes back
    // untouched, with one even a stale entry such as z.pg makes a.pg and A.pg collapse into the
    // first.
    const Case cases[] = {
        { "no order stored", {}, { "/c/a.pg", "/c/b.pg", "/c/c.pg" },
            { "/c/a.pg", "/c/b.pg", "/c/c.pg" } },
        { "vanished page skipped, unstored last", { "/c/b.pg", "/c/x.pg", "/c/a.pg" },
            { "/c/a.pg", "/c/b.pg", "/c/c.pg" }, { "/c/b.pg", "/c/a.pg", "/c/c.pg" } },
        { "stored case wins", { "/c/B.PG" }, { "/c/a.pg", "/c/b.pg" }, { "/c/B.PG", "/c/a.pg" } },
        { "stored twice counts once", { "/c/b.pg", "/c/B.pg" }, { "/c/a.pg", "/c/b.pg" },
            { "/c/b.pg", "/c/a.pg" } },
        { "given twice counts once", {}, { "/c/a.pg", "/c/A.pg" }, { "/c/a.pg", "/c/A.pg" } },
        { "given twice with an order", { "/c/z.pg" }, { "/c/a.pg", "/c/A.pg" }, { "/c/a.pg" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWinReg user;
        // Removes the order of the previous case, since StoreOrder only adds or overwrites values
        // and a shorter list would leave old ones behind. A failed open is passed over.
        if (user.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, false))
            user.DeleteKeyRec(QStringLiteral("CoverpageOrder"));
        if (!c.stored.isEmpty())
            StoreOrder(c.stored);
        EXPECT_EQ(mCoverCommon::LoadCoverpageOrder(c.given), c.expected);
    }
}

TEST_F(CoverFoldersTest, ShorterOrderHidesTheOlderTail)
{
    StoreOrder({ "/c/1.pg", "/c/2.pg", "/c/3.pg", "/c/4.pg", "/c/5.pg" });
    // Three pages saved over five remove value 4 and leave value 5 in the registry. The gap at 4
    // ends the order, so a reader has to stop at the first missing number.
    mCoverCommon::SaveCoverpageOrder({ "/c/3.pg", "/c/2.pg", "/c/1.pg" });
    CWinReg user;
    ASSERT_TRUE(user.InitForRead(CWinReg::HKEY_CURRENT_USER, kOrder));
    EXPECT_EQ(
        user.GetString(QStringLiteral("4"), QStringLiteral("missing")), QStringLiteral("missing"));
    EXPECT_EQ(user.GetString(QStringLiteral("5"), {}), QStringLiteral("/c/5.pg"));
    EXPECT_EQ(mCoverCommon::LoadCoverpageOrder({ "/c/1.pg", "/c/2.pg", "/c/3.pg", "/c/5.pg" }),
        QStringList({ "/c/3.pg", "/c/2.pg", "/c/1.pg", "/c/5.pg" }));
}

// A page counts as in a folder only when that folder is its direct parent; case and a trailing
// slash make no difference.
TEST_F(CoverFoldersTest, FolderMembershipAndNames)
{
    const QString personal = mCoverCommon::GetCoverPageFolder(1);
    // Taken from the language table, so the expected display name holds in whatever language the
    // test runs.
    const QString postfix = Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
    struct Case {
        QString path;
        QString folder;
        bool inFolder;
    };
    // The "sub" case rules out a match at any depth. The "-old" case rules out a plain prefix
    // comparison: its path begins with the personal folder's path but names a sibling folder.
    const Case cases[] = {
        { personal + u"/Memo.pg", personal, true },
        { personal + u"/Memo.pg", personal + u'/', true },
        { personal.toUpper() + u"/Memo.pg", personal, true },
        { personal + u"/sub/Memo.pg", personal, false },
        { personal + u"-old/Memo.pg", personal, false },
        { personal + u"/Memo.pg", QString(), false },
        { QString(), personal, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " in " + c.folder.toStdString());
        EXPECT_EQ(mCoverCommon::IsInFolder(c.path, c.folder), c.inFolder);
    }
    // The display name drops folder and extension; the postfix is added only for a page in the
    // personal folder.
    EXPECT_EQ(mCoverCommon::GetCoverPageDisplayName(personal + u"/Memo.pg"), u"Memo" + postfix);
    EXPECT_EQ(mCoverCommon::GetCoverPageDisplayName(QStringLiteral("/elsewhere/Memo.pg")),
        QStringLiteral("Memo"));
    // Under the engine no page is a common page of the fax service.
    EXPECT_FALSE(mCoverCommon::IsCommonCoverPage(mCoverCommon::GetCoverPageFolder(2) + u"/a.pg"));
}

TEST_F(CoverFoldersTest, CommonPagesOfTheFaxServiceNeedTheirOwnFolder)
{
    // Replaces the engine chosen in SetUp, under which IsCommonCoverPage is false even for a page
    // lying in folder 2.
    SetMachine(QStringLiteral("!PhoneFaxAPI"), QString());
    // A page belongs to the common folder only when it lies directly in it.
    const QString common = mCoverCommon::GetCoverPageFolder(2);
    EXPECT_FALSE(mCoverCommon::IsCommonCoverPage(QString()));
    EXPECT_FALSE(mCoverCommon::IsCommonCoverPage(RootPath(QStringLiteral("x/a.cov"))));
    EXPECT_TRUE(mCoverCommon::IsCommonCoverPage(common + u"/a.cov"));
    EXPECT_FALSE(mCoverCommon::IsCommonCoverPage(common + u"/deeper/a.cov"));
}

TEST_F(CoverFoldersTest, DefaultPageAndExtensionsIgnoreCase)
{
    // Asked once before and once after a default is stored: an empty path is never the default
    // page, even while there is no default it could differ from.
    EXPECT_FALSE(mCoverCommon::IsDefaultCoverpage(QString()));
    mCoverCommon::SetDefaultCoverpage(QStringLiteral("/c/Fancy.pg"));
    EXPECT_TRUE(mCoverCommon::IsDefaultCoverpage(QStringLiteral("/C/FANCY.PG")));
    EXPECT_FALSE(mCoverCommon::IsDefaultCoverpage(QString()));

    const QString folder = RootPath(QStringLiteral("list"));
    // A directory with a page's extension: it must not be listed as a page, and the e.pg inside it
    // must not be found either.
    ASSERT_TRUE(QDir().mkpath(folder + u"/sub.pg"));
    // Of these only a.pg and B.PG qualify. c.cov has another extension, and d.pgx merely begins
    // with the right one.
    for (const char* name : { "a.pg", "B.PG", "c.cov", "d.pgx", "sub.pg/e.pg" })
        WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    QStringList files;
    EXPECT_TRUE(mCoverCommon::GetCoverPageFiles(folder, files));
    // A folder listing has no order to rely on. After sorting, B.PG comes first because capitals
    // compare lower than small letters.
    files.sort();
    EXPECT_EQ(files, QStringList({ folder + u"/B.PG", folder + u"/a.pg" }));
    // An empty path and a folder that does not exist are both reported as false.
    EXPECT_FALSE(mCoverCommon::GetCoverPageFiles(QString(), files));
    EXPECT_FALSE(mCoverCommon::GetCoverPageFiles(folder + u"/missing", files));
}

// Run by the test below with the default root: stores references to cover pages as an earlier
// release left them (the default page, the order, the last choice, a profile's page).
QVIL_TEST_CHILD(StoreCoverReferences)
{
    // The arguments in order: default page, order values 1, 2 and 3, the last choice's page, the
    // profile's page. An empty fourth argument leaves order value 3 unwritten. Exit code 2 means a
    // wrong argument count, 3 a registry key that could not be opened.
    if (args.size() != 6)
        return 2;
    CWinReg machine;
    if (!machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true))
        return 3;
    // The child runs under another root than the parent, so the engine value written by the
    // fixture's SetUp does not reach it and is set again here.
    machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
    CWinReg user;
    if (!user.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, true))
        return 3;
    user.SetString(QStringLiteral("DefaultCoverpage"), args[0]);
    CWinReg order;
    if (!order.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOrder, true))
        return 3;
    order.SetString(QStringLiteral("1"), args[1]);
    order.SetString(QStringLiteral("2"), args[2]);
    if (!args[3].isEmpty())
        order.SetString(QStringLiteral("3"), args[3]);
    CWinReg cover;
    if (!cover.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\CovepageData", true))
        return 3;
    cover.SetLong(QStringLiteral("CoverpageType"), 1);
    cover.SetString(QStringLiteral("CoverpageFile"), args[4]);
    CWinReg profile;
    if (!profile.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, kProduct + u"\\SendingProfiles\\P1", true))
        return 3;
    profile.SetString(QStringLiteral("ProfileName"), QStringLiteral("Mine"));
    profile.SetLong(QStringLiteral("SendBy"), 4);
    // Type 1 is a cover page file, which is what makes the path stored below count.
    profile.SetLong(QStringLiteral("DefCoverpageType"), 1);
    profile.SetString(QStringLiteral("DefCoverpageFile"), args[5]);
    return 0;
}

// Run by the test below with the default root: writes what a user's programs see of the
// personal cover pages, a line each. The profile and the last choice are read first, as a send
// from the command line reads them without listing any page.
QVIL_TEST_CHILD(ShowPersonalCoverPages)
{
    // value(0) gives an empty name when the argument is missing, so the open fails and the child
    // ends with 2 instead of an index error.
    QFile out(args.value(0));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    SendingProfile profile;
    // "P1" is the subkey that StoreCoverReferences writes, so that child has to run first.
    if (!mSendingProfile::LoadSendingProfile(profile, QStringLiteral("P1")))
        return 3;
    CoverChoice choice;
    mSendingProfile::LoadCoverpageData(choice, 0, QString());
    const QString folder = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    QStringList pages;
    // The result is not checked on purpose of the output: a folder that cannot be listed simply
    // shows as an empty "pages=" line.
    mCoverCommon::GetCoverPageFiles(folder, pages);
    pages.sort();
    // Value 3 is also read raw, because LoadCoverpageOrder leaves out a page that is not in the
    // given list. The stored path of a vanished page would otherwise not show.
    CWinReg order;
    order.InitForRead(CWinReg::HKEY_CURRENT_USER, kOrder);
    const QStringList lines = {
        u"profile=" + profile.DefCoverpageFile,
        u"choice=" + choice.CoverpageFile,
        u"folder=" + folder,
        u"pages=" + pages.join(u'|'),
        u"order=" + mCoverCommon::LoadCoverpageOrder(pages).join(u'|'),
        u"stored order 3=" + order.GetString(QStringLiteral("3"), QStringLiteral("<missing>")),
        u"default=" + mCoverCommon::GetDefaultCoverpage(),
    };
    out.write(lines.join(u'\n').toUtf8());
    // The flush is part of the result: text that did not reach the file ends in code 4, which the
    // parent treats as a failed child.
    return out.flush() ? 0 : 4;
}

// A user's programs with the default root, each run in a child whose home is a folder of the
// test: its documents folder is the home's "Documents", the root's own below ".local/share".
class FormerDocumentsTest : public CoverFoldersTest {
protected:
    void SetUp() override
    {
        CoverFoldersTest::SetUp();
        m_home = RootPath(QStringLiteral("home"));
        // These paths are spelled out because they belong to the child's root; asking the product
        // for them in this process would give the folders of the test's own root.
        m_root = m_home + u"/.local/share/qviloffice";
        m_formerEngine = m_root + u"/documents/QvilOffice/Personal Coverpages";
        m_engine = m_home + u"/Documents/QvilOffice/Personal Coverpages";
    }
    // Runs one child body to its end and returns its exit code, or -1 when it timed out or
    // crashed.
    int Run(const QString& name, const QStringList& args) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With QVIL_ROOT inherited the child would use that root and not the default one. An
        // inherited XDG_CONFIG_HOME could bring in the user's own setting for the documents folder
        // and lead away from m_home.
        environment.remove(QStringLiteral("QVIL_ROOT"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + u"/.local/share");
        QProcess child;
        child.setProcessEnvironment(environment);
        // The list holds the program first and its arguments after it; takeFirst splits the two
        // for start.
        QStringList command = qvil::test::ChildCommand(name, args);
        const QString program = command.takeFirst();
        child.start(program, command);
        // After 60 seconds without an end the call gives up, and the QProcess destructor kills the
        // child still running.
        if (!child.waitForFinished(60000))
            return -1;
        // An exit code means nothing after a crash, so a crash is mapped to -1 and cannot pass for
        // 0.
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    // What the programs show of the personal pages, as ShowPersonalCoverPages writes it.
    QString Shown() const
    {
        const QString shown = RootPath(QStringLiteral("shown.txt"));
        // Removes the output of an earlier call, so that old text cannot be taken for this
        // child's.
        QFile::remove(shown);
        if (Run(QStringLiteral("ShowPersonalCoverPages"), { shown }) != 0)
            return QStringLiteral("<the child failed>");
        return QString::fromUtf8(ReadFile(shown));
    }
    // The log of the child's root. mLogger::GetLogFolder in this process would name a different
    // one.
    QByteArray ErrorsLog() const
    {
        return ReadFile(m_root + u"/appdata/Korvane/QvilOffice/Logs/Errors.log");
    }
    // Counts lines, not occurrences: a line that holds the text twice still counts once.
    qsizetype LinesWith(const char* what) const
    {
        const QList<QByteArray> lines = ErrorsLog().split('\n');
        return std::count_if(lines.begin(), lines.end(),
            [what](const QByteArray& line) { return line.contains(what); });
    }

    QString m_home;
    QString m_root;
    QString m_formerEngine;
    QString m_engine;
};

// With the default root "My Documents" became the desktop's documents folder. The personal
// cover pages made in the old one below the data folder (the modem engine's and the fax
// service's) are moved into the new one once, with a log line: a name taken there gets a free
// one, nothing is overwritten, and every stored path of a moved page follows it.
TEST_F(FormerDocumentsTest, PersonalPagesOfTheFormerDocumentsFolderMoveOnceIntoTheNewOne)
{
    // The fax service's folder is expected to move as well, although the stored engine is the
    // modem engine.
    const QString formerFax = m_root + u"/documents/Fax/Personal Coverpages";
    const QString fax = m_home + u"/Documents/Fax/Personal Coverpages";
    WriteFile(m_formerEngine + u"/Mine.pg", "former mine");
    WriteFile(m_formerEngine + u"/Same.pg", "former same");
    // Neither a page nor in the top level: the text file and the subfolder below show that the
    // whole content moves, not just the listed pages.
    WriteFile(m_formerEngine + u"/notes.txt", "kept with the pages");
    WriteFile(m_formerEngine + u"/drafts/Draft.pg", "a draft");
    WriteFile(formerFax + u"/Letter.cov", "former letter");
    // Made after the documents folder changed, under a name the old folder holds too.
    WriteFile(m_engine + u"/Same.pg", "new same");
    // The third page of the order is gone since: it stays as it was stored.
    ASSERT_EQ(Run(QStringLiteral("StoreCoverReferences"),
                  { m_formerEngine + u"/Mine.pg", m_formerEngine + u"/Same.pg",
                      m_formerEngine + u"/Mine.pg", m_formerEngine + u"/Gone.pg",
                      m_formerEngine + u"/Mine.pg", m_formerEngine + u"/Same.pg" }),
        0);

    // The new folder already holds a Same.pg, so the former one takes the free name "Same (2).pg".
    const QString moved = m_engine + u"/Same (2).pg";
    // The stored order was Same, Mine, Gone. Same now leads as "Same (2).pg", Mine follows, Gone
    // is not listed, and the new folder's own Same.pg comes last because no order value names it.
    // In the sorted "pages=" line "Same (2).pg" stands before "Same.pg", as a space compares lower
    // than a dot.
    const QStringList expected {
        u"profile=" + moved,
        u"choice=" + m_engine + u"/Mine.pg",
        u"folder=" + m_engine,
        u"pages=" + m_engine + u"/Mine.pg|" + moved + u'|' + m_engine + u"/Same.pg",
        u"order=" + moved + u'|' + m_engine + u"/Mine.pg|" + m_engine + u"/Same.pg",
        u"stored order 3=" + m_formerEngine + u"/Gone.pg",
        u"default=" + m_engine + u"/Mine.pg",
    };
    // The second pass starts another program on the moved state. The same files and the same log
    // counts then show that the move is not repeated.
    for (const char* pass : { "first", "second" }) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Shown().toStdString(), expected.join(u'\n').toStdString());
        EXPECT_EQ(ReadFile(m_engine + u"/Same.pg"), "new same") << "nothing is overwritten";
        EXPECT_EQ(ReadFile(moved), "former same");
        EXPECT_EQ(ReadFile(m_engine + u"/Mine.pg"), "former mine");
        EXPECT_EQ(ReadFile(m_engine + u"/notes.txt"), "kept with the pages");
        EXPECT_EQ(ReadFile(m_engine + u"/drafts/Draft.pg"), "a draft");
        EXPECT_EQ(ReadFile(fax + u"/Letter.cov"), "former letter");
        // The former folders themselves must be gone, not just emptied.
        EXPECT_FALSE(QFileInfo::exists(m_formerEngine));
        EXPECT_FALSE(QFileInfo::exists(formerFax));
        // One line a folder, told once.
        const std::string log = ErrorsLog().toStdString();
        EXPECT_EQ(LinesWith("personal cover pages moved"), 2) << log;
        EXPECT_EQ(LinesWith("personal cover pages left"), 0) << log;
        // The log line names the entries without regard to case (drafts, Mine, notes, Same) and
        // gives a renamed one with its new name. The temporary byte array lives until the whole
        // call is done, so the pointer from constData stays valid.
        EXPECT_EQ(LinesWith(QString(u"moved from \"" + m_formerEngine + u"\" to \"" + m_engine
                      + u"\": drafts, Mine.pg, notes.txt, Same.pg as Same (2).pg")
                                .toUtf8()
                                .constData()),
            1)
            << log;
    }
}

// A program stopped in its move (kill -STOP, a debugger) held every later program's start for
// good. They start past it and leave the move to a later start, which makes it.
TEST_F(FormerDocumentsTest, AProgramStoppedInItsMoveHoldsNoOtherProgramsStart)
{
    const QString mine = m_formerEngine + u"/Mine.pg";
    WriteFile(mine, "former mine");
    // This child only writes the registry and calls nothing in mCoverCommon, so the page is still
    // in its former place when the lock is taken below.
    ASSERT_EQ(Run(u"StoreCoverReferences"_qs, { mine, mine, mine, QString(), mine, mine }), 0);
    qvil::test::StoreHolder holder;
    QString why;
    // The lock file's folder has to exist before the holder can create the file in it.
    ASSERT_TRUE(QDir().mkpath(m_root + u"/run"));
    // The path must be the very lock the move takes; with any other name the move would go ahead
    // and the checks below would fail.
    ASSERT_TRUE(holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsLock,
        m_root + u"/run/PersonalCoverpages.lock", &why))
        << why.toStdString();
    // A child that waited for the lock for good would run into the 60 second limit, and Shown
    // would return its failure text, which has no "folder=" line.
    const QString shown = Shown();
    EXPECT_TRUE(shown.contains(u"folder=" + m_engine)) << shown.toStdString();
    // Skipping the move must leave the page whole in its former place, with nothing yet in the new
    // one.
    EXPECT_EQ(ReadFile(mine), "former mine");
    EXPECT_FALSE(QFileInfo::exists(m_engine + u"/Mine.pg"));

    // Once the lock is free the very next start makes the move, without any further request.
    ASSERT_TRUE(holder.LetGo());
    EXPECT_TRUE(Shown().contains(u"pages=" + m_engine + u"/Mine.pg"));
    EXPECT_EQ(ReadFile(m_engine + u"/Mine.pg"), "former mine");
    EXPECT_FALSE(QFileInfo::exists(m_formerEngine));
}

// What cannot be moved (here: a file stands where the new folder should be) stays where it is,
// every stored path still names it, and the log says so.
TEST_F(FormerDocumentsTest, WhatCannotBeMovedStaysWithItsStoredPaths)
{
    const QString mine = m_formerEngine + u"/Mine.pg";
    const QString same = m_formerEngine + u"/Same.pg";
    WriteFile(mine, "former mine");
    WriteFile(same, "former same");
    // A plain file at the path of the new folder: no directory can be made there, whatever rights
    // the test runs with.
    WriteFile(m_engine, "a file, no folder");
    ASSERT_EQ(Run(QStringLiteral("StoreCoverReferences"), { mine, same, mine, {}, same, mine }), 0);
    // Compared with the arguments above, every reference is unchanged. "folder=" still names the
    // new path, but a file cannot be listed, so there are no pages, and an order of no pages is
    // empty too even though its values remain stored.
    const QStringList expected {
        u"profile=" + mine,
        u"choice=" + same,
        u"folder=" + m_engine,
        u"pages="_qs,
        u"order="_qs,
        u"stored order 3=<missing>"_qs,
        u"default=" + mine,
    };
    EXPECT_EQ(Shown().toStdString(), expected.join(u'\n').toStdString());
    EXPECT_EQ(ReadFile(mine), "former mine");
    EXPECT_EQ(ReadFile(same), "former same");
    EXPECT_EQ(ReadFile(m_engine), "a file, no folder");
    const std::string log = ErrorsLog().toStdString();
    EXPECT_EQ(LinesWith("personal cover pages moved"), 0) << log;
    EXPECT_EQ(LinesWith("cannot be moved to"), 1) << log;
    // Both pages left behind are named in one line, not in a line each.
    EXPECT_EQ(LinesWith(": Mine.pg, Same.pg"), 1) << log;
}

class FolderEventsTest : public WorldRootTest {
protected:
    // Writes the watcher's three signals into one list, so that their order across kinds can be
    // checked too. Only file names are kept, which lets the expected lists do without the test's
    // root.
    struct Recorder {
        QStringList events;
        // The lambdas hold a pointer to this recorder, so it must stay where it is, neither moved
        // nor copied, for as long as the watcher can emit.
        void Attach(CFolderEvents& w)
        {
            QObject::connect(&w, &CFolderEvents::OnFileAdd,
                [this](const QString& p) { events << u"add " + QFileInfo(p).fileName(); });
            QObject::connect(&w, &CFolderEvents::OnFileDelete,
                [this](const QString& p) { events << u"delete " + QFileInfo(p).fileName(); });
            QObject::connect(&w, &CFolderEvents::OnFileChange,
                [this](const QString& p) { events << u"change " + QFileInfo(p).fileName(); });
        }
    };
};

// DetectChanges compares the folder with the state it knew last, emits the differences and returns
// true only when there were some.
TEST_F(FolderEventsTest, PollingRules)
{
    const QString folder = RootPath(QStringLiteral("watched"));
    CFolderEvents watcher;
    Recorder r;
    r.Attach(watcher);
    EXPECT_FALSE(watcher.DetectChanges()); // never initialised
    // Init accepts a folder that does not exist yet. Its files are reported as added once it
    // appears.
    watcher.Init(folder); // not there yet
    EXPECT_FALSE(watcher.DetectChanges());
    ASSERT_TRUE(QDir().mkpath(folder + u"/sub"));
    WriteFile(folder + u"/a.pg", "a");
    WriteFile(folder + u"/sub/x.pg", "x");
    EXPECT_TRUE(watcher.DetectChanges());
    // Only a.pg is reported: neither the subfolder nor the file in it counts.
    EXPECT_EQ(r.events, QStringList({ "add a.pg" }));
    r.events.clear();
    EXPECT_FALSE(watcher.DetectChanges());

    // Renamed: the new name is added before the old one goes; a case-only rename is nothing.
    ASSERT_TRUE(QFile::rename(folder + u"/a.pg", folder + u"/b.pg"));
    EXPECT_TRUE(watcher.DetectChanges());
    EXPECT_EQ(r.events, QStringList({ "add b.pg", "delete a.pg" }));
    r.events.clear();
    ASSERT_TRUE(QFile::rename(folder + u"/b.pg", folder + u"/B.pg"));
    EXPECT_FALSE(watcher.DetectChanges());

    // Rewritten later: a change; an older copy put in place: nothing.
    QFile file(folder + u"/B.pg");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Set 60 seconds ahead, so the new time is later than the known one even where file times are
    // coarse.
    ASSERT_TRUE(file.setFileTime(
        QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(watcher.DetectChanges());
    // The name is b.pg although the file on disk is now B.pg: the case-only rename was no event,
    // so the watcher still knows the file by its former spelling.
    EXPECT_EQ(r.events, QStringList({ "change b.pg" }));
    r.events.clear();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // An hour back is earlier than the known time, and only a later time counts as a change.
    ASSERT_TRUE(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(watcher.DetectChanges());

    // The folder vanishes: nothing until it is back, then compared as it was.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(watcher.DetectChanges());
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + u"/c.pg", "c");
    EXPECT_TRUE(watcher.DetectChanges());
    // The state from before the folder vanished was kept: b.pg was known and is missing, c.pg is
    // new. As with a rename, the addition comes before the deletion.
    EXPECT_EQ(r.events, QStringList({ "add c.pg", "delete b.pg" }));
    // Done forgets the folder, after which polling finds nothing, as before the first Init.
    watcher.Done();
    EXPECT_TRUE(watcher.Folder().isEmpty());
    EXPECT_FALSE(watcher.DetectChanges());
}

TEST_F(FolderEventsTest, NoticesABurstOnceAndSeesCopyRenameDelete)
{
    const QString folder = RootPath(QStringLiteral("live"));
    ASSERT_TRUE(QDir().mkpath(folder));
    CFolderEvents watcher;
    // Notices that follow one another within this time are joined into one Touched. The wait of
    // 300 after the burst below is three times as long, enough for a second notice to show.
    watcher.SetSettleTime(100);
    Recorder r;
    r.Attach(watcher);
    watcher.Init(folder);
    // Created before the first change, so that no Touched can be missed.
    QSignalSpy touched(&watcher, &CFolderEvents::Touched);

    // Touched only says that something happened; DetectChanges then finds out what. Both records
    // are cleared before the change, or a notice left from the previous step could satisfy the
    // wait. An ASSERT that fails in here ends the lambda only, not the test.
    const auto step = [&](const std::function<void()>& change, const QStringList& expected) {
        touched.clear();
        r.events.clear();
        change();
        ASSERT_TRUE(touched.wait(10000));
        EXPECT_TRUE(watcher.DetectChanges());
        EXPECT_EQ(r.events, expected);
    };
    {
        SCOPED_TRACE("copied in");
        step(
            [&] {
                // A copy may create the file and then write to it, yet it has to arrive as a
                // single addition.
                ASSERT_TRUE(QFile::copy(
                    platform::InstallDir() + u"/CoverPages/Standard.pg", folder + u"/Copy.pg"));
            },
            { "add Copy.pg" });
    }
    {
        SCOPED_TRACE("renamed");
        step([&] { ASSERT_TRUE(QFile::rename(folder + u"/Copy.pg", folder + u"/Memo.pg")); },
            { "add Memo.pg", "delete Copy.pg" });
    }
    {
        SCOPED_TRACE("deleted");
        step([&] { ASSERT_TRUE(QFile::remove(folder + u"/Memo.pg")); }, { "delete Memo.pg" });
    }
    {
        SCOPED_TRACE("a burst of 50 files");
        touched.clear();
        r.events.clear();
        for (int i = 0; i < 50; ++i)
            WriteFile(folder + QStringLiteral("/burst%1.pg").arg(i), "x");
        ASSERT_TRUE(touched.wait(10000));
        QTest::qWait(300); // any late notice of the same burst would show here
        EXPECT_EQ(touched.count(), 1);
        // One notice stands for the whole burst, but the poll after it still reports each of the
        // 50 files.
        EXPECT_TRUE(watcher.DetectChanges());
        EXPECT_EQ(r.events.size(), 50);
    }
}

TEST_F(CoverFoldersTest, PreviewEqualsTheRendererWithPlaceholderFields)
{
    const QString page = platform::InstallDir() + u"/CoverPages/Standard.pg";
    // The preview stamps the time it is drawn at, to the second: draw it again until a drawing
    // starts and ends in one second, then draw the renderer's page at that second.
    QImage preview;
    // Stays invalid until a drawing fits into one second; this ends the loop and also tells the
    // assertion below whether any attempt succeeded.
    QDateTime drawnAt;
    for (int attempt = 0; attempt < 20 && !drawnAt.isValid(); ++attempt) {
        const QDateTime before = QDateTime::currentDateTime();
        preview = mCoverCommon::RenderCoverPage(page, 300, 400);
        if (before.toSecsSinceEpoch() == QDateTime::currentDateTime().toSecsSinceEpoch())
            drawnAt = before;
    }
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.size(), QSize(300, 400));
    ASSERT_TRUE(drawnAt.isValid()) << "no preview was drawn within one second";

    // Draws the same page directly through the library, past mCoverCommon, with PreviewFields at
    // the second found above. Equal pictures then show that the preview uses those fields and that
    // size.
    const auto library = sheetpaint::BindLibrary();
    ASSERT_TRUE(library.has_value());
    PgDocument* handle = library->create(QFile::encodeName(page).constData());
    ASSERT_NE(handle, nullptr);
    const sheetpaint::PgFieldsRecord record(mTelvoxCover::PreviewFields(drawnAt));
    const platform::gdi::HBITMAP bitmap(library->createBitmap(handle, 300, 400, record.get()));
    library->destroy(handle);
    ASSERT_TRUE(bitmap);
    // Both pictures are brought to one pixel format, so that only their content is compared and
    // not how each is stored.
    EXPECT_EQ(preview.convertToFormat(QImage::Format_RGB32),
        bitmap->ToImage().convertToFormat(QImage::Format_RGB32));

    // A damaged or missing page gives no picture and a log line, never a crash.
    const QString damaged = RootPath(QStringLiteral("damaged.pg"));
    // 5000 bytes of 0xff are no page. The result of drawing them is dropped, as the point is only
    // that the call returns; a null picture is demanded of the missing page alone.
    WriteFile(damaged, QByteArray(5000, '\xff'));
    (void)mCoverCommon::RenderCoverPage(damaged, 300, 400);
    EXPECT_TRUE(
        mCoverCommon::RenderCoverPage(RootPath(QStringLiteral("missing.pg")), 300, 400).isNull());
    // The text is part of the source name that RenderTelvoxCoverFields puts into its log entries,
    // so changing that name there breaks this check.
    EXPECT_TRUE(ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("pg_Create"));
}

} // namespace
