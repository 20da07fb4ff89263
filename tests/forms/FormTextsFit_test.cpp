// Every form of the suite, loaded with the texts of each program's language section, holds
// every control's text inside the control, at 96 dpi and at 144 dpi (with the screen's scale
// factor and with the logical DPI itself raised). A form added to a library's registration
// function is checked from then on without a line here. The same screens also show every
// control inside its parent, and every framed list and text box with its whole frame. On a
// small dense screen of a real X server every form opens whole, its buttons in sight.
#include "console/mfrmConsole.h"
#include "foundation/CLang.h"
#include "foundation/FoundationForms.h"
#include "import/frmImport.h"
#include "options/frmConfigure.h"
#include "options/frmFwdForms.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Controls.h"
#include "platform/forms/FormCatalog.h"
#include "platform/forms/Ui.h"
#include "rendering/RenderingForms.h"
#include "service_library/frmAutoimport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ChildScreen.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WorldRootTest.h"
#include "transports/TransportsForms.h"
#include "tray/TrayForms.h"
#include "wizard/WizardForms.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <cmath>
#include <iostream>

namespace {

namespace forms = platform::forms;

constexpr int kTimeoutMs = 60000;
// Air between a button's text and its frame, at 96 dpi: a label must not touch the edges.
constexpr int kButtonAir = 3;

forms::FormCatalog EveryForm()
{
    forms::FormCatalog catalog;
    RegisterFoundationForms(catalog);
    RegisterRenderingForms(catalog);
    RegisterTransportsForms(catalog);
    RegisterWizardForms(catalog);
    RegisterImportForms(catalog);
    RegisterServiceLibraryForms(catalog);
    RegisterTrayForms(catalog);
    RegisterConsoleForms(catalog);
    RegisterFwdRuleForms(catalog);
    RegisterConfigureForms(catalog);
    return catalog;
}

// The programs of the language file: its sections without a dot, but "version".
QStringList Programs(const QString& languageFile)
{
    QStringList programs;
    QFile file(languageFile);
    if (!file.open(QIODevice::ReadOnly))
        return programs;
    static const QRegularExpression section(QStringLiteral("^\\[([^.\\]]+)\\]\\s*$"));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const auto match = section.match(QString::fromUtf8(line).trimmed());
        if (match.hasMatch() && match.captured(1).compare(u"version", Qt::CaseInsensitive) != 0)
            programs << match.captured(1);
    }
    return programs;
}

QString Plain(QString text)
{
    // A mnemonic's "&" takes no room; "&&" is one "&".
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(u'&')
        .replace(u'\x01', u'&');
}

// What the control needs to show its text whole; nothing for a control without text to fit.
std::optional<QSize> Needed(QWidget* control, double scale)
{
    const QFontMetrics metrics = control->fontMetrics();
    QStyle* style = control->style();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        if (label->wordWrap()) {
            // The width it has, and the height its lines take at that width; a word wider
            // than the label shows as a wider need.
            const QRect lines
                = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20),
                    int(label->alignment()) | Qt::TextWordWrap, label->text());
            const int frame = label->height() - label->contentsRect().height();
            return QSize(
                std::max(lines.width(), 0) + label->width() - label->contentsRect().width(),
                lines.height() + frame);
        }
        return label->sizeHint();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->text().isEmpty())
            return std::nullopt;
        const QSize text = metrics.size(Qt::TextShowMnemonic, button->text());
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
            QStyleOptionButton option;
            option.initFrom(button);
            const int indicator = style->pixelMetric(
                box ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, &option,
                button);
            const int spacing = style->pixelMetric(
                box ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, &option,
                button);
            return QSize(indicator + spacing + text.width(), std::max(indicator, text.height()));
        }
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int air = int(std::ceil(kButtonAir * scale));
        return QSize(text.width() + 2 * (frame + air), text.height() + 2 * frame);
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        if (group->title().isEmpty())
            return std::nullopt;
        return QSize(
            metrics.horizontalAdvance(Plain(group->title())) + int(16 * scale), metrics.height());
    }
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control))
        return QSize(0, metrics.height() + 2);
    return std::nullopt;
}

