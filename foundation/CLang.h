#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <type_traits>

class QFile;
class QObject;
class QWidget;

/// The language store of a program: loads one ".lng" file (a version section, the program's
/// main section, its text sections and window sections), answers text look-ups with escapes
/// and arguments resolved, and localises and dumps windows. Nothing here fails its caller:
/// every problem is logged, a look-up that fails returns its key, a load that fails returns
/// false and leaves the store empty.
class CLang {
public:
    CLang();
    ~CLang();
    CLang(const CLang&) = delete;
    CLang& operator=(const CLang&) = delete;

    /// The key's text with escapes resolved and each "%s" / "%d" replaced by the next
    /// argument (strings or numbers). A missing key is logged and gives the key itself. A
    /// format the arguments do not fit is logged and returned without substitution.
    QString Item(const QString& key, const QVariantList& args = {});
    template <typename... Args>
    requires(sizeof...(Args) > 0) QString Item(const QString& key, const Args&... args)
    {
        return Item(key, QVariantList { Argument(args)... });
    }

    /// Full path of the loaded file; "" when none is loaded.
    QString FileName() const { return m_path; }
    QString LangID() const { return m_langId; }
    QString LangName() const { return m_langName; }

    /// Applies the window's section (named by its objectName) to the window and its controls,
    /// after dumping the window when dumping is switched on. Problems are logged; the window
    /// keeps what could not be applied.
    void LocalizeForm(QWidget* form);
    /// The same for a user control under the caller's section name and control collection.
    void LocalizeUserControl(
        const QString& name, QWidget* userControl, const QList<QObject*>& controls);
    /// Writes the window's texts as a window section into "Dump/<name>.txt" of the program
    /// folder. A failure is logged and leaves what was written so far.
    void DumpForm(QWidget* form);
    void DumpUserControl(
        const QString& name, QWidget* userControl, const QList<QObject*>& controls);

    /// When a language file found by searching is remembered in "LANG_": at once, or only
    /// when KeepFoundFile is called (a run that may yet be refused stores nothing).
    enum class Remember { Now, Later };
    /// Chooses the language file ("LANG", "LANG_", else a search of the program folder) and
    /// loads it with the main section; false (logged) when no file could be loaded.
    bool InitEx(const QString& mainSection, Remember remember = Remember::Now);
    /// Remembers in "LANG_" the file InitEx found by searching and was told to remember later;
    /// nothing when it found none so.
    void KeepFoundFile();
    /// Loads one file; false (logged) leaves the store empty.
    bool Init(const QString& path, const QString& mainSection);
    /// One item per valid ".lng" file of the folder: langid, CR LF, lang, CR LF, file name.
    /// Invalid files are skipped with a warning.
    QStringList GetAvailableLangs(const QString& folder, const QString& skipFile);

    /// "LANG": per-user, else machine, else "EN".
    QString RegLangID();
    void SetRegLangID(const QString& value);
    /// "LANG_": per-user, else the machine's when both "LANG" values agree, else "".
    QString RegLangFile();
    void SetRegLangFile(const QString& value);

private:
    /// Tab padding of a dump line: TABs before the first "=" so that it stands at column
    /// 8 * tabColumns (tab stops every 8 columns).
    static QString PadToTab(const QString& line, int tabColumns = 4);
    /// A text as it is written inside the quotes of a language file entry.
    static QString EscapeString(const QString& text);

    using Table = QHash<QString, QString>;

    static QVariant Argument(const QString& value) { return value; }
    static QVariant Argument(const char* value) { return QString::fromUtf8(value); }
    template <typename T>
    requires std::is_arithmetic_v<T>
    static QVariant Argument(T value) { return QVariant::fromValue(value); }
    static QVariant Argument(const QVariant& value) { return value; }

    void Reset();
    std::optional<Table> GetSection(const QString& path, const QString& section);
    bool ReadSection(const QString& path, const QString& section, Table& table,
        const QString& prefix, QStringList* keyList);
    bool LoadFile(const QString& path, const QString& mainSection);
    QString sprintf1(const QString& format, const QVariantList& args);
    QString sprintf2(const QString& text);
    void ReloadIfChanged();
    void LocalizeControls(const QString& section, QWidget* window, const QList<QObject*>& controls);
    void DumpControls(const QString& name, QWidget* window, const QList<QObject*>& controls);
    void DumpControl(
        QObject* control, const QString& name, QFile& file, const QString& pictureFolder);

    static QString GetRegString(const QString& name, const QString& defaultText, bool perUser,
        const QString& keyPath = QString());
    static bool SetRegString(const QString& name, const QString& value, bool perUser,
        const QString& keyPath = QString());

    Table m_texts;
    QHash<QString, QStringList> m_keyLists;
    QString m_path;
    QString m_langId;
    QString m_langName;
    QString m_mainSection;
    QDateTime m_loadTime;
    int m_dumpMode = 0;
    /// The file InitEx found by searching, not yet remembered.
    QString m_foundFile;
    // The file being loaded, read once for all its sections.
    QString m_readingPath;
    std::optional<QStringList> m_readingLines;
};

/// The program's one language store, for its whole run (created empty on first use).
CLang& Lang();
