// Send To as the file manager drives it: the drop handler registered from its module, found
// through the target's file type, given files and folders; a stub main program records the
// command line, whose list file the main program's own reader reads back.
#include "entry/SendToShlExt.h"

#include "foundation/CWinReg.h"
#include "main_services/MainCommandLine.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/shell/SendTo.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

namespace reg = platform::registry;

class SendToTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_install = RootPath(QStringLiteral("install"));
        m_args = RootPath(QStringLiteral("args.txt"));
        // The main program's stand-in writes the folder it works in and its command line, as
        // its starter handed it over, and ends.
        qvil::test::WriteFile(m_install + u"/QvilWzrd",
            "#!/bin/sh\npwd -P > '" + QFile::encodeName(RootPath(QStringLiteral("folder.txt")))
                + "'\nprintf '%s' \"$QVIL_CMDLINE\" > '" + QFile::encodeName(m_args) + "'\n");
        QFile::setPermissions(
            m_install + u"/QvilWzrd", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("DestDir"), m_install + u'/'));
        // Printable: ".pdf" and ".txt"; ".xyz" has no print command; ".bin" names its class
        // with a value that is no text.
        Associate(QStringLiteral(".pdf"), QStringLiteral("pdffile"), true);
        Associate(QStringLiteral(".txt"), QStringLiteral("txtfile"), true);
        Associate(QStringLiteral(".xyz"), QStringLiteral("xyzfile"), false);
        Associate(QStringLiteral(".bin"), QStringLiteral("binfile"), true);
        reg::Key bin = 0;
        ASSERT_EQ(
            reg::CreateKey(reg::kClassesRoot, QStringLiteral(".bin"), reg::kKeySetValue, &bin), 0);
        reg::SetValue(bin, QString(), reg::kRegBinary, QByteArray("binfile"));
        reg::CloseKey(bin);
        m_target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
        qvil::test::WriteFile(m_target, {});
        // The handler's messages are answered and recorded by the script.
        m_script.emplace(RootPath(QStringLiteral("dialogs.txt")));
        platform::forms::SetDialogService(&*m_script);
    }
    void TearDown() override
    {
        platform::forms::SetDialogService(nullptr);
        WorldRootTest::TearDown();
    }

    // The messages shown since the last call, one a line.
    QStringList TakeShown() const
    {
        const QString path = RootPath(QStringLiteral("dialogs.txt.shown"));
        const QString shown = QString::fromUtf8(qvil::test::ReadFile(path));
        QFile::remove(path);
        return shown.split(u'\n', Qt::SkipEmptyParts);
    }

    static void Associate(const QString& extension, const QString& documentClass, bool printto)
    {
        reg::Key key = 0;
        ASSERT_EQ(reg::CreateKey(reg::kClassesRoot, extension, reg::kKeySetValue, &key), 0);
        reg::SetValue(key, QString(), reg::kRegSz, reg::TextData(documentClass));
        reg::CloseKey(key);
        ASSERT_EQ(reg::CreateKey(reg::kClassesRoot,
                      documentClass
                          + (printto ? u"\\Shell\\printto\\command" : u"\\Shell\\open\\command"),
                      reg::kKeySetValue, &key),
            0);
        reg::CloseKey(key);
    }

    static void MakeRegistrationKeys()
    {
        for (const char* key :
            { "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers" }) {
            reg::Key k = 0;
            ASSERT_EQ(
                reg::CreateKey(reg::kLocalMachine, QString::fromLatin1(key), reg::kKeySetValue, &k),
                0);
            reg::CloseKey(k);
        }
    }

    // The files the main program's reader takes from the command line it was given.
    QStringList Listed()
    {
        const QString line = QString::fromUtf8(qvil::test::ReadFile(m_args));
        QFile::remove(m_args);
        if (!line.startsWith(u"new;;;;") || !line.endsWith(u"#;")) {
            ADD_FAILURE() << "command line: " << line.toStdString();
            return {};
        }
        // The main program's own reading of its command line; the list file goes once its
        // documents are taken, as the main program lets it go.
        const MainCommandLine command = MainCommandLine::Parse(line);
        command.DeleteListFiles();
        return command.files.mid(1);
    }

    int ErrorLines() const
    {
        return int(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log").count('\n'));
    }

    QString m_install;
    QString m_args;
    QString m_target;
    std::optional<platform::forms::DialogScript> m_script;
};

