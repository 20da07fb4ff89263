#pragma once

#include "platform/forms/Dialogs.h"

#include <QString>
#include <QStringList>

/// For runs without a person in front of them (tests, the demo on a machine without a
/// display): when $QVIL_DIALOG_SCRIPT names a file, message boxes take their answers from its
/// lines in turn (a button number; none left: the box's escape answer) and every dialog shown
/// is appended as one line, "<style><TAB><text>", to the file's name with ".shown" added. The
/// other dialogs are recorded and cancelled.
class DialogScript final : public platform::forms::DialogService {
public:
    explicit DialogScript(const QString& path);

    int MessageBox(const platform::forms::MessageBoxRequest& request) override;
    std::optional<QString> InputBox(const platform::forms::InputBoxRequest& request) override;
    std::optional<QString> BrowseForFolder(const platform::forms::FolderRequest& request) override;
    std::optional<QString> OpenFile(const platform::forms::OpenFileRequest& request) override;
    std::optional<QString> SaveFile(const platform::forms::SaveFileRequest& request) override;

private:
    void Record(std::uint32_t style, const QString& text);

    QString m_shownPath;
    QStringList m_answers;
};
