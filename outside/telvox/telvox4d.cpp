#include "outside/telvox/telvox4d.h"

#include "outside/telvox/EngineClient.h"

#include <QtEndian>

namespace telvox {

namespace {

constexpr int kRegisterTimeoutMs = 15000;

// One connection for the process: its end also ends the process's registrations.
EngineClient& AppClient()
{
    static EngineClient client;
    return client;
}

} // namespace

QByteArray MakeJobRecord(const QString& path, std::int16_t error)
{
    QByteArray record(kJobRecordSize, '\0');
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > kJobRecordMaxPath || bytes.contains('\0')) {
        error = kJobPathTooLong;
    } else {
        record.replace(kJobRecordPathOffset, bytes.size(), bytes);
    }
    qToLittleEndian<std::int16_t>(error, record.data() + kJobRecordErrorOffset);
    return record;
}

std::uint32_t FaxRegisterApp(const QByteArray& appName, platform::Hwnd window)
{
    if (appName.isEmpty() || window == 0)
        return 0;
    const auto answer
        = AppClient().Request({ { QStringLiteral("op"), QStringLiteral("registerApp") },
                                  { QStringLiteral("name"), QString::fromUtf8(appName) },
                                  { QStringLiteral("window"), qint64(window) } },
            kRegisterTimeoutMs);
    if (!answer || !answer->value(QStringLiteral("ok")).toBool())
        return 0;
    return std::uint32_t(answer->value(QStringLiteral("handle")).toInteger());
}

void FaxSubscribe(std::uint32_t handle, std::uint32_t flags)
{
    if (handle == 0)
        return;
    (void)AppClient().Request({ { QStringLiteral("op"), QStringLiteral("subscribeApp") },
        { QStringLiteral("handle"), qint64(handle) }, { QStringLiteral("flags"), qint64(flags) } });
}

void FaxUnregisterApp(std::uint32_t handle)
{
    if (handle == 0 || !AppClient().IsConnected())
        return;
    (void)AppClient().Request({ { QStringLiteral("op"), QStringLiteral("unregisterApp") },
        { QStringLiteral("handle"), qint64(handle) } });
}

} // namespace telvox
