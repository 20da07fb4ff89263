#include "outside/outlook/MailStoreProgram.h"

#include "outside/outlook/MailStore.h"
#include "platform/core/FileLock.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QTimer>

namespace outlook {

int RunMailStoreProgram()
{
    const QString source = QStringLiteral("MailStore");
    auto opened = MailStore::Open();
    if (!opened) {
        LogLine(source, u"cannot open the mail store: " + opened.error().text);
        return 1;
    }
    const std::shared_ptr<MailStore> store = *opened;
    const platform::FileLock single(store->Dir() + QStringLiteral("/program.lock"),
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
    if (!single.IsHeld())
        return 0;

    QTimer interval;
    interval.setSingleShot(true);
    bool running = false;
    bool again = false;
    // A request that comes while a run is going makes one more run after it: mail that came
    // into the Outbox meanwhile goes too.
    std::function<void()> run = [&] {
        if (running) {
            again = true;
            return;
        }
        running = true;
        do {
            again = false;
            const SendReport report = store->SendAndReceive();
            if (report.failed > 0)
                LogLine(
                    source, QStringLiteral("%1 message(s) stay in the Outbox").arg(report.failed));
        } while (again);
        running = false;
        const int minutes = store->ReadAccount().sendReceiveMinutes;
        if (minutes > 0)
            interval.start(minutes * 60 * 1000);
    };
    QObject::connect(&interval, &QTimer::timeout, run);

    platform::windows::Window window(kMailStoreWindowClass, kMailStoreCaption);
    window.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t,
                                  const QByteArray& data) -> std::intptr_t {
        const QString command = QString::fromUtf8(data).section(QChar(u'\0'), 0, 0);
        if (command.section(u',', 0, 0).trimmed().compare(kSendReceiveCommand, Qt::CaseInsensitive)
            != 0)
            return 0;
        // Answered at once; the run goes on in the event loop, so the sender is not held up.
        QTimer::singleShot(0, run);
        return -1;
    });
    QTimer::singleShot(0, run);
    return QCoreApplication::exec();
}

} // namespace outlook
