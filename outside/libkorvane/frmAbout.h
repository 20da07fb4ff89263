#pragma once

#include "platform/forms/Form.h"

namespace korvane {

/// The about box: the caller's file description, version, comments and legal notice, and OK.
class frmAbout final : public platform::forms::Form {
public:
    struct Texts {
        QString description;
        QString comments;
        QString copyright;
        QString version; ///< the program's file version, four parts
    };

    explicit frmAbout(const Texts& texts, QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;

private:
    Texts m_texts;
};

} // namespace korvane
