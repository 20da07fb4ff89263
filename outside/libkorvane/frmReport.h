#pragma once

#include "platform/forms/Form.h"

namespace korvane {

/// The problem report: the text of the report file the caller wrote, with Save (a copy where
/// the user picks) and Close.
class frmReport final : public platform::forms::Form {
public:
    /// path: the report file; text: what is shown of it.
    frmReport(const QString& path, const QString& text, QObject* parent = nullptr);

    /// Asks where to save a copy of the report file and writes it there whole (the old file
    /// is replaced only once the copy is complete). False when the user cancelled or the copy
    /// failed; a failure is told to the user.
    bool SaveCopy();

protected:
    void Build(QWidget* window) override;

private:
    QString m_path;
    QString m_text;
};

} // namespace korvane
