#include "fuzz/FuzzSupport.h"

#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

struct State {
    std::unique_ptr<QTemporaryDir> base;
    QString freshRoot;
    int freshCount = 0;
};

State& TheState()
{
    static State state;
    return state;
}

// Parsers log every bad record; at thousands of inputs a second that would be all the run does.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

void Init()
{
    State& state = TheState();
    if (state.base)
        return;
    state.base
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qvil-fuzz-XXXXXX"));
    if (!state.base->isValid()) {
        std::fprintf(stderr, "fuzz: cannot create a temporary folder\n");
        std::abort();
    }
    const QString root = state.base->path() + QStringLiteral("/root");
    QDir().mkpath(root);
    qputenv("QVIL_ROOT", QFile::encodeName(root));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!platform::InitWorldRoot()) {
        std::fprintf(stderr, "fuzz: cannot set up the world root\n");
        std::abort();
    }
    QDir().mkpath(platform::RootFolderPath(platform::RootFolder::Temp));
    QDir::setCurrent(root);
    if (!qEnvironmentVariableIsSet("QVIL_FUZZ_VERBOSE"))
        qInstallMessageHandler(Quiet);
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "qvil-fuzz";
        static char* argv[] = { name, nullptr };
        static auto* application = new QGuiApplication(argc, argv);
        Q_UNUSED(application);
    }
    // The first text drawn builds the font caches, which takes longer than a hang's limit on a
    // busy machine; it happens here, outside every input's time.
    QImage warm(64, 16, QImage::Format_Mono);
    QPainter painter(&warm);
    painter.drawText(0, 12, QStringLiteral("Fax"));
}

QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name)
{
    const QString path = platform::RootFolderPath(platform::RootFolder::Temp) + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qUtf8Printable(path));
        std::abort();
    }
    return path;
}

QString FreshRoot()
{
    State& state = TheState();
    const QString old = state.freshRoot;
    state.freshRoot = state.base->path() + QStringLiteral("/fresh-%1").arg(++state.freshCount);
    QDir().mkpath(state.freshRoot);
    qputenv("QVIL_ROOT", QFile::encodeName(state.freshRoot));
    QDir().mkpath(platform::RootFolderPath(platform::RootFolder::Temp));
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    return state.freshRoot;
}

} // namespace fuzz

// libFuzzer calls this once before the first input, so set-up time is not counted against one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    return 0;
}
