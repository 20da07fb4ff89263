/*
 * Shows message boxes, input boxes and file or folder pickers behind one replaceable service, and
 * decides whether a window can be shown at all. Callers reach it through Dialogs(), which gives
 * the service in g_service or else the Qt widgets. The Qt service first asks whether anybody can
 * answer, so a run without a display gets a default or a cancel instead of waiting. Its file
 * pickers start from the folder kept in the registry by the last successful pick and store the new
 * one. ScriptedDialogs puts itself into g_service for its lifetime and answers from queues, using
 * the same button and extension rules as the real dialogs.
 */
#include "platform/forms/Dialogs.h"

#include "platform/core/SpecialFolders.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

namespace platform::forms {

namespace {

// Covers each answer ButtonsOf can give. An answer added there needs a case here too, or
// MessageBox would ask Qt for NoButton and get no button to put in its list.
QMessageBox::StandardButton StandardButtonOf(int answer)
{
    switch (answer) {
    case kIdOk:
        return QMessageBox::Ok;
    case kIdCancel:
        return QMessageBox::Cancel;
    case kIdAbort:
        return QMessageBox::Abort;
    case kIdRetry:
        return QMessageBox::Retry;
    case kIdIgnore:
        return QMessageBox::Ignore;
    case kIdYes:
        return QMessageBox::Yes;
    case kIdNo:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// The icon is a number in bits 4 to 7, not a set of flags: 48 is also 16 + 32, so the whole field
// is compared. Style 308 (256 + 48 + 4) masks to 48 and gives Warning, whatever its button set and
// default button.
QMessageBox::Icon IconOf(std::uint32_t style)
{
    switch (style & 0xF0) {
    case kMbIconCritical:
        return QMessageBox::Critical;
    case kMbIconQuestion:
        return QMessageBox::Question;
    case kMbIconExclamation:
        return QMessageBox::Warning;
    case kMbIconInformation:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A message box is a window of the table like a form, so a driver reads its text and
// clicks its buttons by their captions ("Yes", "OK") as it drives forms.
void JoinWindowTable(QMessageBox& box, Hwnd owner)
{
    // The label is found by the object name Qt gives it internally, so a Qt without that name
    // leaves the label unnamed rather than failing.
    if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        text->setObjectName(QStringLiteral("lblMessage"));
    // Qt marks the shortcut letter of a caption with an ampersand, so "&Yes" becomes the name
    // "Yes". The buttons must already be on the box when this runs.
    for (QAbstractButton* button : box.buttons())
        button->setObjectName(QString(button->text()).remove(u'&'));
    SetWindowClass(&box, kDialogWindowClass);
    // Called for the entry it makes in the window table; the handle itself is not needed here.
    HandleOf(&box);
    if (owner != 0)
        SetOwner(&box, owner);
}

// The real dialogs, owned by the owner window when it is one of this process.
class WidgetDialogs final : public DialogService {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        // Owned by its owner window, which may go while the box waits (the program unloads it):
        // the box goes with it then, and is never freed twice.
        auto* box = new QMessageBox(IconOf(request.style), request.title, request.prompt,
            QMessageBox::NoButton, WindowOf(request.owner));
        const QPointer<QMessageBox> alive(box);
        // Deletes the box on each way out of the method. When the owner has already destroyed it,
        // the pointer is null and the delete does nothing.
        const auto release = qScopeGuard([&alive] { delete alive.data(); });
        // answers and buttons run in parallel: the same index means the same button in both. The
        // default, the escape and the clicked button are all translated through that index.
        const QList<int> answers = ButtonsOf(request.style);
        QList<QAbstractButton*> buttons;
        for (int answer : answers)
            buttons.append(box->addButton(StandardButtonOf(answer)));
        const int defaultAnswer = DefaultAnswer(request.style);
        // The index is never -1, because DefaultAnswer and EscapeAnswer both pick from ButtonsOf
        // for the same style.
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons[answers.indexOf(defaultAnswer)]));
        const int escape = EscapeAnswer(request.style);
        box->setEscapeButton(buttons[answers.indexOf(escape)]);
        // Comes after the buttons are added, because it names them, and before WhyNobodyCanAnswer,
        // which looks for the box's entry in the window table.
        JoinWindowTable(*box, request.owner);
        // A box nobody can answer (no screen and no driver, or no room for its entry in the
        // window table) would wait for good: the run takes the button a person would find
        // selected, and says the box's text where its caller looks.
        if (!WhyNobodyCanAnswer(box).isEmpty()) {
            process::SayOnStandardError(request.prompt);
            return defaultAnswer;
        }
        // Tells a close by closeWhen from a close by the user: both end exec, but the first must
        // give the first answer and the second the clicked or escape one.
        bool closedByItself = false;
        QTimer look;
        if (request.closeWhen) {
            // The box is the context object, so the connection ends with it if its owner destroys
            // it. The lambda uses locals by reference, which holds because the timer fires inside
            // exec, while this method is still running.
            QObject::connect(&look, &QTimer::timeout, box, [&] {
                if (!request.closeWhen())
                    return;
                closedByItself = true;
                look.stop();
                box->done(0);
            });
            // The first look comes after 250 ms, so a condition that is true from the start still
            // lets the box appear briefly.
            look.start(250);
        }
        box->exec();
        // Must come before anything reads the box again: when the owner was destroyed during exec,
        // box points to freed memory. The caller then gets the same answer as for a closed box.
        if (!alive)
            return escape;
        if (closedByItself)
            return answers.first();
        // A box closed without a click may have no clicked button; indexOf then gives -1 and the
        // escape answer stands in.
        const qsizetype clicked = buttons.indexOf(box->clickedButton());
        return clicked >= 0 ? answers[clicked] : escape;
    }

    std::optional<QString> InputBox(const InputBoxRequest& request) override
    {
        if (Refused(request.title, "input box"))
            return std::nullopt;
        // Needed to tell an empty text that was confirmed, which is returned as an empty string,
        // from a cancel, which is std::nullopt.
        bool ok = false;
        const QString text = QInputDialog::getText(WindowOf(request.owner), request.title,
            request.prompt, QLineEdit::Normal, request.defaultText, &ok);
        if (!ok)
            return std::nullopt;
        return text;
    }

    std::optional<QString> BrowseForFolder(const FolderRequest& request) override
    {
        if (Refused(QString(), "folder picker"))
            return std::nullopt;
        const QString folder = QFileDialog::getExistingDirectory(
            WindowOf(request.owner), QString(), PickerStartPath(request.initialPath));
        // Qt's static pickers report a cancel as an empty result, which is turned into
        // std::nullopt here and in the file pickers.
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }

    std::optional<QString> OpenFile(const OpenFileRequest& request) override
    {
        if (Refused(request.title, "file picker"))
            return std::nullopt;
        // Qt's picker has no "open as read-only" box, so hideReadOnly has nothing to hide.
        const QString file = QFileDialog::getOpenFileName(WindowOf(request.owner), request.title,
            PickerStartPath(request.initialPath), QtFilterFromPairs(request.filter));
        if (file.isEmpty())
            return std::nullopt;
        RememberPickedFolder(file);
        return file;
    }

    std::optional<QStringList> OpenFiles(const OpenFileRequest& request) override
    {
        if (Refused(request.title, "file picker"))
            return std::nullopt;
        const QStringList files = QFileDialog::getOpenFileNames(WindowOf(request.owner),
            request.title, PickerStartPath(request.initialPath), QtFilterFromPairs(request.filter));
        if (files.isEmpty())
            return std::nullopt;
        // The list is known to hold a file here, and files picked in one go come from one folder,
        // so the first stands for the rest.
        RememberPickedFolder(files.constFirst());
        return files;
    }

    std::optional<QString> SaveFile(const SaveFileRequest& request) override
    {
        if (Refused(request.title, "file picker"))
            return std::nullopt;
        // Owned by its owner window, as a message box is: it may go with it while it waits.
        const QPointer<SavePicker> picker(new SavePicker(request, WindowOf(request.owner)));
        // Same arrangement as in MessageBox: the guard frees the picker unless its owner has done
        // so already.
        const auto release = qScopeGuard([&picker] { delete picker.data(); });
        picker->setAcceptMode(QFileDialog::AcceptSave);
        picker->setDefaultSuffix(request.defaultExtension);
        // The order matters: the picker may be gone after exec, so the pointer is tested before
        // selectedFiles is called on it.
        if (picker->exec() != QDialog::Accepted || !picker || picker->selectedFiles().isEmpty())
            return std::nullopt;
        // accept has already put the completed name into the picker; a name that ends in one of
        // the request's extensions passes through unchanged.
        const QString file = SavePathFor(picker->selectedFiles().constFirst(), request);
        RememberPickedFolder(file);
        return file;
    }

private:
    // An input box or a picker nobody can answer would wait for good: it is not shown, and its
    // caller hears a cancel, as nothing was chosen.
    static bool Refused(const QString& title, const char* kind)
    {
        const QString what
            = title.isEmpty() ? QString::fromLatin1(kind) : u"window '"_qs + title + u'\'';
        // No window is passed, as the dialog is not made yet, so only the display and the driver
        // are checked, not the room in the window table. A refusal also writes the log and
        // standard error, and may set RefusedWindow.
        return !RefuseWindowNobodyCanAnswer(what, QStringLiteral("Dialogs")).isEmpty();
    }

    // The name is given its extension before the picker asks whether to replace a file, so
    // the question is about the file that is written.
    class SavePicker final : public QFileDialog {
    public:
        SavePicker(const SaveFileRequest& request, QWidget* owner)
            : QFileDialog(owner, request.title, PickerStartPath(request.initialPath),
                QtFilterFromPairs(request.filter))
            , m_request(request)
        {
        }

        // QFileDialog::accept is what asks about replacing a file, so the name has to be final
        // before it is called. With "pdf" as the default and only extension, a typed "notes.old"
        // is changed to "notes.old.pdf" and the question is about that file.
        void accept() override
        {
            if (const QStringList files = selectedFiles(); !files.isEmpty()) {
                const QString file = SavePathFor(files.constFirst(), m_request);
                if (file != files.constFirst())
                    selectFile(file);
            }
            QFileDialog::accept();
        }

    private:
        // A reference, not a copy: the picker must not outlive the request. SaveFile keeps to this
        // by deleting the picker before it returns.
        const SaveFileRequest& m_request;
    };
};

// Null means the real dialogs. The pointer owns nothing and has no lock, so whoever installs a
// service keeps it alive until it is replaced.
DialogService* g_service = nullptr;

// Where the pickers of every program of the user remember the last folder chosen.
const QString kPickerKey
    = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32");
const QString kLastFolderValue = QStringLiteral("LastFolder");

// Gives an empty string when the key or value cannot be read or the value is not a string. The
// folder may have been deleted since, so PickerStartPath checks that it still exists.
QString LastPickedFolder()
{
    registry::Key key = 0;
    if (registry::OpenKey(registry::kCurrentUser, kPickerKey, registry::kKeyQueryValue, &key) != 0)
        return {};
    QByteArray data(4096, '\0');
    // Holds the buffer's capacity going in and the length of the data coming out; the rest of the
    // 4096 bytes is cut off before the text is decoded.
    std::uint32_t size = std::uint32_t(data.size());
    std::uint32_t type = 0;
    const std::int32_t read = registry::QueryValue(key, kLastFolderValue, &type, &data, &size);
    // Closed before the result is examined, so the failure path does not leak the key.
    registry::CloseKey(key);
    if (read != 0 || type != registry::kRegSz)
        return {};
    return registry::TextFromData(data.left(size));
}

// Takes the oldest queued answer, or the fallback when the queue is empty, and reports through
// answered which it was. An answer queued as std::nullopt counts as answered, though the caller
// gets the same value as from the fallback.
template <typename T> T Take(QQueue<T>& queue, bool& answered, T fallback)
{
    answered = !queue.isEmpty();
    return answered ? queue.dequeue() : std::move(fallback);
}

} // namespace

// Standard error gets the bare prompt: unlike RefuseWindowNobodyCanAnswer, this writes no log line
// and leaves RefusedWindow as it was, so a notice that is not shown does not count as a refusal.
int DialogService::Notice(const MessageBoxRequest& request, const std::function<void()>& show)
{
    if (!WhyNobodyCanAnswer().isEmpty())
        process::SayOnStandardError(request.prompt);
    else
        show();
    return kIdOk;
}

std::optional<QStringList> DialogService::OpenFiles(const OpenFileRequest& request)
{
    const std::optional<QString> file = OpenFile(request);
    if (!file)
        return std::nullopt;
    return QStringList { *file };
}

// The set is a number in the low four bits. A value outside the known ones gives OK alone, so the
// list is never empty, which the calls to first() in DefaultAnswer and EscapeAnswer rely on.
QList<int> ButtonsOf(std::uint32_t style)
{
    switch (style & 0xF) {
    case kMbOkCancel:
        return { kIdOk, kIdCancel };
    case kMbAbortRetryIgnore:
        return { kIdAbort, kIdRetry, kIdIgnore };
    case kMbYesNoCancel:
        return { kIdYes, kIdNo, kIdCancel };
    case kMbYesNo:
        return { kIdYes, kIdNo };
    case kMbRetryCancel:
        return { kIdRetry, kIdCancel };
    }
    return { kIdOk };
}

int DefaultAnswer(std::uint32_t style)
{
    const QList<int> buttons = ButtonsOf(style);
    // The default button's position, counted from 0, sits in bits 8 to 11. Style 260 (256 + 4)
    // gives index 1 of Yes and No, so No. With 512 + 4 the index is 2, past the end of that list,
    // and Yes is taken.
    const auto index = qsizetype((style >> 8) & 0xF);
    return index < buttons.size() ? buttons[index] : buttons.first();
}

int EscapeAnswer(std::uint32_t style)
{
    const QList<int> buttons = ButtonsOf(style);
    // The order is the rule: a Yes/No/Cancel box holds both Cancel and No, and Cancel must win.
    for (int answer : { kIdCancel, kIdNo, kIdOk }) {
        if (buttons.contains(answer))
            return answer;
    }
    return buttons.first();
}

QString PickerStartPath(const QString& initialPath)
{
    const QString given = initialPath.trimmed();
    if (QDir::isAbsolutePath(given)) {
        const QFileInfo info(given);
        // The file itself need not exist, only its folder, so a suggested name for a new file is
        // kept as given.
        if (info.isDir() || QFileInfo(info.absolutePath()).isDir())
            return given;
    }
    // A relative name would open in the working folder: the folder the program happened to
    // be started in (the install folder, the session's home), which the user never chose.
    QString folder = LastPickedFolder();
    // The stored folder is checked anew on each call, because it may have been removed or its
    // drive taken away since it was written.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        folder = SpecialFolderPath(SpecialFolder::Personal);
    // With "/gone/report.pdf", whose folder no longer exists, the name "report.pdf" is appended to
    // the fallback folder. A path that ends in a slash names a folder, so it adds no name.
    const QString name = given.endsWith(u'/') ? QString() : QFileInfo(given).fileName();
    return name.isEmpty() ? folder : folder + u'/' + name;
}

void RememberPickedFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A path that does not exist, such as a new file about to be saved, is not a directory, so its
    // parent folder is taken.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // Picking again from the same folder causes no write to the registry.
    if (folder == LastPickedFolder())
        return;
    registry::Key key = 0;
    // A failure is dropped silently: the pick itself has succeeded, and the next picker merely
    // opens in an older folder.
    if (registry::CreateKey(registry::kCurrentUser, kPickerKey, registry::kKeySetValue, &key) != 0)
        return;
    (void)registry::SetValue(key, kLastFolderValue, registry::kRegSz, registry::TextData(folder));
    registry::CloseKey(key);
}

QString WhyNobodyCanAnswer(QWidget* window)
{
    // On any platform but offscreen a person is taken to be there, and neither the driver variable
    // nor the window table is consulted.
    if (QGuiApplication::platformName() != u"offscreen")
        return {};
    const QByteArray driver = qgetenv(kWindowDriverVariable);
    if (driver.isEmpty() || driver == "0")
        return QStringLiteral("there is no display, and %1 does not say that a driver "
                              "answers the program's windows")
            .arg(QLatin1StringView(kWindowDriverVariable));
    // Reached only when a driver is declared. The driver finds windows through the table, so a
    // window without an entry is as unanswerable as one without a driver.
    if (window && !IsEntered(window))
        return QStringLiteral("there is no display, and no room in the window table for the "
                              "window's entry");
    return {};
}

QString NobodyCanAnswerAdvice()
{
    return QStringLiteral("Run it in a desktop session, or answer its windows with QvilWinCtl and "
                          "set %1=1.")
        .arg(QLatin1StringView(kWindowDriverVariable));
}

// An empty result means the window can be shown; RefuseWindowNobodyCanAnswer builds its decision
// on that.
QString NobodyCanAnswerText(const QString& what, QWidget* window)
{
    const QString why = WhyNobodyCanAnswer(window);
    if (why.isEmpty())
        return {};
    return QStringLiteral("The %1 cannot open: %2. %3").arg(what, why, NobodyCanAnswerAdvice());
}

namespace {

QString& FirstRefusedWindow()
{
    static QString line;
    return line;
}

} // namespace

QString RefuseWindowNobodyCanAnswer(const QString& what, const QString& source, QWidget* window)
{
    const QString text = NobodyCanAnswerText(what, window);
    if (text.isEmpty())
        return {};
    log::Write(log::Kind::Error, 0, source, text);
    process::SayOnStandardError(text);
    // Each refusal is logged and printed, but only the first is kept, so later ones do not replace
    // it in RefusedWindow.
    if (FirstRefusedWindow().isEmpty())
        FirstRefusedWindow() = text;
    return text;
}

QString RefusedWindow()
{
    return FirstRefusedWindow();
}

DialogService& Dialogs()
{
    // Built on the first call. The choice is made anew on each call, so a reference kept by a
    // caller does not follow a later SetDialogService.
    static WidgetDialogs widgets;
    return g_service ? *g_service : widgets;
}

void SetDialogService(DialogService* service)
{
    g_service = service;
}

QString QtFilterFromPairs(const QString& pairs)
{
    QStringList parts = pairs.split(QChar(0));
    QStringList filters;
    // Steps over whole pairs. "Images\0*.bmp;*.tif\0" splits into "Images", "*.bmp;*.tif" and an
    // empty tail; the loop handles the first two, gives "Images (*.bmp *.tif)" and ends. A last
    // description without patterns is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        if (description.isEmpty())
            break; // the double NUL that ends the list
        // A description that shows its patterns already ("Tiff (*.tif;*.tiff)") shows them
        // once, in the form Qt reads: Qt takes the last parentheses as the patterns.
        if (const qsizetype open = description.lastIndexOf(u'(');
            open >= 0 && description.endsWith(u')') && description.indexOf(u'*', open) > open)
            description = description.left(open).trimmed();
        // Skipping empty parts keeps a trailing semicolon, as in "*.bmp;", from adding an empty
        // pattern.
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Qt takes the pattern literally, so "*.*" would hide files without a dot in their
            // name.
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        filters.append(description + u" (" + patterns.join(u' ') + u')');
    }
    return filters.join(u";;");
}