TEST_F(SendToTest, RegistrationNeedsItsKeysAndIsRemovedAgain)
{
    // Without the approval and printers keys nothing is registered.
    EXPECT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kEAccessDenied);
    reg::Key key = 0;
    EXPECT_EQ(
        reg::OpenKey(reg::kClassesRoot, QStringLiteral(".Shellmenu"), reg::kKeyQueryValue, &key),
        2);
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    CWinReg approved;
    ASSERT_TRUE(approved.InitForRead(CWinReg::HKEY_LOCAL_MACHINE,
        QStringLiteral(
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved")));
    EXPECT_EQ(approved.GetString(sendto::kSendToClsid, {}), QStringLiteral("QvilRecipient"));
    CWinReg type;
    ASSERT_TRUE(type.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Classes\\.Shellmenu")));
    EXPECT_EQ(type.GetString(QString(), {}), u"CLSID\\" + sendto::kSendToClsid);
    CWinReg drop;
    ASSERT_TRUE(drop.InitForRead(CWinReg::HKEY_LOCAL_MACHINE,
        u"Software\\Classes\\CLSID\\" + sendto::kSendToClsid + u"\\shellex\\DropHandler"));
    EXPECT_EQ(drop.GetString(QString(), {}), sendto::kSendToClsid);
    EXPECT_TRUE(platform::com::CreateObject(QStringLiteral("Shellmenu.SendToShlExt")).has_value());

    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Unregister),
        platform::com::kOk);
    EXPECT_EQ(
        reg::OpenKey(reg::kClassesRoot, QStringLiteral(".Shellmenu"), reg::kKeyQueryValue, &key),
        2);
    EXPECT_FALSE(platform::com::CreateObject(QStringLiteral("Shellmenu.SendToShlExt")).has_value());
    CWinReg after;
    ASSERT_TRUE(after.InitForRead(CWinReg::HKEY_LOCAL_MACHINE,
        QStringLiteral(
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved")));
    EXPECT_EQ(
        after.GetString(sendto::kSendToClsid, QStringLiteral("gone")), QStringLiteral("gone"));
}

TEST_F(SendToTest, PrintableFilesAndFoldersReachTheWizardWhole)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString folder = RootPath(QStringLiteral("docs; #1 & v2.0"));
    for (const char* name : { "b.xyz", "a.pdf", "sub/c.pdf", "z.txt", "noext" })
        qvil::test::WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    const QString text = RootPath(QStringLiteral("x.txt"));
    qvil::test::WriteFile(text, "x");
    const QString binary = RootPath(QStringLiteral("data.bin"));
    qvil::test::WriteFile(binary, "x");
    const QString lineEnd = RootPath(QStringLiteral("two\nlines.pdf"));
    qvil::test::WriteFile(lineEnd, "x");
    const QString quote = RootPath(QStringLiteral("say \"hi\".pdf"));
    qvil::test::WriteFile(quote, "x");
    const QString blank = RootPath(QStringLiteral(" blank.pdf"));
    qvil::test::WriteFile(blank, "x");
    const QString odd = RootPath(QStringLiteral("odd\nname.xyz"));
    qvil::test::WriteFile(odd, "x");
    struct Case {
        const char* what;
        QStringList dropped;
        std::int32_t result;
        QStringList listed; ///< empty: no main program started
        int errorLines;
        QStringList left; ///< the files a message names as not faxed: of no printable type
        QStringList gone = {}; ///< the files a message names as not faxed: not there
    };
    const QString gonePdf = RootPath(QStringLiteral("gone.pdf"));
    const QString goneXyz = RootPath(QStringLiteral("gone.xyz"));
    const Case cases[] = {
        { "a folder and a file, in the order dropped, sub-folders not entered", { folder, text }, 0,
            { folder + u"/a.pdf", folder + u"/z.txt", text }, 1,
            { folder + u"/b.xyz", folder + u"/noext" } },
        { "the same file twice", { text, text }, 0, { text, text }, 0, {} },
        { "nothing printable: refused, no main program", { binary, folder + u"/b.xyz" },
            platform::com::kEInvalidArg, {}, 1, {} },
        // A path that is gone is left out as an unprintable one is.
        { "a path that is gone: refused, no main program", { gonePdf }, platform::com::kEInvalidArg,
            {}, 1, {} },
        { "paths that are gone beside an unprintable file: refused", { gonePdf, binary, goneXyz },
            platform::com::kEInvalidArg, {}, 1, {} },
        { "a path that is gone beside a printable file is named, the rest goes on",
            { gonePdf, text }, 0, { text }, 1, {}, { gonePdf } },
        { "gone and unprintable files beside a printable one, each named for its reason",
            { text, goneXyz, binary, gonePdf }, 0, { text }, 2, { binary }, { goneXyz, gonePdf } },
        // A name with a line end or a double quote goes on the command line itself, in its
        // place among the others.
        { "paths a list line cannot carry reach the main program all the same",
            { lineEnd, quote, blank, text }, 0, { lineEnd, quote, blank, text }, 0, {} },
        { "a name a list cannot carry, between two it carries", { text, quote, blank }, 0,
            { text, quote, blank }, 0, {} },
        { "files that are not printable are named, the rest goes on", { binary, text, odd }, 0,
            { text }, 1, { binary, odd } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = ErrorLines();
        const QByteArray logged = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log");
        EXPECT_EQ(platform::shell::SendTo(m_target, c.dropped), c.result);
        EXPECT_EQ(ErrorLines() - before, c.errorLines);
        // What the message names is a line of the log in its words, with the files.
        const QString added = QString::fromUtf8(
            qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log").mid(logged.size()));
        for (const auto& [why, paths] :
            { std::pair { u"they are of no type that can be printed: "_qs, c.left },
                std::pair { u"they do not exist: "_qs, c.gone } }) {
            for (const QString& path : paths) {
                EXPECT_TRUE(added.contains(why)
                    && added.contains(u'"' + platform::log::EscapeControls(path) + u'"'))
                    << added.toStdString() << " / " << path.toStdString();
            }
        }
        const QStringList shown = TakeShown();
        if (c.left.isEmpty() && c.gone.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        } else {
            // One message that names each of them under its reason, a line each (a line end
            // shown escaped).
            ASSERT_EQ(shown.size(), 1);
            const QString unprintable = QStringLiteral(
                "These files are not faxed: they are of no type that can be printed.");
            const QString notThere
                = QStringLiteral("These files are not faxed: they do not exist.");
            const auto section = [&](const QString& reason) {
                const qsizetype at = shown[0].indexOf(reason);
                if (at < 0)
                    return QString();
                const qsizetype next = shown[0].indexOf(u"These files"_qs, at + reason.size());
                return shown[0].mid(at, next < 0 ? -1 : next - at);
            };
            for (const auto& [reason, paths] :
                { std::pair { unprintable, c.left }, std::pair { notThere, c.gone } }) {
                const QString named = section(reason);
                EXPECT_EQ(named.isEmpty(), paths.isEmpty()) << shown[0].toStdString();
                for (const QString& path : paths) {
                    EXPECT_TRUE(named.contains(u"\\n"_qs + platform::log::EscapeControls(path)))
                        << shown[0].toStdString() << " / " << path.toStdString();
                }
            }
        }
        if (c.listed.isEmpty()) {
            EXPECT_FALSE(QFile::exists(m_args));
            continue;
        }
        const QStringList listed = Listed();
        EXPECT_EQ(listed, c.listed)
            << listed.join(u'|').toStdString() << " / " << c.listed.join(u'|').toStdString();
    }
    // The list files went with the reader.
    EXPECT_TRUE(
        QDir(RootPath(QStringLiteral("temp"))).entryList({ QStringLiteral("zqo*") }).isEmpty());
}

// A refused selection is refused for what it holds: files that are gone are not called
// unprintable.
TEST_F(SendToTest, ARefusalSaysWhyTheChosenFilesCannotBeFaxed)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString odd = RootPath(QStringLiteral("notes.xyz"));
    qvil::test::WriteFile(odd, "x");
    const QString gone = RootPath(QStringLiteral("gone.pdf"));
    struct Case {
        const char* what;
        QStringList chosen;
        QString failure;
        QByteArray named; ///< the files as the log line names them
    };
    const Case cases[] = {
        { "unprintable", { odd }, u"no file of the selection is of a type that can be printed"_qs,
            '"' + odd.toUtf8() + '"' },
        { "gone", { gone, gone + u"2" }, u"no file of the selection exists"_qs,
            '"' + gone.toUtf8() + "\", \"" + gone.toUtf8() + "2\"" },
        { "gone and unprintable", { odd, gone },
            u"no file of the selection exists and is of a type that can be printed"_qs,
            '"' + odd.toUtf8() + "\", \"" + gone.toUtf8() + '"' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString failure;
        EXPECT_EQ(
            platform::shell::SendTo(m_target, c.chosen, &failure), platform::com::kEInvalidArg);
        EXPECT_EQ(failure.toStdString(), c.failure.toStdString());
        // The log line says what was not done, why and to which files, with no COM result
        // standing in for a system error code.
        const QByteArray errors = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log");
        const qsizetype before = errors.lastIndexOf("\r\n", errors.size() - 3);
        const QByteArray line = before < 0 ? errors : errors.mid(before + 2);
        EXPECT_TRUE(line.contains("Err[0] in (")) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QByteArray(")platform::shell::SendTo: nothing was faxed: "
            + c.failure.toUtf8() + ": " + c.named + "\r\n")))
            << line.toStdString();
        EXPECT_TRUE(TakeShown().isEmpty());
        EXPECT_FALSE(QFile::exists(m_args));
    }
}

TEST_F(SendToTest, BrokenTargetsAndAMissingMainProgramAreLoggedAndLeaveNoList)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString text = RootPath(QStringLiteral("x.txt"));
    qvil::test::WriteFile(text, "x");
    // Another type, and a class key whose drop handler names no class.
    EXPECT_EQ(platform::shell::SendTo(RootPath(QStringLiteral("a.pdf")), { text }), 2);
    reg::Key key = 0;
    ASSERT_EQ(
        reg::CreateKey(reg::kClassesRoot, QStringLiteral(".Broken"), reg::kKeySetValue, &key), 0);
    reg::SetValue(key, QString(), reg::kRegSz, reg::TextData(QStringLiteral("brokenclass")));
    reg::CloseKey(key);
    ASSERT_EQ(reg::CreateKey(reg::kClassesRoot, QStringLiteral("brokenclass\\shellex\\DropHandler"),
                  reg::kKeySetValue, &key),
        0);
    reg::SetValue(key, QString(), reg::kRegSz,
        reg::TextData(QStringLiteral("{00000000-0000-0000-0000-00000000BAD0}")));
    reg::CloseKey(key);
    EXPECT_EQ(platform::shell::SendTo(RootPath(QStringLiteral("t.Broken")), { text }),
        platform::com::kRegdbEClassNotReg);

    // A drop that cannot start the wizard: the list goes, one line of the handler says why,
    // and the caller is given the same reason, which its message shows (its own line).
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString failure;
    };
    const Case cases[] = {
        { "no main program", [&] { QFile::remove(m_install + u"/QvilWzrd"); },
            u"the main program cannot be started: there is no QvilWzrd that can be run in "_qs
                + m_install + u"/ (error 2)"_qs },
        { "no install folder set",
            [] {
                CWinReg machine;
                ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE,
                    QStringLiteral("Software\\Korvane\\QvilOffice"), false));
                ASSERT_TRUE(machine.DeleteValue(QStringLiteral("DestDir")));
            },
            u"the install folder is not set (the machine value \"DestDir\"), so the wizard "
            u"cannot be started"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const int before = ErrorLines();
        QString failure;
        EXPECT_EQ(platform::shell::SendTo(m_target, { text }, &failure), platform::com::kEFail);
        EXPECT_EQ(failure.toStdString(), c.failure.toStdString());
        EXPECT_EQ(ErrorLines() - before, 2);
        const QByteArray errors = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log");
        EXPECT_TRUE(
            errors.contains(QByteArray("SendToShlExt::Drop: " + c.failure.toUtf8() + "\r\n")))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QByteArray("platform::shell::SendTo: nothing was faxed: "
            + c.failure.toUtf8() + ": \"" + text.toUtf8() + "\"\r\n")))
            << errors.toStdString();
        EXPECT_TRUE(
            QDir(RootPath(QStringLiteral("temp"))).entryList({ QStringLiteral("zqo*") }).isEmpty());
    }
}