// Loads every form with each program's texts and prints one line per control whose text
// does not fit: "program form control: needs WxH, has WxH". Exit code: the number of lines.
QVIL_TEST_CHILD(CheckFormTexts)
{
    const QString languageFile = platform::InstallDir() + QStringLiteral("/English.lng");
    const double scale = forms::LayoutDpi() / 96.0;
    const QStringList programs = Programs(languageFile);
    if (programs.isEmpty()) {
        std::cout << "no program sections in " << languageFile.toStdString() << std::endl;
        return 100;
    }
    const forms::FormCatalog catalog = EveryForm();
    int overflows = 0;
    int checked = 0;
    for (const QString& program : programs) {
        if (!Lang().Init(languageFile, program))
            return 101;
        for (const forms::FormCatalog::Entry& entry : catalog.Entries()) {
            std::unique_ptr<forms::Form> form = entry.create();
            QWidget* window = form->Window();
            if (!window)
                continue;
            window->ensurePolished();
            for (QObject* object : forms::Controls(window)) {
                auto* control = qobject_cast<QWidget*>(object);
                if (!control || !control->isVisibleTo(window))
                    continue;
                control->ensurePolished();
                const auto needed = Needed(control, scale);
                if (!needed)
                    continue;
                ++checked;
                // The control must also lie inside its window, or the window cuts its text.
                const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
                if (needed->width() > control->width() || needed->height() > control->height()
                    || !window->rect().contains(inWindow)) {
                    ++overflows;
                    std::cout << program.toStdString() << ' ' << entry.name.toStdString() << ' '
                              << control->objectName().toStdString() << ": needs "
                              << needed->width() << 'x' << needed->height() << ", has "
                              << control->width() << 'x' << control->height() << " at "
                              << inWindow.x() << ',' << inWindow.y() << " in a window of "
                              << window->width() << 'x' << window->height() << std::endl;
                }
            }
            form->Unload();
        }
    }
    std::cout << "checked " << checked << std::endl;
    std::cout << "layout dpi " << std::lround(forms::LayoutDpi()) << std::endl;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return overflows;
}

// The sides of a framed scroll area whose frame line the window does not show: at the middle
// of each side, a band of device pixels inside the area's edge holds no pixel as dark as a
// line, only the contents' and the window's light background.
QStringList LostFrameSides(QWidget* window, const QImage& image, QAbstractScrollArea* area)
{
    const double dpr = image.devicePixelRatio();
    const QRectF inWindow(QPointF(area->mapTo(window, QPoint(0, 0))), QSizeF(area->size()));
    const int left = int(std::floor(inWindow.left() * dpr));
    const int top = int(std::floor(inWindow.top() * dpr));
    const int right = int(std::ceil((inWindow.left() + inWindow.width()) * dpr)) - 1;
    const int bottom = int(std::ceil((inWindow.top() + inWindow.height()) * dpr)) - 1;
    const int band = int(std::ceil(dpr)) + 1;
    const int midX = (left + right) / 2;
    const int midY = (top + bottom) / 2;
    const QPalette& palette = area->viewport()->palette();
    const int light = std::min(qGray(palette.color(area->viewport()->backgroundRole()).rgb()),
                          qGray(window->palette().color(QPalette::Window).rgb()))
        - 16;
    const auto darkIn = [&](int x0, int y0, int dx, int dy) {
        for (int i = 0; i < band; ++i) {
            const QPoint at(x0 + i * dx, y0 + i * dy);
            if (image.rect().contains(at) && qGray(image.pixel(at)) < light)
                return true;
        }
        return false;
    };
    QStringList lost;
    if (!darkIn(left, midY, 1, 0))
        lost << QStringLiteral("left");
    if (!darkIn(right, midY, -1, 0))
        lost << QStringLiteral("right");
    if (!darkIn(midX, top, 0, 1))
        lost << QStringLiteral("top");
    if (!darkIn(midX, bottom, 0, -1))
        lost << QStringLiteral("bottom");
    return lost;
}

