#pragma once

#include "platform/core/Types.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

/// The one way the suite shows a message box, an input box, the folder picker and the
/// file-open picker. Tests replace the service with ScriptedDialogs: answers are queued in
/// advance and every shown text is recorded, so no test ever waits for a person.
namespace platform::forms {

// Message box style: one button set, plus an icon, plus a default button.
constexpr std::uint32_t kMbOk = 0;
constexpr std::uint32_t kMbOkCancel = 1;
constexpr std::uint32_t kMbAbortRetryIgnore = 2;
constexpr std::uint32_t kMbYesNoCancel = 3;
constexpr std::uint32_t kMbYesNo = 4;
constexpr std::uint32_t kMbRetryCancel = 5;
constexpr std::uint32_t kMbIconCritical = 16;
constexpr std::uint32_t kMbIconQuestion = 32;
constexpr std::uint32_t kMbIconExclamation = 48;
constexpr std::uint32_t kMbIconInformation = 64;
constexpr std::uint32_t kMbDefButton2 = 256;
constexpr std::uint32_t kMbDefButton3 = 512;

// Message box answers: the button pressed.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

struct MessageBoxRequest {
    QString prompt;
    QString title;
    std::uint32_t style = kMbOk;
    Hwnd owner = 0;
    /// When set, looked at a few times a second while the box shows: once it is true the box
    /// closes by itself with its first answer (a box that waits for something says so only
    /// while it waits). A scripted service answers as scripted.
    std::function<bool()> closeWhen;
};

struct InputBoxRequest {
    QString prompt;
    QString title;
    QString defaultText;
    Hwnd owner = 0;
};

struct FolderRequest {
    QString initialPath; ///< selected when the picker opens
    Hwnd owner = 0;
};

struct OpenFileRequest {
    QString initialPath;
    Hwnd owner = 0;
    /// Pairs of description and pattern list ("Images\0*.bmp;*.tif\0"), each item ended by NUL.
    QString filter;
    QString title;
    bool hideReadOnly = false;
};

struct SaveFileRequest {
    QString initialPath; ///< the folder and the suggested name
    Hwnd owner = 0;
    /// Pairs of description and pattern list, as for OpenFileRequest.
    QString filter;
    QString title;
    /// Added (without its dot) to a chosen name that has no extension; "" adds none.
    QString defaultExtension;
    /// When set, the only extensions (without dots, any case) a chosen name may end in: any
    /// other name gets the default extension added, before the overwrite question is asked.
    QStringList extensions;
};

/// The answer of the button a message box opens with selected (its default button): the one
/// the style's default button names, else the first.
int DefaultAnswer(std::uint32_t style);

/// The answer a message box gives when it is closed without a choice (Escape, the close
/// button): Cancel where there is one, else No, else OK; Abort for Abort/Retry/Ignore.
int EscapeAnswer(std::uint32_t style);

/// The button a style offers first, second, third: the answers in the order shown.
QList<int> ButtonsOf(std::uint32_t style);

class DialogService {
public:
    virtual ~DialogService() = default;
    /// The button pressed (kIdOk ...). Modal to the owner when it is a window of this process.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    /// The text entered; std::nullopt when cancelled.
    virtual std::optional<QString> InputBox(const InputBoxRequest& request) = 0;
    /// The folder chosen; std::nullopt when cancelled.
    virtual std::optional<QString> BrowseForFolder(const FolderRequest& request) = 0;
    /// The file chosen; std::nullopt when cancelled.
    virtual std::optional<QString> OpenFile(const OpenFileRequest& request) = 0;
    /// The files chosen in one go, in the picker's order and never none; std::nullopt when
    /// cancelled. A service without a picker of several files answers with its OpenFile.
    virtual std::optional<QStringList> OpenFiles(const OpenFileRequest& request);
    /// The file name to save to, the default extension added; std::nullopt when cancelled.
    /// An existing file is only chosen after the picker asked whether to replace it.
    virtual std::optional<QString> SaveFile(const SaveFileRequest& request) = 0;
    /// A window of the caller's own that stands where a message box would (a notice whose
    /// buttons only close it), described by request as a box with that text would be: this
    /// service calls show, which shows the window modally, and answers kIdOk. A service for
    /// runs without a person (DialogScript) records it and answers it as that message box
    /// instead, so no unattended run waits on the window.
    /// Where nobody can answer the window (WhyNobodyCanAnswer), it is not shown: its text goes
    /// to the standard error and the answer is kIdOk.
    virtual int Notice(const MessageBoxRequest& request, const std::function<void()>& show);
};

/// Where a picker opens for the path its caller gives: that folder, or that file in its folder,
/// when the path is absolute and its folder exists; else the folder the user last chose a file
/// in (RememberPickedFolder), else the documents folder, with the given file name (a bare
/// name, or the name of a path whose folder is gone) kept. Never the process's working folder.
QString PickerStartPath(const QString& initialPath);

/// Remembers the folder of a file the user chose (or a folder chosen) in the user's settings,
/// so the next picker of any of the suite's programs opens there. Nothing for an empty path.
void RememberPickedFolder(const QString& path);

/// The variable by which whoever starts a run says that a driver answers the run's windows from
/// outside, through the window table (QvilWinCtl, a test, the demo): set to anything but "" or
/// "0". It matters only without a display.
constexpr char kWindowDriverVariable[] = "QVIL_WINDOW_DRIVER";

/// Why nobody could answer the window if the program showed it now and waited for it, in words
/// for a line of the log ("" when someone can): a person sees a program that has a screen;
/// without one (the offscreen platform) only a driver the run's starter declared
/// (kWindowDriverVariable) can, through the window's entry in the window table, which a full
/// disk may leave unwritten. Without a window (one not made yet) the entry is not asked about.
/// A dialog script answers message boxes and pickers, not the program's other windows: it
/// declares no driver.
QString WhyNobodyCanAnswer(QWidget* window = nullptr);

/// What a run that refused a window tells its user to do instead: "Run it in a desktop session,
/// or answer its windows with QvilWinCtl and set QVIL_WINDOW_DRIVER=1."
QString NobodyCanAnswerAdvice();

/// The line a run says where a window nobody could answer (WhyNobodyCanAnswer) cannot open,
/// what naming it ("window 'Address Book'", "wizard"): "The window 'Address Book' cannot open:
/// <why>. <NobodyCanAnswerAdvice>". "" where someone can answer it.
QString NobodyCanAnswerText(const QString& what, QWidget* window = nullptr);

/// Decides whether the window named can be shown, the one place every program asks before it
/// shows a window its run would wait on: where nobody can answer it, says NobodyCanAnswerText
/// once on standard error and as an error of the log (source: the caller), keeps it as the
/// program's refused window (RefusedWindow) and gives it; the window must then not be shown,
/// and a program whose run is that window ends with 1 before it stores anything. "" where
/// someone can answer it; nothing is said then.
QString RefuseWindowNobodyCanAnswer(
    const QString& what, const QString& source, QWidget* window = nullptr);

/// The line said for the first window this program refused (RefuseWindowNobodyCanAnswer), ""
/// when it refused none: a run that refused one ends with 1.
QString RefusedWindow();

/// The service in use: the installed one, else the real dialogs.
DialogService& Dialogs();
/// Installs a service (nullptr: the real dialogs). It must outlive its use.
void SetDialogService(DialogService* service);

/// The name with the default extension added when its file name has none.
QString WithDefaultExtension(const QString& path, const QString& extension);
/// The name a save picker answers for the request: the default extension added when the name
/// has none, or has one that is not among the request's extensions.
QString SavePathFor(const QString& path, const SaveFileRequest& request);

/// The file dialog filter Qt understands, made from a NUL-separated pair list: "*.*" becomes
/// "*" and ";" between patterns a blank; patterns the description shows already are shown once.
/// An empty list gives "" (all files).
QString QtFilterFromPairs(const QString& pairs);

/// Scripted dialogs for tests: installs itself for its lifetime (restoring the previous
/// service afterwards). Each kind of dialog takes the next answer of its own queue; a dialog
/// with no answer queued is recorded as unanswered and gets the cancel answer (EscapeAnswer,
/// std::nullopt), so a forgotten answer shows up in Unanswered() instead of hanging a test.
class ScriptedDialogs final : public DialogService {
public:
    enum class Kind { MessageBox, InputBox, Folder, OpenFile, SaveFile, OpenFiles };