// A Send To that works says in the program's log what it handed to the wizard.
TEST_F(SendToTest, AWorkingSendToLogsTheFilesHandedToTheWizard)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString folder = RootPath(QStringLiteral("letters"));
    for (const char* name : { "a.pdf", "b.xyz", "c.txt" })
        qvil::test::WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    const QString lineEnd = RootPath(QStringLiteral("two\nlines.pdf"));
    qvil::test::WriteFile(lineEnd, "x");
    ASSERT_EQ(platform::shell::SendTo(m_target, { folder, lineEnd }), 0);
    EXPECT_EQ(Listed(), (QStringList { folder + u"/a.pdf", folder + u"/c.txt", lineEnd }));
    TakeShown();
    const QString log = QString::fromUtf8(qvil::test::ReadFile(
        platform::log::LogFolder() + u'/' + platform::ProgramName() + u".log"));
    const QString handed = u"Inf[0] in SendToShlExt::Drop: 3 document(s) handed to the wizard "
                           u"(process "_qs;
    const qsizetype at = log.indexOf(handed);
    ASSERT_GE(at, 0) << log.toStdString();
    const QString line = log.mid(at, log.indexOf(u"\r\n"_qs, at) - at);
    EXPECT_TRUE(line.endsWith(u"): \""_qs + folder + u"/a.pdf\", \""_qs + folder
        + u"/c.txt\", \""_qs + RootPath(QStringLiteral("two\\nlines.pdf")) + u'"'))
        << line.toStdString();
}

