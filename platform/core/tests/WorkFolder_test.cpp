// Work folders: each held by its process, and what a killed process left is removed by name,
// never a folder in use nor a file of a name that is not the work's own.
#include "platform/core/WorkFolder.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>

namespace {

constexpr int kHolderTimeoutMs = 60000;

// Holds a work folder of the prefix in the folder given, writes the files named after them,
// tells its path and waits for its input to close.
QVIL_TEST_CHILD(HoldWorkFolder)
{
    platform::WorkFolder work(args.value(0), args.value(1));
    if (!work.IsValid())
        return 2;
    for (const QString& name : args.mid(2)) {
        QFile file(work.FilePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("work") != 4)
            return 3;
    }
    QFile out;
    QFile in;
    if (!out.open(stdout, QIODevice::WriteOnly) || !in.open(stdin, QIODevice::ReadOnly))
        return 4;
    out.write(QFile::encodeName(work.Path()) + '\n');
    out.flush();
    in.readLine();
    return 0;
}

class WorkFolderTest : public qvil::test::WorldRootTest {
protected:
    // A child that holds a work folder with those files; the folder's path.
    QString Hold(QProcess& child, const QString& prefix, const QStringList& names)
    {
        const QStringList command = qvil::test::ChildCommand(
            u"HoldWorkFolder"_qs, QStringList { Parent(), prefix } + names);
        child.start(command.first(), command.mid(1));
        if (!child.waitForReadyRead(kHolderTimeoutMs))
            return {};
        return QFile::decodeName(child.readLine().trimmed());
    }

    static void Kill(QProcess& child)
    {
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(kHolderTimeoutMs);
    }

    QString Parent() const { return RootPath(u"temp"_qs); }

    static bool Ours(const QString& name) { return name == u"Fax.tiff" || name == u"Fax.jpg"; }
};

TEST_F(WorkFolderTest, AFolderIsTheProcesssOwnAndGoesWithTheObject)
{
    QString path;
    {
        platform::WorkFolder work(Parent(), u"Qviltmp-"_qs);
        ASSERT_TRUE(work.IsValid()) << work.ErrorString().toStdString();
        path = work.Path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"Qviltmp-"));
        EXPECT_EQ(QFileInfo(path).fileName().size(), 14);
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
        qvil::test::WriteFile(work.FilePath(u"Fax.tiff"_qs), "fax");
        // Held: a clean-up in the same moment leaves it whole.
        EXPECT_EQ(platform::RemoveLeftWorkFolders(Parent(), u"Qviltmp-"_qs, Ours), QStringList());
        EXPECT_TRUE(QFile::exists(work.FilePath(u"Fax.tiff"_qs)));
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    for (const char* prefix : { "", "a/b", ".." }) {
        SCOPED_TRACE(prefix);
        platform::WorkFolder refused(Parent(), QString::fromLatin1(prefix));
        EXPECT_FALSE(refused.IsValid());
        EXPECT_FALSE(refused.ErrorString().isEmpty());
    }
}

// What killed processes left goes; what a live process holds, a file of another name and a
// folder named otherwise stay.
TEST_F(WorkFolderTest, TheCleanUpRemovesOnlyWhatEndedProcessesLeftOfTheirOwn)
{
    QProcess alive;
    const QString held = Hold(alive, u"Qviltmp-"_qs, { u"Fax.tiff"_qs, u"Fax.jpg"_qs });
    ASSERT_FALSE(held.isEmpty());
    QProcess killed;
    const QString left = Hold(killed, u"Qviltmp-"_qs, { u"Fax.tiff"_qs, u"Fax.jpg"_qs });
    ASSERT_FALSE(left.isEmpty());
    QProcess stranger;
    const QString mixed = Hold(stranger, u"Qviltmp-"_qs, { u"Fax.tiff"_qs, u"notes.txt"_qs });
    ASSERT_FALSE(mixed.isEmpty());
    QProcess other;
    const QString otherKind = Hold(other, u"Other-"_qs, { u"Fax.tiff"_qs });
    ASSERT_FALSE(otherKind.isEmpty());
    Kill(killed);
    Kill(stranger);
    Kill(other);
    // Named as ours, but made by nobody's work folder: a folder the user keeps, and a link.
    QDir().mkpath(Parent() + u"/Qviltmp-keep"_qs);
    qvil::test::WriteFile(Parent() + u"/Qviltmp-keep/Fax.tiff"_qs, "kept");
    QDir().mkpath(RootPath(u"elsewhere"_qs));
    qvil::test::WriteFile(RootPath(u"elsewhere/Fax.tiff"_qs), "kept");
    ASSERT_TRUE(QFile::link(RootPath(u"elsewhere"_qs), Parent() + u"/Qviltmp-linked"_qs));

    const QStringList removed = platform::RemoveLeftWorkFolders(Parent(), u"Qviltmp-"_qs, Ours);

    EXPECT_EQ(removed, QStringList { left });
    EXPECT_FALSE(QFileInfo::exists(left));
    struct Kept {
        const char* what;
        QString path;
    };
    const Kept kept[] = {
        { "held by a live process", held + u"/Fax.tiff"_qs },
        { "held by a live process", held + u"/Fax.jpg"_qs },
        { "a file of a name not ours", mixed + u"/notes.txt"_qs },
        { "another prefix", otherKind + u"/Fax.tiff"_qs },
        { "a name not a work folder's", Parent() + u"/Qviltmp-keep/Fax.tiff"_qs },
        { "behind a link", RootPath(u"elsewhere/Fax.tiff"_qs) },
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(QFileInfo::exists(k.path)) << k.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(mixed + u"/Fax.tiff"_qs)) << "its own file goes";
    alive.closeWriteChannel();
    ASSERT_TRUE(alive.waitForFinished(kHolderTimeoutMs));
    EXPECT_FALSE(QFileInfo::exists(held)) << "its holder removed it at its end";
}

} // namespace
