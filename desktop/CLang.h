#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

/// The desktop program's language reader: it chooses one ".lng" file at start-up and then
/// reads each text from it at its lookup, so nothing but the file's path is kept. It differs
/// from the suite's shared reader (foundation/CLang.h) in its rules, hence its own namespace.
namespace desktop {

/// A language file found by FindLangFiles.
struct LangFileInfo {
    QString path;
    QString lang; ///< [version] "lang": the language's name
    QString langid; ///< [version] "langid" ("EN")
};

/// The language files of the folder that match the pattern ("*.lng", without regard to case),
/// in file-name order; files that are no language file are left out.
std::vector<LangFileInfo> FindLangFiles(const QString& folder, const QString& pattern);
/// Reads [version]: false unless "signature" is "Korvane.LangLngFile" (any case) and "lang" and
/// "langid" are both given.
bool ReadLangFileVersion(const QString& path, QString& lang, QString& langid);

class CLang {
public:
    CLang() = default;
    virtual ~CLang() = default;
    CLang(const CLang&) = delete;
    CLang& operator=(const CLang&) = delete;

    /// Chooses and loads the language file: the remembered "LANG_" of the settings key when it
    /// is of the "LANG" language, else the first file of that language in the folder, which
    /// "LANG_" then remembers. False, with one error line, when there is none.
    bool InitEx2(const QString& keyPath, const QString& folder, const QString& pattern,
        const QString& mainSection);
    /// Forgets the loaded file, then loads this one when it is a language file.
    bool LoadFile(const QString& path, const QString& mainSection);
    void Clear();

    /// The key's text from the main section (or "main.section"), with its escapes ("\n",
    /// "\r", "\t", "\\", "\x" for x) and doubled double quotes resolved; "" when missing,
    /// which is logged once per key and run (the window looks texts up every second).
    QString GetText(const QString& key, const QString& section = QString());

    QString GetRegLangID(const QString& keyPath) const;
    QString GetRegLangFile(const QString& keyPath) const;
    void SetRegLangFile(const QString& keyPath, const QString& fileName) const;

    QString FilePath() const { return m_filePath; }
    QString Lang() const { return m_lang; }
    QString LangId() const { return m_langId; }

private:
    void ErrorOnce(const QString& message);

    QString m_filePath;
    QString m_lang;
    QString m_langId;
    QString m_mainSection;
    QMutex m_loggedLock;
    QSet<QString> m_logged;
};

/// The process's one reader, which the desktop program's start-up initialises.
CLang& DesktopLang();

/// The text's escapes and doubled double quotes resolved as GetText does.
QString UnescapeLangText(const QString& text);

/// A language text used as a format: each "%s" takes the next argument, "%%" is "%", and
/// everything else stays as written (a "%s" past the arguments too). A translation is text,
/// not a printf format: it can never read an argument that is not there, and an argument is
/// never read as a format.
QString FormatLangText(const QString& format, const QStringList& args);

} // namespace desktop
