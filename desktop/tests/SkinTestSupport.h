#pragma once

#include "tests/support/WorldRootTest.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace desktop::test {

/// The colours of the test skin's four screen images, so a piece of a button shows which one
/// it was cut from.
inline const QColor kMainColour(0, 0, 200);
inline const QColor kOverColour(0, 200, 0);
inline const QColor kDownColour(200, 0, 0);
inline const QColor kDisabledColour(100, 100, 100);

/// A world root whose "Errors.log" is the test's, with the helpers the skin tests share.
class SkinTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override;
    /// The lines the log has gained since the last call.
    QStringList NewErrors();
    /// Writes an image filled with one colour (and a white outside shape for masks).
    void WriteImage(const QString& path, const QSize& size, const QColor& colour);
    /// Writes the test skin (every section and the edge cases) into folder and gives the path
    /// of its Skin.ini.
    QString WriteTestSkin(const QString& folder);
    /// Writes a language file of [QvilDesktop] texts.
    QString WriteLanguageFile(const QString& path, const QByteArray& texts,
        const QByteArray& langid = "EN", const QByteArray& signature = "Korvane.LangLngFile");

private:
    qsizetype m_seen = 0;
};

/// The test skin's mask: white outside a 90 × 70 rectangle whose top-left corner is cut off.
QImage TestMask();

} // namespace desktop::test
