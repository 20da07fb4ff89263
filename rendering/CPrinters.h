#pragma once

#include "rendering/CPrinterInfo.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

/// Every installed printer, in the order the profile lists them, looked up by name without
/// regard to case. Creating the collection fills it; Refresh rebuilds it (objects taken
/// earlier keep their values).
class CPrinters : public QObject {
    Q_OBJECT

public:
    explicit CPrinters(QObject* parent = nullptr);

    std::int32_t Count() const { return std::int32_t(m_printers.size()); }
    /// The printer of that name (any case); nullptr when it is not in the collection.
    std::shared_ptr<CPrinterInfo> Item(const QString& name) const;
    /// True when the last list of printer names read was longer than 1022 characters.
    bool PrintersCollectionBad() const { return m_printersCollectionBad; }
    const std::vector<std::shared_ptr<CPrinterInfo>>& NewEnum() const { return m_printers; }
    void Refresh();

Q_SIGNALS:
    /// Raised for each printer added by Refresh, once it is complete and in the collection.
    void PrinterAdded(const QString& name);

private:
    static int SplitNullList(const QString& text, QStringList* names);

    std::vector<std::shared_ptr<CPrinterInfo>> m_printers;
    bool m_printersCollectionBad = false;
};
