#include "cover_editor/CoverPageCopy.h"

#include "cover_editor/CLyt2Doc.h"

namespace coverdraft {

std::expected<void, QString> CopyCoverPage(const QString& page, const QString& copy)
{
    // At 96 dots per inch, 15 twips a pixel: the grid the shipped pages are laid out on.
    CLyt2Doc document { PageMetrics {} };
    if (auto opened = document.OnOpenDocument(page); !opened)
        return opened;
    return document.OnSaveDocument(copy);
}

} // namespace coverdraft
