/*
 * Runs an installation's set-up in a fresh root and gives the end-to-end tests what they need to
 * act on it from outside: registry access, the root's process list, main program runs, the fax
 * engine and ready-made PDFs. A run is started with a command line and a dialog script file, then
 * followed through its process and the window table, because it is a separate process. The engine
 * is asked over its client connection, so a test compares what the engine itself holds with what a
 * run was told to do. The fixture's base must be set up first and torn down last, since the steps
 * between need the root.
 */
#include "tests/e2e/InstalledRootTest.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <unistd.h>

namespace qvil::test {

// A fatal failure in the set-up run returns from here at once; GoogleTest then skips the test body
// but still calls TearDown.
void InstalledRootTest::SetUp()
{
    WorldRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
}

void InstalledRootTest::TearDown()
{
    // The server goes down while the root still stands, and the class factories that StartEngine
    // registered are dropped before the base ends, so the next test registers its own.
    telvox::StopEngineServer();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void InstalledRootTest::SetUserValue(
    const QString& path, const QString& name, const QVariant& value)
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, path, true));
    // The variant's exact type decides: an int goes out as a number, while a bool or a 64-bit
    // integer takes the text branch, so QVariant(true) is written as "true".
    if (value.typeId() == QMetaType::Int)
        key.SetLong(name, value.toInt());
    else
        key.SetString(name, value.toString());
}

QString InstalledRootTest::DefaultProfilePath()
{
    const QString profiles = QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles");
    CWinReg key;
    // The function returns a value, so a fatal ASSERT cannot be used here: a failed read is
    // recorded and the caller carries on.
    EXPECT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, profiles));
    return profiles + u'\\' + key.GetString(QStringLiteral("DefaultProfile"), {});
}

std::vector<platform::process::ProcessEntry> InstalledRootTest::RootProcesses()
{
    // The roots are compared as plain strings, so a trailing slash or a ".." in this one would
    // make every comparison fail; cleanPath removes them.
    const QString root = QDir::cleanPath(platform::WorldRoot());
    std::vector<platform::process::ProcessEntry> found;
    for (const platform::process::ProcessEntry& p : platform::process::ListProcesses()) {
        if (p.pid != platform::ProcessId(::getpid())
            && platform::process::ProcessWorldRoot(p.pid) == root)
            found.push_back(p);
    }
    return found;
}

QProcessEnvironment InstalledRootTest::CronEnvironment() const
{
    const QString home = RootPath(QStringLiteral("home"));
    EXPECT_TRUE(QDir().mkpath(home));
    // This starts empty instead of from systemEnvironment(), so a variable that happens to be set
    // in the developer's session cannot help a job that cron would start without it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QVIL_ROOT"), platform::WorldRoot());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool InstalledRootTest::SendNowToBob(QProcess& run, const QString& document, int timeoutMs) const
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    WriteFile(script, {});
    // A '#' ends each entry and a ';' parts the fields: the document "/r/a.pdf" gives
    // "sendnow;;Bob#;5550102#;/r/a.pdf#".
    StartMainProgram(run, u"sendnow;;Bob#;5550102#;"_qs + document + u'#', script);
    if (run.waitForFinished(timeoutMs))
        return true;
    run.kill();
    // The second wait lets the killed process be reaped before the caller destroys its QProcess,
    // so a run that hangs can cost up to twice timeoutMs.
    run.waitForFinished(timeoutMs);
    return false;
}

void InstalledRootTest::StartEngine(platform::com::DispatchPtr& engine)
{
    // The class has to be registered before CreateObject can find it by its name.
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    // The control is handed out through the parameter because the ASSERT macros need a void
    // function; the caller's pointer then keeps it alive.
    engine = *control;
    ASSERT_TRUE(engine->Get(30).has_value());
}

std::string InstalledRootTest::Logs()
{
    return FilesText(mLogger::GetLogFolder());
}

QStringList ListedDocuments(platform::Hwnd page)
{
    // A page that cannot be read becomes an empty vector, so the loop does not run and the result
    // is the same empty list as for a page without this control.
    for (const platform::windows::ControlInfo& control :
        platform::windows::ListControls(page).value_or(
            std::vector<platform::windows::ControlInfo> {})) {
        if (control.name == u"lvAttaches")
            return control.items;
    }
    return {};
}

QStringList ListedRecipients(platform::Hwnd sendPage)
{
    for (const platform::windows::ControlInfo& control :
        platform::windows::ListControls(sendPage).value_or(
            std::vector<platform::windows::ControlInfo> {})) {
        if (control.name == u"lvRecipients")
            return control.items;
    }
    return {};
}

