#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <map>
#include <string>

namespace qvil::test {

namespace {

std::map<std::string, ChildMain>& Children()
{
    static std::map<std::string, ChildMain> children;
    return children;
}

} // namespace

bool RegisterChild(const char* name, ChildMain main)
{
    Children()[name] = std::move(main);
    return true;
}

bool RunChildIfAsked(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::string(argv[1]) != "--qvil-child")
        return false;
    const auto it = Children().find(argv[2]);
    if (it == Children().end()) {
        *exitCode = 127;
        return true;
    }
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    *exitCode = it->second(args);
    return true;
}

QStringList ChildCommand(const QString& name, const QStringList& args)
{
    return QStringList { QCoreApplication::applicationFilePath(), QStringLiteral("--qvil-child"),
        name }
    + args;
}

int RunChild(const QString& name, const QStringList& args, int timeoutMs)
{
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace qvil::test