// Loads every form (the layouts do not change with the texts) and prints one line per control
// that reaches out of its parent, and per framed list or text box whose window loses a line
// of its frame. Exit code: the number of lines.
QVIL_TEST_CHILD(CheckFormFrames)
{
    const QString languageFile = platform::InstallDir() + QStringLiteral("/English.lng");
    const QStringList programs = Programs(languageFile);
    if (programs.isEmpty() || !Lang().Init(languageFile, programs.first()))
        return 100;
    int faults = 0;
    int framed = 0;
    const forms::FormCatalog catalog = EveryForm();
    for (const forms::FormCatalog::Entry& entry : catalog.Entries()) {
        std::unique_ptr<forms::Form> form = entry.create();
        QWidget* window = form->Window();
        if (!window)
            continue;
        window->ensurePolished();
        QList<QAbstractScrollArea*> areas;
        for (QObject* object : forms::Controls(window)) {
            auto* control = qobject_cast<QWidget*>(object);
            if (!control || !control->isVisibleTo(window))
                continue;
            // A layout places its controls inside it; a hidden window has not run it yet.
            QWidget* parent = control->parentWidget();
            if (parent && parent != window && !parent->layout()
                && !parent->rect().contains(control->geometry())) {
                ++faults;
                std::cout << entry.name.toStdString() << ' ' << control->objectName().toStdString()
                          << ": reaches out of " << parent->objectName().toStdString() << std::endl;
            }
            // A box the window cuts off on purpose (details shown by growing it) is not drawn.
            auto* area = qobject_cast<QAbstractScrollArea*>(control);
            const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
            if (area && area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0
                && area->width() >= 8 && area->height() >= 8 && window->rect().contains(inWindow))
                areas << area;
        }
        if (!areas.isEmpty()) {
            const QImage image = window->grab().toImage();
            for (QAbstractScrollArea* area : areas) {
                ++framed;
                const QStringList lost = LostFrameSides(window, image, area);
                if (lost.isEmpty())
                    continue;
                ++faults;
                std::cout << entry.name.toStdString() << ' ' << area->objectName().toStdString()
                          << ": its frame loses the " << lost.join(u", ").toStdString()
                          << " line at " << image.devicePixelRatio() << " device pixels a pixel"
                          << std::endl;
            }
        }
        form->Unload();
    }
    std::cout << "framed " << framed << std::endl;
    std::cout << "layout dpi " << std::lround(forms::LayoutDpi()) << std::endl;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return faults;
}

// Shows every form on the screen it is given and prints one line per window whose frame is not
// on the screen, and per button that the screen's edge or a parent (a page to scroll) cuts.
// Exit code: the number of lines.
QVIL_TEST_CHILD(CheckFormsOnScreen)
{
    const QString languageFile = platform::InstallDir() + QStringLiteral("/English.lng");
    const QStringList programs = Programs(languageFile);
    if (programs.isEmpty() || !Lang().Init(languageFile, programs.first()))
        return 100;
    int faults = 0;
    int buttons = 0;
    const forms::FormCatalog catalog = EveryForm();
    for (const forms::FormCatalog::Entry& entry : catalog.Entries()) {
        std::unique_ptr<forms::Form> form = entry.create();
        form->Show();
        QWidget* window = form->Window();
        if (!window || !QTest::qWaitForWindowExposed(window, kTimeoutMs)) {
            ++faults;
            std::cout << entry.name.toStdString() << ": not shown" << std::endl;
            continue;
        }
        const QScreen* screen = window->screen();
        const qreal dpr = screen->devicePixelRatio();
        const QRect screenPixels = qvil::test::DevicePixelsCovered(screen->geometry(), dpr);
        const QRect frame = qvil::test::DevicePixelsCovered(window->frameGeometry(), dpr);
        if (!screenPixels.contains(frame)) {
            ++faults;
            std::cout << entry.name.toStdString() << ": its frame " << frame.width() << 'x'
                      << frame.height() << " at " << frame.x() << ',' << frame.y()
                      << " is not on the screen of " << screenPixels.width() << 'x'
                      << screenPixels.height() << " device pixels" << std::endl;
        }
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window) || button->objectName().isEmpty()
                || button->objectName().startsWith(u"qt_"))
                continue;
            ++buttons;
            // What each parent up to the window leaves of it: a page to scroll cuts what it holds.
            QRect shown = button->rect();
            for (QWidget* each = button; !each->isWindow(); each = each->parentWidget())
                shown = shown.translated(each->pos()) & each->parentWidget()->rect();
            const QRect onScreen = qvil::test::DevicePixelsCovered(
                QRect(button->mapToGlobal(QPoint(0, 0)), button->size()), dpr);
            if (shown.size() != button->size() || !screenPixels.contains(onScreen)) {
                ++faults;
                std::cout << entry.name.toStdString() << ' ' << button->objectName().toStdString()
                          << ": shows " << shown.width() << 'x' << shown.height() << " of its "
                          << button->width() << 'x' << button->height() << " pixels, at "
                          << onScreen.x() << ',' << onScreen.y() << " on the screen" << std::endl;
            }
        }
        // Not unloaded: an unload may end the program, as the options' does.
        form->Hide();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::cout << "buttons " << buttons << std::endl;
    return faults;
}

