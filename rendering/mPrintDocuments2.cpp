#include "rendering/mPrintDocuments2.h"

#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "outside/imaging/PrintFile.h"

#include <QFileInfo>

namespace mPrintDocuments2 {

namespace {

const QString kPictureTypes = QStringLiteral(".emf;.rle;.wmf;.bmp;.ico;.gif;.jpg;.jpeg;.png");
const QString kWebPageTypes = QStringLiteral(".htm;.html");

bool ExtensionIn(const QString& ext, const QString& list)
{
    const QString surrounded = u';' + list + u';';
    return ext.size() >= 2 && surrounded.contains(QString(u';' + ext + u';'), Qt::CaseInsensitive);
}

QString DefaultValue(const QString& subKey)
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CLASSES_ROOT, subKey))
        return {};
    const QString value = key.GetString(QString(), QString());
    key.CloseKey();
    return value;
}

bool HasPrintTo(const QString& progId)
{
    return !progId.isEmpty()
        && !DefaultValue(progId + QStringLiteral("\\Shell\\Printto\\Command")).isEmpty();
}

} // namespace

bool IsImageFile(const QString& path)
{
    return ExtensionIn(mFileUtils::GetFileExt(path), kPictureTypes);
}

bool IsHtmlFile(const QString& path)
{
    return ExtensionIn(mFileUtils::GetFileExt(path), kWebPageTypes);
}

bool CantPrintDocument(const QString& pathOrExtension)
{
    // An extension alone (".txt") is its own extension.
    const QString ext = mFileUtils::GetFileExt(pathOrExtension);
    if (ext.size() < 2) {
        // A document without an extension is judged by what it holds.
        if (ext.isEmpty() && QFileInfo(pathOrExtension).isFile()) {
            const QString type = imaging::DocumentTypeByContent(pathOrExtension);
            return !type.isEmpty() && CantPrintDocument(type);
        }
        return false;
    }
    if (ext.compare(u".emf", Qt::CaseInsensitive) == 0)
        return true;
    // No program of the suite draws a metafile picture: it is printable only where the
    // machine has a print command of its own for it.
    if (ExtensionIn(ext, kPictureTypes) && mCommon::IsWinXPOrLater()
        && ext.compare(u".wmf", Qt::CaseInsensitive) != 0)
        return true;
    if (ExtensionIn(ext, kWebPageTypes))
        return true;
    const QString progId = DefaultValue(ext);
    if (HasPrintTo(progId))
        return true;
    return !progId.isEmpty() && HasPrintTo(DefaultValue(progId + QStringLiteral("\\CurVer")));
}

} // namespace mPrintDocuments2