// The previous service is saved before this one takes its place. Nested instances must therefore
// be destroyed in reverse order, or a destructor would put back a service that is already gone.
ScriptedDialogs::ScriptedDialogs()
    : m_previous(g_service)
{
    SetDialogService(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    SetDialogService(m_previous);
}

QStringList ScriptedDialogs::MessagePrompts() const
{
    QStringList prompts;
    for (const Shown& shown : m_shown) {
        if (shown.kind == Kind::MessageBox)
            prompts.append(shown.prompt);
    }
    return prompts;
}

int ScriptedDialogs::Unanswered() const
{
    return static_cast<int>(
        std::count_if(m_shown.begin(), m_shown.end(), [](const Shown& s) { return !s.answered; }));
}

// Adds up the answers left in each queue; a queue for a new kind of dialog has to be added here,
// or its leftovers go unnoticed.
qsizetype ScriptedDialogs::Pending() const
{
    return m_messageAnswers.size() + m_inputAnswers.size() + m_folderAnswers.size()
        + m_fileAnswers.size() + m_filesAnswers.size() + m_saveAnswers.size();
}

int ScriptedDialogs::MessageBox(const MessageBoxRequest& request)
{
    Shown shown { Kind::MessageBox, request.prompt, request.title, request.style, request.owner };
    // Take sets shown.answered, so the record is appended only afterwards: the list holds a copy.
    // The other scripted dialogs follow the same order.
    const int answer = Take(m_messageAnswers, shown.answered, EscapeAnswer(request.style));
    m_shown.append(shown);
    return answer;
}

std::optional<QString> ScriptedDialogs::InputBox(const InputBoxRequest& request)
{
    Shown shown { Kind::InputBox, request.prompt, request.title, 0, request.owner,
        request.defaultText };
    auto answer = Take(m_inputAnswers, shown.answered, std::optional<QString>());
    m_shown.append(shown);
    return answer;
}

std::optional<QString> ScriptedDialogs::BrowseForFolder(const FolderRequest& request)
{
    Shown shown { Kind::Folder, {}, {}, 0, request.owner, request.initialPath };
    auto answer = Take(m_folderAnswers, shown.answered, std::optional<QString>());
    m_shown.append(shown);
    return answer;
}

std::optional<QString> ScriptedDialogs::SaveFile(const SaveFileRequest& request)
{
    Shown shown { Kind::SaveFile, {}, request.title, 0, request.owner, request.initialPath,
        request.filter };
    auto answer = Take(m_saveAnswers, shown.answered, std::optional<QString>());
    m_shown.append(shown);
    // Applies the same extension rule as the real picker, so a test can queue a bare name. The
    // record in m_shown holds the request, not this answer.
    if (answer)
        answer = SavePathFor(*answer, request);
    return answer;
}

QString WithDefaultExtension(const QString& path, const QString& extension)
{
    if (extension.isEmpty() || path.isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    // The search starts after the last slash, so a dot in a folder name does not count: with
    // "pdf", "/v1.2/report" becomes "/v1.2/report.pdf". A name such as "report.v2" already has a
    // dot and stays as it is.
    return path.indexOf(u'.', slash + 1) < 0 ? path + u'.' + extension : path;
}

QString SavePathFor(const QString& path, const SaveFileRequest& request)
{
    // Without a list of extensions any dot in the name counts as an extension; with one, the
    // ending itself is checked below.
    if (request.defaultExtension.isEmpty() || path.isEmpty() || request.extensions.isEmpty())
        return WithDefaultExtension(path, request.defaultExtension);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the part after the last dot is compared, ignoring case. With "pdf" as the default and
    // only extension, "report.PDF" is kept and "report.v2" becomes "report.v2.pdf": the default is
    // added, never swapped in.
    const bool allowed
        = dot >= 0 && request.extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
    return allowed ? path : path + u'.' + request.defaultExtension;
}

std::optional<QString> ScriptedDialogs::OpenFile(const OpenFileRequest& request)
{
    Shown shown { Kind::OpenFile, {}, request.title, 0, request.owner, request.initialPath,
        request.filter };
    auto answer = Take(m_fileAnswers, shown.answered, std::optional<QString>());
    m_shown.append(shown);
    return answer;
}

std::optional<QStringList> ScriptedDialogs::OpenFiles(const OpenFileRequest& request)
{
    Shown shown { Kind::OpenFiles, {}, request.title, 0, request.owner, request.initialPath,
        request.filter };
    auto answer = Take(m_filesAnswers, shown.answered, std::optional<QStringList>());
    m_shown.append(shown);
    // A queued empty list is turned into a cancel, so callers never get a list without files. The
    // dialog is still recorded as answered, because an answer was queued.
    if (answer && answer->isEmpty())
        return std::nullopt;
    return answer;
}

} // namespace platform::forms
