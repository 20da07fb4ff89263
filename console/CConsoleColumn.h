#pragma once

#include <QList>
#include <QString>

/// One column of a console folder list: its key (also the header's key), caption, width in
/// twips (negative: the list's default width), 1-based display position and visibility.
class CConsoleColumn {
public:
    QString sKey;
    QString sCaption;
    float nWidth = -1;
    std::int32_t nPosition = 0;
    bool bVisible = true;
};

/// A folder's column set, in the folder's fixed key order (set order); only nPosition says
/// the display order.
using ConsoleColumnSet = QList<CConsoleColumn>;
