// A registry hive file as the registry opens it: checked on opening, then every key and value
// read as a walk of the settings tree would.
#include "fuzz/FuzzSupport.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>

namespace reg = platform::registry;

namespace {

int g_visits = 0;

void Walk(reg::Key key, int depth)
{
    for (std::uint32_t i = 0; i < 64 && g_visits < 512; ++i, ++g_visits) {
        QString name;
        if (reg::EnumValue(key, i, &name, 16384) != 0)
            break;
        std::uint32_t type = 0;
        QByteArray value(256, '\0');
        auto valueSize = std::uint32_t(value.size());
        (void)reg::QueryValue(key, name, &type, &value, &valueSize);
    }
    std::uint32_t subKeys = 0, values = 0;
    (void)reg::QueryInfoKey(key, &subKeys, &values);
    if (depth >= 8)
        return;
    for (std::uint32_t i = 0; i < 64 && g_visits < 512; ++i, ++g_visits) {
        QString name;
        if (reg::EnumKey(key, i, &name, 256) != 0)
            break;
        reg::Key child = 0;
        if (reg::OpenKey(key, name, reg::kKeyQueryValue | reg::kKeyEnumerateSubKeys, &child) != 0)
            continue;
        Walk(child, depth + 1);
        reg::CloseKey(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    // A new root each time: the registry keeps its connection to a hive by path.
    fuzz::FreshRoot();
    const QString folder = platform::RootFolderPath(platform::RootFolder::Registry);
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/user.db"));
    if (!file.open(QIODevice::WriteOnly))
        __builtin_trap();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    const QList<reg::HiveFailure> failures = reg::CheckHives();
    g_visits = 0;
    Walk(reg::kCurrentUser, 0);
    // A write must fail cleanly on a damaged hive, and never reset it.
    reg::Key key = 0;
    if (reg::CreateKey(reg::kCurrentUser, QStringLiteral("Software\\Fuzz"), 0xF003F, &key) == 0) {
        (void)reg::SetValue(
            key, QStringLiteral("Value"), reg::kRegSz, reg::TextData(QStringLiteral("x")));
        reg::CloseKey(key);
    }
    // A hive found damaged is left exactly as it was.
    for (const reg::HiveFailure& failure : failures) {
        if (failure.hive != u"HKEY_CURRENT_USER")
            continue;
        QFile again(folder + QStringLiteral("/user.db"));
        if (!again.open(QIODevice::ReadOnly) || again.readAll() != fuzz::Bytes(data, size))
            __builtin_trap();
    }
    return 0;
}
