#pragma once

#include "platform/forms/Form.h"

#include <QTimer>
#include <cstdint>
#include <functional>

namespace platform::forms {
class FormCatalog;
}

/// The hidden window whose timer starts the main program's import at the stored interval, as
/// long as an import into the mail store or to disk is switched on.
class frmAutoimport : public platform::forms::Form {
    Q_OBJECT
public:
    frmAutoimport();

    /// One minute's tick: counts down the interval and starts the import when it is due.
    void tmr_Timer();
    /// Starts the import; the main program's "import" verb by default (tests count instead).
    std::function<void()> StartImport;

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    QTimer m_tmr;
    std::int32_t m_lastInterval = 0;
    std::int32_t m_countdown = 0;
};

/// Adds the service library's forms to the catalogue.
void RegisterServiceLibraryForms(platform::forms::FormCatalog& catalog);
