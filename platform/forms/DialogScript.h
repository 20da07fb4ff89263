#pragma once

#include "platform/forms/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::forms {

/// For runs without a person in front of them (tests, the demo on a machine without a
/// display): when $QVIL_DIALOG_SCRIPT names a file, message boxes take their answers from its
/// lines in turn (a button number; none left: the box's escape answer), and the file pickers
/// take theirs from its lines of the form "file:<path>" or "files:<path><TAB><path>..." in
/// turn (none left: cancelled; a picker of one file takes a line's first path). Every
/// dialog shown is appended as one line, "<style><TAB><text>", to the file's name with
/// ".shown" added. Input boxes and the folder picker are recorded and cancelled. A notice
/// window (Notice) is not shown: it is recorded and answered as its message box.
class DialogScript final : public DialogService {
public:
    explicit DialogScript(const QString& path);

    int MessageBox(const MessageBoxRequest& request) override;
    std::optional<QString> InputBox(const InputBoxRequest& request) override;
    std::optional<QString> BrowseForFolder(const FolderRequest& request) override;
    std::optional<QString> OpenFile(const OpenFileRequest& request) override;
    std::optional<QStringList> OpenFiles(const OpenFileRequest& request) override;
    std::optional<QString> SaveFile(const SaveFileRequest& request) override;
    int Notice(const MessageBoxRequest& request, const std::function<void()>& show) override;

private:
    void Record(std::uint32_t style, const QString& text);
    std::optional<QString> NextFile();
    std::optional<QStringList> NextFiles();

    QString m_shownPath;
    QStringList m_answers;
    QList<QStringList> m_files;
};

} // namespace platform::forms
