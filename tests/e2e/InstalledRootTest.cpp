#include "tests/e2e/InstalledRootTest.h"

#include "foundation/CWinReg.h"
#include "outside/telvox/EngineClient.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"

#include <QDir>
#include <QProcess>
#include <unistd.h>

namespace qvil::test {

void InstalledRootTest::SetUp()
{
    WorldRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
}

void InstalledRootTest::TearDown()
{
    telvox::StopEngineServer();
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void InstalledRootTest::SetUserValue(
    const QString& path, const QString& name, const QVariant& value)
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, path, true));
    if (value.typeId() == QMetaType::Int)
        key.SetLong(name, value.toInt());
    else
        key.SetString(name, value.toString());
}

QString InstalledRootTest::DefaultProfilePath()
{
    const QString profiles = QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles");
    CWinReg key;
    EXPECT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, profiles));
    return profiles + u'\\' + key.GetString(QStringLiteral("DefaultProfile"), {});
}

std::vector<platform::process::ProcessEntry> InstalledRootTest::RootProcesses()
{
    const QString root = QDir::cleanPath(platform::WorldRoot());
    std::vector<platform::process::ProcessEntry> found;
    for (const platform::process::ProcessEntry& p : platform::process::ListProcesses()) {
        if (p.pid != platform::ProcessId(::getpid())
            && platform::process::ProcessWorldRoot(p.pid) == root)
            found.push_back(p);
    }
    return found;
}

QStringList ListedDocuments(platform::Hwnd page)
{
    for (const platform::windows::ControlInfo& control :
        platform::windows::ListControls(page).value_or(
            std::vector<platform::windows::ControlInfo> {})) {
        if (control.name == u"lvAttaches")
            return control.items;
    }
    return {};
}

void StartMainProgram(QProcess& program, const QString& commandLine, const QString& dialogScript)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogScript);
    program.setProcessEnvironment(env);
    program.start(platform::InstallDir() + u"/QvilWzrd", { commandLine });
}

} // namespace qvil::test
