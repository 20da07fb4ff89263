#include "rendering/SpoolPages.h"

#include <QDir>

namespace SpoolPages {

QString PageFileName(const QString& folder, int number)
{
    QString path = folder;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    return path + QStringLiteral("%1.emf").arg(number, 8, 10, QLatin1Char('0'));
}

bool IsPageFileName(const QString& fileName, int* number)
{
    if (fileName.size() != 12 || !fileName.endsWith(u".emf", Qt::CaseInsensitive))
        return false;
    for (int i = 0; i < 8; ++i) {
        if (fileName[i] < u'0' || fileName[i] > u'9')
            return false;
    }
    if (number)
        *number = fileName.left(8).toInt();
    return true;
}

int HighestPageNumber(const QString& folder)
{
    int highest = -1;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        int number = 0;
        if (IsPageFileName(name, &number))
            highest = qMax(highest, number);
    }
    return highest;
}

} // namespace SpoolPages
