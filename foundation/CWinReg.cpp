#include "foundation/CWinReg.h"

#include "platform/core/WinError.h"
#include "platform/registry/Registry.h"

#include <QList>
#include <QStringList>

namespace reg = platform::registry;

namespace {

// Buffer sizes of the classic reads; the fallback rules depend on them.
constexpr std::uint32_t kStringBuffer = 256;
constexpr std::uint32_t kLongStringBuffer = 65556;
constexpr std::uint32_t kNameBuffer = 255;

bool IsText(std::uint32_t type)
{
    return type == reg::kRegSz || type == reg::kRegExpandSz;
}

} // namespace

CWinReg::~CWinReg()
{
    CloseKey();
}

bool CWinReg::InitForAllAccess(Handle root, const QString& subKey, bool create)
{
    return InitForAccess(root, subKey, kKeyAllAccess, create);
}

bool CWinReg::InitForRead(Handle root, const QString& subKey)
{
    return InitForAccess(root, subKey, kKeyRead, false);
}

bool CWinReg::InitForWrite(Handle root, const QString& subKey, bool create)
{
    return InitForAccess(root, subKey, kKeyWrite, create);
}

bool CWinReg::InitForAccess(Handle root, const QString& subKey, std::uint32_t access, bool create)
{
    // A key still open here would leak its handle; callers close first, but be safe.
    CloseKey();
    reg::Key key = 0;
    const std::int32_t error = create ? reg::CreateKey(root, subKey, access, &key)
                                      : reg::OpenKey(root, subKey, access, &key);
    m_key = error == platform::kErrorSuccess ? key : 0;
    return m_key != 0;
}

void CWinReg::CloseKey()
{
    if (m_key) {
        reg::CloseKey(m_key);
        m_key = 0;
    }
}

bool CWinReg::SetString(const QString& name, const QString& text)
{
    return m_key && reg::SetValue(m_key, name, reg::kRegSz, reg::TextData(text)) == 0;
}

bool CWinReg::SetExpandString(const QString& name, const QString& text)
{
    return m_key && reg::SetValue(m_key, name, reg::kRegExpandSz, reg::TextData(text)) == 0;
}

QString CWinReg::GetString(const QString& name, const QString& defaultText) const
{
    if (!m_key)
        return {};
    std::uint32_t type = 0;
    std::uint32_t size = kStringBuffer;
    QByteArray data;
    std::int32_t error = reg::QueryValue(m_key, name, &type, &data, &size);
    if (error == platform::kErrorMoreData)
        error = reg::QueryValue(m_key, name, &type, &data, &size);
    if (error == platform::kErrorSuccess && IsText(type) && size > 0)
        return reg::TextFromData(data);
    if (error == platform::kErrorFileNotFound)
        return defaultText;
    return {};
}

QString CWinReg::GetLongString(const QString& name) const
{
    std::uint32_t type = 0;
    std::uint32_t size = kLongStringBuffer;
    QByteArray data;
    if (m_key && reg::QueryValue(m_key, name, &type, &data, &size) == 0 && IsText(type) && size > 0)
        return reg::TextFromData(data);
    return {};
}

bool CWinReg::SetLong(const QString& name, std::int32_t value)
{
    if (!m_key)
        return false;
    const auto u = std::uint32_t(value);
    const char bytes[4]
        = { char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff) };
    return reg::SetValue(m_key, name, reg::kRegDword, QByteArray(bytes, 4)) == 0;
}

namespace {

// Reads a 4-byte value of the given type as a little-endian number.
bool ReadFourBytes(reg::Key key, const QString& name, std::uint32_t wantedType, std::int32_t* out)
{
    std::uint32_t type = 0;
    std::uint32_t size = 4;
    QByteArray data;
    if (reg::QueryValue(key, name, &type, &data, &size) != 0 || type != wantedType)
        return false;
    // Fewer stored bytes leave the rest of the caller's buffer at zero.
    std::uint32_t u = 0;
    for (qsizetype i = 0; i < data.size() && i < 4; ++i)
        u |= std::uint32_t(std::uint8_t(data[i])) << (8 * i);
    *out = std::int32_t(u);
    return true;
}

} // namespace

std::int32_t CWinReg::GetLong(const QString& name, std::int32_t defaultValue) const
{
    if (!m_key)
        return 0;
    std::int32_t value = 0;
    return ReadFourBytes(m_key, name, reg::kRegDword, &value) ? value : defaultValue;
}

std::int32_t CWinReg::GetBinaryLong(const QString& name) const
{
    std::int32_t value = 0;
    return m_key && ReadFourBytes(m_key, name, reg::kRegBinary, &value) ? value : 0;
}

bool CWinReg::SetBool(const QString& name, bool value)
{
    return SetString(name, value ? QStringLiteral("yes") : QStringLiteral("no"));
}

bool CWinReg::GetBool(const QString& name) const
{
    return GetString(name, {}).toLower() == u"yes";
}

bool CWinReg::DeleteValue(const QString& name)
{
    return reg::DeleteValue(m_key, name) == 0;
}

bool CWinReg::Flush()
{
    return reg::FlushKey(m_key) == 0;
}

QString CWinReg::Values(int index) const
{
    QString name;
    if (index < 0 || reg::EnumValue(m_key, std::uint32_t(index), &name, kNameBuffer) != 0)
        return {};
    return name;
}

QString CWinReg::Keys(int index) const
{
    QString name;
    if (index < 0 || reg::EnumKey(m_key, std::uint32_t(index), &name, kNameBuffer) != 0)
        return {};
    return name;
}

bool CWinReg::DeleteKey(const QString& subKey)
{
    return reg::DeleteKey(m_key, subKey) == 0;
}

bool CWinReg::DeleteKeyOf(Handle root, const QString& subKey)
{
    return reg::DeleteKey(root, subKey) == 0;
}

void CWinReg::DeleteAllKeys()
{
    // Collect the names first: deleting while enumerating would shift the indexes.
    QStringList names;
    for (int i = 0;; ++i) {
        const QString name = Keys(i);
        if (name.isEmpty())
            break;
        names << name;
    }
    CWinReg child;
    for (const QString& name : names) {
        if (child.InitForAllAccess(m_key, name, false)) {
            child.DeleteAllKeys();
            child.CloseKey();
        }
        DeleteKey(name);
    }
}

bool CWinReg::DeleteKeyRec(const QString& subKey)
{
    CWinReg child;
    if (child.InitForAllAccess(m_key, subKey, false)) {
        child.DeleteAllKeys();
        child.CloseKey();
    }
    return DeleteKey(subKey);
}

bool CWinReg::QueryInfo(std::uint32_t* subKeys, std::uint32_t* values) const
{
    return reg::QueryInfoKey(m_key, subKeys, values) == 0;
}
