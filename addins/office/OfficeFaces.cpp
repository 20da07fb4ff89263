/*
 * Serves the add-ins' built-in pictures by exact name from a static table, and lets a scope borrow
 * the clipboard by copying its contents at the start and handing them back at the end.
 */
#include "addins/office/OfficeFaces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace addins {

QByteArray OfficeFacePng(const QString& name)
{
    for (int i = 0; i < kOfficeFaceCount; ++i) {
        // The returned array points into the static table without copying it.
        if (name == QLatin1StringView(kOfficeFaces[i].name))
            return QByteArray::fromRawData(reinterpret_cast<const char*>(kOfficeFaces[i].png),
                qsizetype(kOfficeFaces[i].size));
    }
    return {};
}

ClipboardKeeper::ClipboardKeeper()
{
    if (auto* clipboard = Clipboard()) {
        m_saved = std::make_unique<QMimeData>();
        if (const QMimeData* now = clipboard->mimeData()) {
            for (const QString& format : now->formats())
                m_saved->setData(format, now->data(format));
            if (now->hasImage())
                m_saved->setImageData(now->imageData());
        }
    }
}

ClipboardKeeper::~ClipboardKeeper()
{
    // The clipboard takes ownership of the data, hence the release; without a GUI nothing was
    // saved.
    if (auto* clipboard = Clipboard(); clipboard && m_saved)
        clipboard->setMimeData(m_saved.release());
}

QClipboard* ClipboardKeeper::Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
}

} // namespace addins
