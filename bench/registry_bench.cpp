// Enumerates the values and the subkeys of one key holding 1,000 and then 10,000 of each, in
// a fresh world root each, and prints the times (best of three passes) and how far the larger
// one is from ten times the smaller (1.00 is linear).
#include "platform/registry/Registry.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace reg = platform::registry;

namespace {

struct Times {
    double values = 0;
    double keys = 0;
    bool ok = false;
};

Times Measure(int count)
{
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    reg::Key key = 0;
    Times t;
    if (reg::CreateKey(reg::kCurrentUser, QStringLiteral("Software\\Bench"), 0xF003F, &key) != 0)
        return t;
    QList<reg::Change> changes;
    // Names whose sorted order differs from their creation order.
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1-%2").arg((i * 7919) % count).arg(i);
        changes.append(
            { reg::Change::Kind::SetValue, QString(), name, reg::kRegDword, QByteArray(4, '\0') });
        changes.append({ reg::Change::Kind::SetValue, name, QStringLiteral("v"), reg::kRegDword,
            QByteArray(4, '\0') });
    }
    if (reg::ApplyChanges(key, changes) != 0)
        return t;
    // The best of three passes, so that neither size pays for warming up caches alone.
    QString name;
    QElapsedTimer timer;
    std::uint32_t values = 0;
    std::uint32_t keys = 0;
    for (int pass = 0; pass < 3; ++pass) {
        timer.start();
        values = 0;
        while (reg::EnumValue(key, values, &name, 16384) == 0)
            ++values;
        const double valueSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        keys = 0;
        while (reg::EnumKey(key, keys, &name, 256) == 0)
            ++keys;
        const double keySeconds = double(timer.nsecsElapsed()) / 1e9;
        t.values = pass == 0 ? valueSeconds : std::min(t.values, valueSeconds);
        t.keys = pass == 0 ? keySeconds : std::min(t.keys, keySeconds);
    }
    reg::CloseKey(key);
    t.ok = values == std::uint32_t(count) && keys == std::uint32_t(count);
    return t;
}

} // namespace

int main()
{
    const Times small = Measure(1000);
    const Times large = Measure(10000);
    if (!small.ok || !large.ok) {
        std::fprintf(stderr, "registry_bench: the enumeration did not return every name\n");
        return 1;
    }
    std::printf("%-8s %14s %14s\n", "items", "values s", "subkeys s");
    std::printf("%-8d %14.4f %14.4f\n", 1000, small.values, small.keys);
    std::printf("%-8d %14.4f %14.4f\n", 10000, large.values, large.keys);
    std::printf("ratio 10,000 / (10 x 1,000): values %.2f, subkeys %.2f (1.00 is linear)\n",
        large.values / (10 * small.values), large.keys / (10 * small.keys));
    return 0;
}
