#pragma once

#include "platform/forms/Form.h"

namespace korvane {

/// The help viewer: one page of the help in a text browser, whose links lead to the others.
class frmHelp final : public platform::forms::Form {
public:
    explicit frmHelp(QObject* parent = nullptr);

    /// Shows the page (a file of the help folder).
    void Open(const QString& page);

protected:
    void Build(QWidget* window) override;
};

} // namespace korvane
