#include "platform/forms/FormCatalog.h"

#include <algorithm>

namespace platform::forms {

void FormCatalog::Add(const QString& name, Factory create)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&name](const Entry& entry) { return entry.name == name; });
    if (it != m_entries.end())
        it->create = std::move(create);
    else
        m_entries.push_back({ name, std::move(create) });
}

} // namespace platform::forms
