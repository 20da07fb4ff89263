/*
 * Supplies the skin tests with a log of their own and with a small skin and language file to load.
 * SetUp opens the log below the test's root folder, and NewErrors reads that same file back,
 * handing out the error lines it has not returned before. The writers return the path of the file
 * they wrote, ready for the loader under test.
 */
#include "desktop/tests/SkinTestSupport.h"

#include "app_log/CAppLog.h"
#include "desktop/CLang.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace desktop::test {

void SkinTest::SetUp()
{
    WorldRootTest::SetUp();
    AppLog().Open(RootPath(u"Errors.log"_qs), QString(), false, 1);
    // The count starts at zero and the call after it moves it past any error already in the file,
    // so a test sees just its own.
    m_seen = 0;
    NewErrors();
}

QStringList SkinTest::NewErrors()
{
    const QString text = QString::fromUtf8(qvil::test::ReadFile(RootPath(u"Errors.log"_qs)));
    QStringList lines = text.split(u"\r\n"_qs, Qt::SkipEmptyParts);
    // The log's own start lines are no errors of the code under test.
    lines.removeIf([](const QString& line) { return !line.contains(u" Err "); });
    // m_seen counts error lines, not all lines, so it must be applied after the filter. With three
    // errors of which two were seen, the third is returned, and another call straight after
    // returns nothing.
    const QStringList fresh = lines.mid(m_seen);
    m_seen = lines.size();
    return fresh;
}

void SkinTest::WriteImage(const QString& path, const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // ASSERT leaves this function alone; the calling test goes on.
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

QImage TestMask()
{
    QImage mask(100, 80, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    // The order matters: the black area covers x 0 to 89 and y 0 to 69, then its top left corner
    // is made white again.
    painter.fillRect(QRect(0, 0, 90, 70), Qt::black);
    painter.fillRect(QRect(0, 0, 10, 10), Qt::white);
    // One pixel a shade off white is inside: only exact white is outside.
    painter.fillRect(QRect(95, 75, 1, 1), QColor(254, 255, 255));
    return mask;
}

QString SkinTest::WriteTestSkin(const QString& folder)
{
    QDir().mkpath(folder);
    const QSize size(100, 80);
    WriteImage(folder + u"/main.png", size, kMainColour);
    WriteImage(folder + u"/over.png", size, kOverColour);
    WriteImage(folder + u"/down.png", size, kDownColour);
    WriteImage(folder + u"/disabled.png", size, kDisabledColour);
    // EXPECT is needed here, as ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(TestMask().save(folder + u"/mask.png", "PNG"));
    WriteImage(folder + u"/n.png", QSize(20, 10), QColor(10, 20, 30));
    WriteImage(folder + u"/d.png", QSize(20, 10), QColor(30, 20, 10));
    WriteImage(folder + u"/t.png", QSize(8, 8), QColor(1, 2, 3));
    WriteImage(folder + u"/tp.png", QSize(8, 8), QColor(3, 2, 1));
    const QString path = folder + u"/Skin.ini";
    // Gaps, stray blanks and short lines are test cases, so tidying them would break the tests
    // that read this skin. BUTTON_IMG's 20x10 rectangle matches the size of n.png and d.png.
    qvil::test::WriteFile(path,
        "[Screen]\r\n"
        "Main=main.png\r\n"
        "Mask=mask.png\r\n"
        "Over=over.png\r\n"
        "Down=down.png\r\n"
        "Disabled=disabled.png\r\n"
        "\r\n"
        "[BUTTONINFO]\r\n"
        "1=BUTTON_A, 20, 10, 20, 20, %LID_TIP_A%, F, , Sans, TRUE, true, 12, 255, 2, 3, 16, 14, "
        "%LID_CAP_A%\r\n"
        "2=BUTTON_B , 40 ,40, 10, 10, plain tip, TRUE\r\n"
        "3=BUTTON_C, 60, 10, 20, 20, , , , Serif\r\n"
        "5=BUTTON_NEVER, 0, 0, 5, 5\r\n"
        "[BUTTONINFO2]\r\n"
        "1=BUTTON_IMG, 50, 10, 20, 10, false, n.png, , d.png\r\n"
        "2=\r\n"
        "3=BUTTON_IMG2, 50, 30, 20, 10, TRUE, n.png\r\n"
        "[TEXTINFO]\r\n"
        "1=TEXT_NUMBER, Sans, T, F, 14, 65280, 5, 50, 80, 18, %LID_NOT_LOOKED_UP%, %LID_TIP_T%\r\n"
        "2=TEXT_B, Sans, F, T, 10, 0, 5, 70, 40, 8, Q&A.pdf\r\n"
        "[TRACKBARINFO]\r\n"
        "1=TRACK_V, t.png, tp.png, 85, 12, 10, 50, , 30, reserved\r\n"
        "2=TRACK_H, t.png, tp.png, 12, 35, 30, 10, Horizontal, 50\r\n"
        "[PROGRESSINFO]\r\n"
        "1=PROG, %LID_X%, 20, 0, 50, 8, H\r\n"
        "2=PROG_V, tip, 0, 20, 8, 40, v\r\n");
    return path;
}

QString SkinTest::WriteLanguageFile(const QString& path, const QByteArray& texts,
    const QByteArray& langid, const QByteArray& signature)
{
    // The texts go in last and unchanged, so they fall under [QvilDesktop] and must bring their
    // own line ends.
    qvil::test::WriteFile(path,
        "[version]\r\nsignature = \"" + signature + "\"\r\nlang = \"Test\"\r\nlangid = \"" + langid
            + "\"\r\n\r\n[QvilDesktop]\r\n" + texts);
    return path;
}

} // namespace desktop::test