bool AddRecipient(
    platform::Hwnd sendPage, const QString& name, const QString& number, int timeoutMs)
{
    namespace win = platform::windows;
    // The count is taken before the click, as the mark to pass: with 2 recipients listed, the wait
    // ends when 3 are. The && chain stops at the first step that fails, so nothing is clicked with
    // a field left unfilled.
    const qsizetype listed = ListedRecipients(sendPage).size();
    return win::SetControlText(sendPage, QStringLiteral("txtRecipName"), name)
        && win::SetControlText(sendPage, QStringLiteral("txtRecipFax"), number)
        && win::ClickControl(sendPage, QStringLiteral("btnAdd")).has_value()
        && PumpUntil([&] { return ListedRecipients(sendPage).size() > listed; }, timeoutMs);
}

QMap<QString, QList<int>> EngineFaxesByName()
{
    QMap<QString, QList<int>> faxes;
    telvox::EngineClient client;
    // Asking must not start a server, or a test that checks for a stopped engine would bring it up
    // by looking.
    if (!client.Connect(telvox::EngineClient::StartServer::No))
        return faxes;
    // A call that ends between two of the lists moves its fax from one to the next: it is
    // counted once, by its id.
    QSet<qint64> seen;
    // The lists are read in the direction a call moves. A fax that moves on between two requests
    // then turns up again in a later list, where its id is recognised, instead of slipping past
    // into a list already read.
    for (const int log :
        { telvox::kLogPending, telvox::kLogSending, telvox::kLogSent, telvox::kLogFailed }) {
        const auto answer = client.Request({ { QStringLiteral("op"), QStringLiteral("list") },
            { QStringLiteral("log"), log }, { QStringLiteral("records"), true } });
        if (!answer)
            continue;
        const QJsonArray ids = answer->value(u"ids").toArray();
        const QJsonArray records = answer->value(u"faxes").toArray();
        // An id and its record belong together by position, so the loop ends with the shorter of
        // the two arrays.
        for (qsizetype i = 0; i < records.size() && i < ids.size(); ++i) {
            if (seen.contains(ids[i].toInteger()))
                continue;
            seen.insert(ids[i].toInteger());
            // A new name starts with an empty list, and further faxes to it are appended: one of 1
            // page and one of 3 to Bob give Bob {1, 3}.
            faxes[records[i].toObject().value(u"ToName").toString()]
                << records[i].toObject().value(u"Pages").toInt();
        }
    }
    return faxes;
}

void StartMainProgram(QProcess& program, const QString& commandLine, const QString& dialogScript)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogScript);
    program.setProcessEnvironment(env);
    // The command line travels as one argument with no shell between, so its spaces, quotes and
    // semicolons arrive unchanged. The call returns without waiting for the program to end; that
    // is left to the caller.
    program.start(platform::InstallDir() + u"/QvilWzrd", { commandLine });
}

QProcessEnvironment SendStepPauseEnvironment(const QString& dialogScript)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogScript);
    // A library that is already preloaded is kept in front: "a.so" becomes "a.so:" plus the pause
    // library, and with nothing set there is no leading colon.
    const QString preloaded = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
        (preloaded.isEmpty() ? QString() : preloaded + u':')
            + QStringLiteral(QVIL_SEND_STEP_PAUSE));
    return env;
}

QByteArray PagesPdf(int pages)
{
    // Objects are numbered by their place in this list, so the appends below must keep the order
    // the references assume. With 2 pages: 1 is the catalog, 2 the page tree, 3 and 4 the pages, 5
    // and 6 their contents, 7 the font.
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents "
                + QByteArray::number(3 + pages + i) + " 0 R /Resources << /Font << /F1 "
                + QByteArray::number(3 + 2 * pages) + " 0 R >> >> >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray text
            = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        // The length counts the text's bytes alone; the line break before "endstream" is not part
        // of it.
        objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text
                + "\nendstream";
    }
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype n = 0; n < objects.size(); ++n) {
        // The offset is noted before the object is appended, because the cross-reference table
        // must point at the first byte of its "n 0 obj" line.
        offsets << pdf.size();
        pdf += QByteArray::number(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count has one more than the objects, for the free entry 0: 7 objects give 8. An entry
    // must be exactly 20 bytes, which is why the offset is padded to 10 digits and a space stands
    // before the line break.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace qvil::test