// The wizard runs on after the drop, for as long as the user takes: it works in the session's
// folder (the world root here), never in the install folder.
TEST_F(SendToTest, TheWizardWorksInTheSessionsFolder)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString text = RootPath(QStringLiteral("x.txt"));
    qvil::test::WriteFile(text, "x");
    ASSERT_EQ(platform::shell::SendTo(m_target, { text }), 0);
    EXPECT_EQ(Listed(), QStringList { text });
    EXPECT_EQ(qvil::test::ReadFile(RootPath(QStringLiteral("folder.txt"))).trimmed().toStdString(),
        QFile::encodeName(QFileInfo(Root()).canonicalFilePath()).toStdString());
}

TEST_F(SendToTest, AFolderOfTenThousandFilesIsListedInNameOrder)
{
    ASSERT_NO_FATAL_FAILURE(MakeRegistrationKeys());
    ASSERT_EQ(platform::com::RegisterServer(
                  QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register),
        platform::com::kOk);
    const QString folder = RootPath(QStringLiteral("many"));
    QDir().mkpath(folder);
    QStringList expected;
    for (int i = 9999; i >= 0; --i) {
        const QString path = folder + QStringLiteral("/f%1.pdf").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        expected.prepend(path);
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(platform::shell::SendTo(m_target, { folder }), 0);
    const QStringList listed = Listed();
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected) << "not in name order";
    // A bound, not a benchmark: the file manager's user waits on it.
    EXPECT_LT(timer.elapsed(), 30000);
}

} // namespace