using FormTextsFitTest = qvil::test::WorldRootTest;

// Runs the check child on each screen; its lines are the faults it found. The offscreen
// platform's own screen has 800 x 600 pixels: at 144 dpi the layouts are drawn smaller there.
void CheckOnEveryScreen(const QString& check, const QString& countLine, const QString& largeScreen)
{
    // The forms show what a set-up root gives them (the default profile's name ...).
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    ASSERT_FALSE(EveryForm().Entries().empty());
    QFile large(largeScreen);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
    large.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1600, "height": 1200,)"
                R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    large.close();
    const QString onLarge = QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + largeScreen;
    struct Screen {
        const char* what;
        QStringList environment;
        int layoutDpi;
    };
    const Screen screens[] = {
        { "96 dpi", { QStringLiteral("QT_FONT_DPI=96") }, 96 },
        { "144 dpi, scaled by 1.5, 800 x 600 pixels", { QStringLiteral("QT_FONT_DPI=144") }, 80 },
        { "144 dpi, unscaled, 800 x 600 pixels",
            { QStringLiteral("QT_FONT_DPI=144"), QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0") },
            120 },
        { "144 dpi, scaled by 1.5, 1600 x 1200 pixels",
            { QStringLiteral("QT_FONT_DPI=144"), onLarge }, 96 },
        { "144 dpi, unscaled, 1600 x 1200 pixels",
            { QStringLiteral("QT_FONT_DPI=144"), QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0"),
                onLarge },
            144 },
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.what);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& setting : screen.environment)
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        child.setProcessEnvironment(environment);
        QStringList command = qvil::test::ChildCommand(check);
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForFinished(kTimeoutMs));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(countLine + u' ')) << output.toStdString();
        EXPECT_FALSE(output.contains(countLine + u" 0\n")) << "no control was checked";
        EXPECT_TRUE(output.contains(QStringLiteral("layout dpi %1\n").arg(screen.layoutDpi)))
            << output.toStdString();
    }
}

TEST_F(FormTextsFitTest, EveryControlOfEveryFormHoldsItsTextAt96And144Dpi)
{
    CheckOnEveryScreen(QStringLiteral("CheckFormTexts"), QStringLiteral("checked"),
        RootPath(QStringLiteral("screen.json")));
}

TEST_F(FormTextsFitTest, EveryControlLiesInItsParentAndEveryFrameIsWholeAt96And144Dpi)
{
    CheckOnEveryScreen(QStringLiteral("CheckFormFrames"), QStringLiteral("framed"),
        RootPath(QStringLiteral("screen.json")));
}

// On a screen of 800 x 600 pixels at 144 dpi, as a desktop session sets it, every form opens
// whole with its buttons in sight, not on a page to scroll to.
TEST_F(FormTextsFitTest, EveryFormOpensWholeWithItsButtonsOnASmallDenseScreen)
{
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    const qvil::test::ChildScreen screen(qvil::test::ChildScreen::Kind::X, QSize(800, 600), 144,
        RootPath(QStringLiteral("screen.json")));
    if (!screen.Ready())
        QVIL_SKIP_OR_FAIL(screen.Why().toStdString());
    const qvil::test::ChildRun run = qvil::test::RunChildIn(
        QStringLiteral("CheckFormsOnScreen"), screen.Environment(), kTimeoutMs * 3);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(u"buttons ")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(u"buttons 0\n")) << "no button was checked";
}

} // namespace
