#include "foundation/mConfig.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "platform/core/SpecialFolders.h"

#include <array>

namespace mConfig {

namespace {

const QString kConfigSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice");

std::int32_t ReadLong(const QString& name, std::int32_t defaultValue)
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey))
        return defaultValue;
    const std::int32_t value = reg.GetLong(name, defaultValue);
    reg.CloseKey();
    return value;
}

QString ReadString(const QString& name)
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey))
        return {};
    const QString value = reg.GetString(name, QString());
    reg.CloseKey();
    return value;
}

// The first write creates the key path.
bool WriteLong(const QString& name, std::int32_t value)
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey, true))
        return false;
    const bool stored = reg.SetLong(name, value);
    reg.CloseKey();
    return stored;
}

bool WriteString(const QString& name, const QString& value)
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey, true))
        return false;
    const bool stored = reg.SetString(name, value);
    reg.CloseKey();
    return stored;
}

void EnsureFolder(const QString& path)
{
    if (!path.isEmpty() && !mFileUtils::DirExists(path))
        mFileUtils::MkDirRecursive(path);
}

QString DefaultSubFolder(const QString& name, bool create)
{
    const QString base = GetDefaultFaxFolder(false);
    if (base.isEmpty())
        return {};
    const QString path = base + u'/' + name;
    if (create)
        EnsureFolder(path);
    return path;
}

QString FaxFolder(const QString& valueName, QString (*defaultPath)(bool))
{
    QString path = ReadString(valueName);
    if (path.isEmpty())
        path = defaultPath(true);
    EnsureFolder(path);
    return path;
}

void SetFaxFolder(const QString& valueName, const QString& path, const QString& source)
{
    if (path.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("path is empty"), source);
        return;
    }
    WriteString(valueName, path);
    EnsureFolder(path);
}

QString SoundValueName(int index, const char* member)
{
    return QStringLiteral("FaxSounds(") + GetFaxSoundName(index) + u')' + QLatin1StringView(member);
}

} // namespace

void GetAutoprintIncoming(bool& enabled, QString& printer, bool& unlimited, std::int32_t& maxPages)
{
    enabled = false;
    printer.clear();
    unlimited = true;
    maxPages = 25;
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey))
        return;
    enabled = reg.GetLong(QStringLiteral("AutoprintIncoming"), 0) != 0;
    printer = reg.GetString(QStringLiteral("AutoprintIncoming.Printer"), QString());
    unlimited = reg.GetLong(QStringLiteral("AutoprintIncoming.Unlimited"), 0) != 0;
    maxPages = reg.GetLong(QStringLiteral("AutoprintIncoming.MaxPages"), 25);
    reg.CloseKey();
    if (printer.isEmpty())
        enabled = false;
    if (maxPages <= 0)
        unlimited = true;
}

bool SetAutoprintIncoming(
    bool enabled, const QString& printer, bool unlimited, std::int32_t maxPages)
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey, true))
        return false;
    // Every value is tried, also after one was refused, as before.
    bool stored = reg.SetLong(QStringLiteral("AutoprintIncoming"), enabled ? 1 : 0);
    stored &= reg.SetString(QStringLiteral("AutoprintIncoming.Printer"), printer);
    stored &= reg.SetLong(QStringLiteral("AutoprintIncoming.Unlimited"), unlimited ? 1 : 0);
    stored &= reg.SetLong(QStringLiteral("AutoprintIncoming.MaxPages"), maxPages);
    reg.CloseKey();
    return stored;
}

QString GetFaxInboxPath()
{
    return FaxFolder(QStringLiteral("InboxPath"), GetDefaultInboxPath);
}

QString GetFaxSentPath()
{
    return FaxFolder(QStringLiteral("SentPath"), GetDefaultSentPath);
}

void SetFaxInboxPath(const QString& path)
{
    SetFaxFolder(QStringLiteral("InboxPath"), path, QStringLiteral("SetFaxInboxPath"));
}

void SetFaxSentPath(const QString& path)
{
    SetFaxFolder(QStringLiteral("SentPath"), path, QStringLiteral("SetFaxSentPath"));
}

