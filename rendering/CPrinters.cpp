/*
 * Builds the list of installed printers from the names in the "PrinterPorts" profile section, read
 * as one string with null characters between the names. Each refresh replaces all printer objects.
 */
#include "rendering/CPrinters.h"

#include "platform/print/Spooler.h"

CPrinters::CPrinters(QObject* parent)
    : QObject(parent)
{
    Refresh();
}

std::shared_ptr<CPrinterInfo> CPrinters::Item(const QString& name) const
{
    for (const auto& printer : m_printers) {
        if (printer->DeviceName().compare(name, Qt::CaseInsensitive) == 0)
            return printer;
    }
    return nullptr;
}

void CPrinters::Refresh()
{
    std::uint32_t size = 512;
    QString list;
    std::uint32_t length = 0;
    for (;;) {
        // A result of 510 for a buffer of 512 counts as cut, so the read is repeated with 1024,
        // and so on up to 16777216.
        length = platform::print::GetProfileString(
            QStringLiteral("PrinterPorts"), {}, {}, &list, size);
        // A list cut to fit reports the buffer size less two.
        if (length != size - 2 || size >= (1u << 24))
            break;
        size *= 2;
    }
    QStringList names;
    SplitNullList(list.left(length), &names);
    m_printers.clear();
    for (const QString& name : names) {
        auto printer = std::make_shared<CPrinterInfo>();
        printer->SetDeviceName(name);
        m_printers.push_back(printer);
        // During construction no slot can be connected yet, so the first fill goes unheard.
        Q_EMIT PrinterAdded(name);
    }
    m_printersCollectionBad = length > 1022;
}

int CPrinters::SplitNullList(const QString& text, QStringList* names)
{
    names->clear();
    qsizetype start = 0;
    // An empty name ends the list: "A", null, "B", null, null gives A and B.
    while (start < text.size() && text[start] != QChar(0)) {
        qsizetype end = text.indexOf(QChar(0), start);
        if (end < 0)
            end = text.size();
        names->append(text.mid(start, end - start));
        start = end + 1;
    }
    return int(names->size());
}
