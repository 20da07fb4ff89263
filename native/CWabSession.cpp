#include "native/CWabSession.h"

#include "outside/wab/AddrBook.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <QRegularExpression>
#include <dlfcn.h>

namespace {

// The machine's record of the address book's module, as the system's own installation keeps it.
const QString kWabDllPathKey = QStringLiteral("Software\\Microsoft\\WAB\\DLLPath");
// The value's buffer, in characters, as the system's own readers size it.
constexpr std::uint32_t kWabPathChars = 260;

QString StoredModulePath()
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    if (reg::OpenKey(reg::kLocalMachine, kWabDllPathKey, reg::kKeyQueryValue, &key) != 0)
        return {};
    QByteArray data(int(kWabPathChars * 2), '\0');
    std::uint32_t size = kWabPathChars * 2;
    std::uint32_t type = 0;
    const std::int32_t read = reg::QueryValue(key, QString(), &type, &data, &size);
    reg::CloseKey(key);
    if (read != 0 || (type != reg::kRegSz && type != reg::kRegExpandSz))
        return {};
    QString text = QString::fromUtf8(data.left(int(size)));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QString ExpandedFromEnvironment(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString expanded;
    qsizetype at = 0;
    for (const QRegularExpressionMatch& match : reference.globalMatch(text)) {
        expanded += text.mid(at, match.capturedStart() - at);
        const QByteArray value = qgetenv(match.captured(1).toLocal8Bit().constData());
        expanded += value.isNull() ? match.captured() : QString::fromLocal8Bit(value);
        at = match.capturedEnd();
    }
    expanded += text.mid(at);
    return expanded;
}

} // namespace

QString CWabSession::ModulePath()
{
    QString path = StoredModulePath();
    if (path.contains(u'%')) {
        const QString expanded = ExpandedFromEnvironment(path);
        // An expansion longer than the buffer is not taken, as the system's would not fit.
        if (expanded.size() < qsizetype(kWabPathChars))
            path = expanded;
    }
    if (path.isEmpty())
        path = QStringLiteral("WAB32.DLL");
    if (path.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive))
        path = path.chopped(4) + QStringLiteral(".so");
    if (!path.contains(u'/'))
        path = platform::InstallDir() + u'/' + path;
    return path;
}

CWabSession::CWabSession()
{
    m_library = dlopen(QFile::encodeName(ModulePath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
        return;
    const auto open = reinterpret_cast<wab::WABOpenFn>(dlsym(m_library, wab::kWABOpenName));
    wab::AddrBook* book = nullptr;
    if (open && open(&book) == 0 && book) {
        m_book = book;
        return;
    }
    dlclose(m_library);
    m_library = nullptr;
}

CWabSession::~CWabSession()
{
    if (m_book)
        m_book->Release();
    if (m_library)
        dlclose(m_library);
}