QString GetDefaultFaxFolder(bool create)
{
    // Without a documents folder there is no default: nothing is made at the file system's
    // root in its place.
    QString documents = platform::SpecialFolderPath(platform::SpecialFolder::Personal);
    if (documents.endsWith(u'/'))
        documents.chop(1);
    if (documents.isEmpty())
        return {};
    const QString path = documents + QStringLiteral("/QvilOffice");
    if (create)
        EnsureFolder(path);
    return path;
}

QString GetDefaultInboxPath(bool create)
{
    return DefaultSubFolder(QStringLiteral("Inbox"), create);
}

QString GetDefaultSentPath(bool create)
{
    return DefaultSubFolder(QStringLiteral("SentItems"), create);
}

QString GetOtlkInboxPath()
{
    return ReadString(QStringLiteral("OtlkInboxPath"));
}

QString GetOtlkSentPath()
{
    return ReadString(QStringLiteral("OtlkSentPath"));
}

void SetOtlkInboxPath(const QString& path)
{
    WriteString(QStringLiteral("OtlkInboxPath"), path);
}

void SetOtlkSentPath(const QString& path)
{
    WriteString(QStringLiteral("OtlkSentPath"), path);
}

bool GetImport2OutlookEnabled()
{
    if (!mMailFuncs::IsOutlookInstalled())
        return false;
    return ReadLong(QStringLiteral("Import2Outlook.Enabled"), 1) != 0;
}

bool GetImport2DiskEnabled()
{
    return ReadLong(QStringLiteral("Import2Disk.Enabled"), 1) != 0;
}

bool SetImport2OutlookEnabled(bool enabled)
{
    const bool stored = enabled && mMailFuncs::IsOutlookInstalled();
    return WriteLong(QStringLiteral("Import2Outlook.Enabled"), stored ? 1 : 0);
}

bool SetImport2DiskEnabled(bool enabled)
{
    return WriteLong(QStringLiteral("Import2Disk.Enabled"), enabled ? 1 : 0);
}

std::int32_t GetAutoImportInterval()
{
    const std::int32_t minutes = ReadLong(QStringLiteral("AutoImportInterval"), 30);
    return minutes > 0 ? minutes : 30;
}

bool SetAutoImportInterval(std::int32_t minutes)
{
    return WriteLong(QStringLiteral("AutoImportInterval"), minutes);
}

bool GetFaxSoundEnabled(int index)
{
    const QString name = SoundValueName(index, ".Enabled");
    CWinReg user;
    if (!user.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey))
        return false;
    // -2 marks a value that is missing or not a number: the machine's preset is asked then.
    std::int32_t value = user.GetLong(name, -2);
    user.CloseKey();
    if (value == -2) {
        CWinReg machine;
        if (!machine.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kConfigSettingsKey))
            return false;
        value = machine.GetLong(name, 0);
        machine.CloseKey();
    }
    return value != 0;
}

QString GetFaxSoundWav(int index)
{
    const QString name = SoundValueName(index, ".Wav");
    CWinReg user;
    if (!user.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigSettingsKey))
        return {};
    // "-" marks a missing value; a stored empty text is the user's choice and is kept.
    QString value = user.GetString(name, QStringLiteral("-"));
    user.CloseKey();
    if (value != u"-")
        return value;
    CWinReg machine;
    if (!machine.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kConfigSettingsKey))
        return {};
    value = machine.GetString(name, QString());
    machine.CloseKey();
    return value;
}

bool SetFaxSoundEnabled(int index, bool enabled)
{
    return WriteLong(SoundValueName(index, ".Enabled"), enabled ? 1 : 0);
}

bool SetFaxSoundWav(int index, const QString& path)
{
    return WriteString(SoundValueName(index, ".Wav"), path);
}

QString GetFaxSoundName(int index)
{
    static const std::array<const char*, 6> kNames
        = { "Sending", "Sent", "SentFailed", "Receiving", "Recived", "RecivedFailed" };
    if (index < 1 || index > static_cast<int>(kNames.size())) {
        mLogger::LogError(0, QStringLiteral("Assert failed"), QStringLiteral("mConfig::427"));
        return {};
    }
    return QLatin1StringView(kNames[index - 1]);
}

} // namespace mConfig
