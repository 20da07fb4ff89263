#include "desktop/CLang.h"

#include "app_log/CAppLog.h"
#include "foundation/CIniFile.h"
#include "foundation/CWinReg.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace desktop {

namespace {

const QString kLangSource = QStringLiteral("CLang.GetText");

QString ReadRegString(CWinReg::Handle root, const QString& keyPath, const QString& name)
{
    CWinReg reg;
    if (!reg.InitForRead(root, keyPath))
        return {};
    const QString value = reg.GetString(name, QString());
    reg.CloseKey();
    return value;
}

} // namespace

QString UnescapeLangText(const QString& text)
{
    QString unescaped;
    unescaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            unescaped += c;
            continue;
        }
        // A backslash at the very end is dropped.
        if (++i >= text.size())
            break;
        const QChar next = text[i];
        unescaped += next == u'n' ? QChar(u'\n')
            : next == u'r'        ? QChar(u'\r')
            : next == u't'        ? QChar(u'\t')
                                  : next;
    }
    QString result;
    result.reserve(unescaped.size());
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        result += unescaped[i];
        if (unescaped[i] == u'"' && i + 1 < unescaped.size() && unescaped[i + 1] == u'"')
            ++i;
    }
    return result;
}

bool ReadLangFileVersion(const QString& path, QString& lang, QString& langid)
{
    CIniFile ini;
    ini.SetFileName(path);
    const QString version = QStringLiteral("version");
    const QString signature = ini.GetString(version, QStringLiteral("signature"), QString());
    if (signature.compare(u"Korvane.LangLngFile", Qt::CaseInsensitive) != 0)
        return false;
    lang = ini.GetString(version, QStringLiteral("lang"), QString());
    langid = ini.GetString(version, QStringLiteral("langid"), QString());
    return !lang.isEmpty() && !langid.isEmpty();
}

std::vector<LangFileInfo> FindLangFiles(const QString& folder, const QString& pattern)
{
    std::vector<LangFileInfo> found;
    QDir dir(folder);
    dir.setNameFilters({ pattern });
    // File-name order, so the choice among two files of one language does not depend on the
    // file system's order.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        LangFileInfo info;
        info.path = dir.filePath(name);
        if (ReadLangFileVersion(info.path, info.lang, info.langid))
            found.push_back(std::move(info));
    }
    return found;
}

void CLang::Clear()
{
    m_filePath.clear();
    m_lang.clear();
    m_langId.clear();
    m_mainSection.clear();
}

bool CLang::LoadFile(const QString& path, const QString& mainSection)
{
    Clear();
    QString lang;
    QString langid;
    if (!ReadLangFileVersion(path, lang, langid))
        return false;
    m_filePath = path;
    m_lang = lang;
    m_langId = langid;
    m_mainSection = mainSection;
    return true;
}

QString CLang::GetRegLangID(const QString& keyPath) const
{
    QString id = ReadRegString(CWinReg::HKEY_CURRENT_USER, keyPath, QStringLiteral("LANG"));
    if (id.isEmpty())
        id = ReadRegString(CWinReg::HKEY_LOCAL_MACHINE, keyPath, QStringLiteral("LANG"));
    return id.isEmpty() ? QStringLiteral("EN") : id;
}

QString CLang::GetRegLangFile(const QString& keyPath) const
{
    const QString file
        = ReadRegString(CWinReg::HKEY_CURRENT_USER, keyPath, QStringLiteral("LANG_"));
    if (!file.isEmpty())
        return file;
    // The machine's file only fits when the machine's language is also the user's.
    if (ReadRegString(CWinReg::HKEY_LOCAL_MACHINE, keyPath, QStringLiteral("LANG"))
        == ReadRegString(CWinReg::HKEY_CURRENT_USER, keyPath, QStringLiteral("LANG")))
        return ReadRegString(CWinReg::HKEY_LOCAL_MACHINE, keyPath, QStringLiteral("LANG_"));
    return {};
}

void CLang::SetRegLangFile(const QString& keyPath, const QString& fileName) const
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, keyPath, true))
        return;
    (void)reg.SetString(QStringLiteral("LANG_"), fileName);
    reg.CloseKey();
}

bool CLang::InitEx2(const QString& keyPath, const QString& folder, const QString& pattern,
    const QString& mainSection)
{
    const QString id = GetRegLangID(keyPath);
    QString remembered = GetRegLangFile(keyPath);
    // A remembered name with a folder part could lead out of the program folder: it is
    // searched for instead.
    if (remembered.contains(u'/') || remembered.contains(u'\\'))
        remembered.clear();
    QString path = remembered.isEmpty() ? QString() : folder + u'/' + remembered;
    QString tried;
    Clear();
    if (!path.isEmpty()) {
        if (!LoadFile(path, mainSection)) {
            tried = path;
            path.clear();
            remembered.clear();
        } else if (m_langId.compare(id, Qt::CaseInsensitive) == 0) {
            return true;
        } else {
            tried = path;
            path.clear();
            remembered.clear();
            SetRegLangFile(keyPath, QString());
        }
        Clear();
    }
    for (const LangFileInfo& info : FindLangFiles(folder, pattern)) {
        if (info.path.compare(tried, Qt::CaseInsensitive) != 0
            && info.langid.compare(id, Qt::CaseInsensitive) == 0) {
            path = info.path;
            remembered = QFileInfo(info.path).fileName();
            break;
        }
    }
    if (path.isEmpty()) {
        AppLog().Error(QStringLiteral("CLang::InitEx2"),
            QStringLiteral("Cant find lang file by langID=%1").arg(id));
        return false;
    }
    if (!LoadFile(path, mainSection))
        return false;
    SetRegLangFile(keyPath, remembered);
    return true;
}

void CLang::ErrorOnce(const QString& message)
{
    {
        QMutexLocker locker(&m_loggedLock);
        if (m_logged.contains(message))
            return;
        m_logged.insert(message);
    }
    AppLog().Error(kLangSource, message);
}

QString CLang::GetText(const QString& key, const QString& section)
{
    if (key.isEmpty()) {
        ErrorOnce(QStringLiteral("assert - key is null"));
        return {};
    }
    if (section.isEmpty() && m_mainSection.isEmpty()) {
        ErrorOnce(QStringLiteral("assert - section is empty"));
        return {};
    }
    const QString name = section.isEmpty() ? m_mainSection : m_mainSection + u'.' + section;
    CIniFile ini;
    ini.SetFileName(m_filePath);
    const QString value = ini.GetString(name, key, QString());
    if (value.isEmpty()) {
        ErrorOnce(QStringLiteral("value(key=\"%1\", section=\"%2\") is empty or not found")
                      .arg(key, section));
        return {};
    }
    return UnescapeLangText(value);
}

QString FormatLangText(const QString& format, const QStringList& args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (format[i + 1] == u's' && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

CLang& DesktopLang()
{
    static CLang lang;
    return lang;
}

} // namespace desktop
