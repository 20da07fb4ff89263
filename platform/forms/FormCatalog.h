#pragma once

#include "platform/forms/Form.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

/// A list of the forms a program or test can make, filled by each library's own registration
/// function (RegisterFoundationForms, RegisterRenderingForms ...) when the program or test
/// calls it: nothing registers itself. A check that walks the catalogue covers every form of
/// the libraries it registered, later ones included.
namespace platform::forms {

class FormCatalog {
public:
    using Factory = std::function<std::unique_ptr<Form>()>;

    struct Entry {
        QString name; ///< the form's name ("frmStatus")
        Factory create; ///< a new, unloaded form
    };

    /// A second form of the same name replaces the first.
    void Add(const QString& name, Factory create);
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace platform::forms