    struct Shown {
        Kind kind;
        QString prompt; ///< message or input prompt
        QString title; ///< box or picker title
        std::uint32_t style = 0; ///< message box style
        Hwnd owner = 0;
        QString initial; ///< default text, initial folder or file
        QString filter; ///< the file picker's pair list as passed
        bool answered = false;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void AnswerMessageBox(int answer) { m_messageAnswers.enqueue(answer); }
    void AnswerInputBox(std::optional<QString> text) { m_inputAnswers.enqueue(std::move(text)); }
    void AnswerFolder(std::optional<QString> path) { m_folderAnswers.enqueue(std::move(path)); }
    void AnswerOpenFile(std::optional<QString> path) { m_fileAnswers.enqueue(std::move(path)); }
    /// An empty list is a cancelled picker, as std::nullopt is.
    void AnswerOpenFiles(std::optional<QStringList> paths)
    {
        m_filesAnswers.enqueue(std::move(paths));
    }
    /// The name as a person would type it: the default extension is added when it has none.
    void AnswerSaveFile(std::optional<QString> path) { m_saveAnswers.enqueue(std::move(path)); }

    /// Every dialog shown, in order.
    const QList<Shown>& AllShown() const { return m_shown; }
    /// The prompts of the message boxes shown, in order.
    QStringList MessagePrompts() const;
    /// How many dialogs found no queued answer.
    int Unanswered() const;
    /// Answers queued but not taken.
    qsizetype Pending() const;

    int MessageBox(const MessageBoxRequest& request) override;
    std::optional<QString> InputBox(const InputBoxRequest& request) override;
    std::optional<QString> BrowseForFolder(const FolderRequest& request) override;
    std::optional<QString> OpenFile(const OpenFileRequest& request) override;
    std::optional<QStringList> OpenFiles(const OpenFileRequest& request) override;
    std::optional<QString> SaveFile(const SaveFileRequest& request) override;

private:
    DialogService* m_previous;
    QList<Shown> m_shown;
    QQueue<int> m_messageAnswers;
    QQueue<std::optional<QString>> m_inputAnswers;
    QQueue<std::optional<QString>> m_folderAnswers;
    QQueue<std::optional<QString>> m_fileAnswers;
    QQueue<std::optional<QStringList>> m_filesAnswers;
    QQueue<std::optional<QString>> m_saveAnswers;
};

} // namespace platform::forms
