#pragma once

#include "outside/sheetpaint/Sheetpaint.h"
#include "platform/gdi/Gdi.h"

#include <QByteArray>
#include <QString>
#include <memory>

/// One `.pg` page held in memory for drawing with its merge fields filled. The file is read
/// once, whole; drawing walks its records in place and never reads beyond them.
class PgDocument {
public:
    /// Reads the whole file (paths of any length); null when it cannot be opened or read to
    /// its end, or is larger than any page could be.
    static std::unique_ptr<PgDocument> Open(const QString& path);

    /// Draws the page scaled to the rectangle (inclusive edges) from the device context's
    /// viewport origin. 0, or sheetpaint::kEFail at a record of an unknown type.
    std::int32_t Render(platform::gdi::DeviceContext& dc, const platform::gdi::Rect& rect,
        const PgFields* fields) const;
    /// Draws the page in MM_TWIPS, running downwards from the top left corner.
    std::int32_t RenderToPrinter(platform::gdi::DeviceContext& dc, const PgFields* fields) const;
    /// A white 1-bit bitmap with the page drawn on it; null for sizes outside 1 to 16384.
    platform::gdi::HBITMAP CreateBitmap(int width, int height, const PgFields* fields) const;

    /// Replaces the merge-field codes: "%" and a letter of c d e f h i m o p r s t u x y by
    /// the field, any other pair by nothing, a trailing "%" by nothing.
    static QByteArray SubstituteFields(const QByteArray& text, const PgFields& fields);

    const QString& Folder() const { return m_folder; }
    const QString& FileName() const { return m_fileName; }
    /// The image plug-in module (tests point it elsewhere).
    void SetPluginModule(const QString& modulePath) { m_module = modulePath; }

private:
    std::int32_t Walk(platform::gdi::DeviceContext& dc, const PgFields* fields, bool printer) const;

    QByteArray m_bytes;
    QString m_folder;
    QString m_fileName;
    QString m_module;
};
