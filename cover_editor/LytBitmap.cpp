#include "cover_editor/LytBitmap.h"

#include "cover_editor/ImagePlugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace platform::gdi;

namespace {

// The rows of the fine-resolution page the image is prepared in before it is stretched.
constexpr int kPreparedRows = 2156;

std::function<void(const QString&)>& MessageHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

} // namespace

void LytBitmap::SetMessageHandler(std::function<void(const QString&)> handler)
{
    MessageHandler() = std::move(handler);
}

LytBitmap::LytBitmap()
    : LytObj(QStringLiteral("LytBitmap"))
    , m_module(ImagePlugin::DefaultModulePath())
{
}

QString LytBitmap::NotFaxFileMessage() const
{
    return QStringLiteral("Image Not Fax File: %1").arg(m_fileName);
}

std::int16_t LytBitmap::HitTest(int, int, bool* selected)
{
    if (selected)
        *selected = m_selected;
    return kHitNothing;
}

void LytBitmap::SetProperties(const LytProperties& properties)
{
    if (const auto* path = std::get_if<QString>(&properties))
        SetProperties(*path);
}

void LytBitmap::SetProperties(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_foreignName = false;
    if (m_view && m_view->dirty) {
        const PageMetrics metrics = Metrics();
        *m_view->dirty = { 0, 0, int(metrics.Width()), int(metrics.Height()) };
    }
    m_page.reset();
    m_imageDC.reset();
    m_state = ImageState::None;
    LoadImage();
}

void LytBitmap::AttachView(LytViewContext* context)
{
    m_view = context;
    if (!m_page)
        LoadImage();
}

void LytBitmap::LoadImage()
{
    if (m_path.isEmpty() || m_foreignName)
        return;
    m_fileName = QFileInfo(m_path).fileName();
    ImagePlugin plugin(m_module);
    auto page = plugin.ReadFaxPage(m_path, kPreparedRows);
    if (!page) {
        m_state
            = page.error() == FaxPageError::NotFaxFile ? ImageState::NotFaxFile : ImageState::None;
        if (m_state == ImageState::NotFaxFile && MessageHandler())
            MessageHandler()(NotFaxFileMessage());
        return;
    }
    const PageMetrics metrics = Metrics();
    const int width = int(metrics.Width());
    const int height = int(metrics.Height());
    m_page = CreateBitmap(width, height, 1);
    m_imageDC = DeviceContext::CreateMemoryDC();
    m_imageDC->SelectObject(m_page);
    m_imageDC->StretchDIBits(0, 0, width, height, 0, 0, ImagePlugin::kFaxWidth - 1,
        kPreparedRows - 1, page->Dib(), kSrcCopy);
    m_state = ImageState::Shown;
}

void LytBitmap::Draw(DeviceContext& dc, int mode)
{
    if (!m_imageDC || mode == 2 || mode < 0 || mode > 3)
        return;
    const Rect dirty = DirtyRect();
    const auto copyOnto = [&](DeviceContext& target) {
        target.BitBlt(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
            *m_imageDC, dirty.left, dirty.top, kSrcCopy);
    };
    if (mode == 0 || mode == 3)
        copyOnto(dc);
    if ((mode == 1 || mode == 3) && m_view && m_view->backBuffer)
        copyOnto(*m_view->backBuffer);
    else if (mode == 1)
        copyOnto(dc);
}

QString LytBitmap::CopyNextToPage(const QString& pgFolder)
{
    const QFileInfo image(m_path);
    if (QDir::cleanPath(image.absolutePath())
            .compare(QDir::cleanPath(pgFolder), Qt::CaseInsensitive)
        == 0)
        return image.fileName();
    const QString name = image.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? QString() : name.left(dot);
    const QString extension = dot < 0 ? name : name.mid(dot + 1);
    // B.E, then B1.E, B2.E ...; QFile::copy never overwrites, and a file that appears
    // meanwhile just moves on to the next number.
    for (int number = 0; number < 10000; ++number) {
        const QString candidate
            = number == 0 ? name : QStringLiteral("%1%2.%3").arg(base).arg(number).arg(extension);
        const QString target = pgFolder + u'/' + candidate;
        if (QFileInfo::exists(target))
            continue;
        if (QFile::copy(m_path, target)) {
            m_path = target;
            return candidate;
        }
        break; // the image cannot be read or the folder not written: keep the path
    }
    return name;
}

void LytBitmap::Serialize(PgArchive& archive)
{
    if (archive.IsStoring()) {
        if (m_path.isEmpty())
            return;
        const QString bareName = m_foreignName ? m_fileName : CopyNextToPage(archive.pgFolder);
        pgfile::ImageRecord r { m_reserved, bareName.toUtf8() };
        if (auto written = archive.writer.Write(r); !written && archive.error.isEmpty())
            archive.error = written.error();
        return;
    }
    const auto* r = archive.record ? std::get_if<pgfile::ImageRecord>(archive.record) : nullptr;
    if (!r)
        return;
    m_reserved = r->reserved;
    m_fileName = QString::fromUtf8(r->name);
    m_path = archive.pgFolder + u'/' + m_fileName;
    // The record holds a bare file name; anything that leads out of the page's folder is kept
    // for writing back but never read or copied.
    m_foreignName = m_fileName.contains(u'/') || m_fileName.contains(u'\\') || m_fileName == u".."
        || m_fileName == u"." || m_fileName.isEmpty();
}
