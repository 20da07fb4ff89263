// A stand-in for the tray in tests of the companion-window commands: it holds the tray's mutex,
// owns the tray's hidden window (and, when asked, the desktop program's) and records in
// <root>/receiver what it went through. Tests link it into their own temporary install folder
// under the tray's program name; it is never staged into the real one.
//
// QVIL_RECEIVER_MODE: "desktop" also owns the desktop program's window; "exit-before-window"
// takes the mutex, gives it up after a second, records the moment (steady clock,
// milliseconds) and ends without ever opening a window; "exit-before-window-once" does so
// only at the root's first start of it. The command "ExitReceiver" ends it
// after its answer, "EndWithoutAnswer" before.
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <chrono>
#include <unistd.h>

namespace {

QString RecordFolder()
{
    const QString folder = platform::WorldRoot() + u"/receiver";
    QDir().mkpath(folder);
    return folder;
}

void Append(const QString& name, const QByteArray& line)
{
    QFile file(RecordFolder() + u'/' + name);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

platform::windows::CopyDataHandler Recorder(const QByteArray& window)
{
    return [window](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
        const auto fields = WmCopyDataCommand::ReceiveCommand(
            dwData, data, QStringLiteral("TrayReceiver.OnCopyData"));
        if (!fields) {
            Append(QStringLiteral("commands.txt"), window + " refused");
            return std::intptr_t(0);
        }
        Append(QStringLiteral("commands.txt"),
            window + ' ' + QByteArray::number(data.size()) + ' ' + fields->join(u'|').toUtf8());
        if (fields->first() == u"ExitReceiver")
            QCoreApplication::quit();
        if (fields->first() == u"EndWithoutAnswer")
            ::_exit(0);
        return std::intptr_t(1);
    };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Append(QStringLiteral("starts.txt"), QByteArray::number(::getpid()));
    std::int32_t error = 0;
    auto mutex = platform::kernel::NamedMutex::Create(WmCopyDataCommand::kTrayMutex, true, &error);
    if (!mutex || error != 0) {
        Append(QStringLiteral("starts.txt"), "second instance");
        return 0;
    }
    const QString mode = qEnvironmentVariable("QVIL_RECEIVER_MODE");
    if (mode == u"exit-before-window"
        || (mode == u"exit-before-window-once" && !QFile::exists(RecordFolder() + u"/exit.txt"))) {
        QThread::msleep(1000);
        mutex.reset();
        Append(QStringLiteral("exit.txt"),
            QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                                          .count())));
        return 0;
    }
    // The desktop window opens first: starters return once the tray's window is there, and
    // a test may look for the desktop's at once.
    std::unique_ptr<platform::windows::Window> desktop;
    if (mode == u"desktop") {
        desktop = std::make_unique<platform::windows::Window>(
            WmCopyDataCommand::kDesktopWindowClass, WmCopyDataCommand::kDesktopCaption);
        desktop->SetCopyDataHandler(Recorder("desktop"));
    }
    platform::windows::Window tray(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    tray.SetCopyDataHandler(Recorder("tray"));
    return QCoreApplication::exec();
}
