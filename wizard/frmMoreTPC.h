#pragma once

#include "platform/forms/Form.h"

#include <QStringList>

/// The area codes that the e-mail-to-fax service covers, from "TPC.ini" of the install
/// folder: one entry a key, with its section (country or region) and its comment.
class frmMoreTPC final : public platform::forms::Form {
public:
    explicit frmMoreTPC(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void cboAreaCode_Click();

    // Parallel to the area-code entries, which carry their position here as item data.
    QStringList m_countries;
    QStringList m_comments;
};
