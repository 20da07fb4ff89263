// Every form of the suite, loaded with the texts of each program's language section, holds
// every control's text inside the control, at 96 dpi and at 144 dpi (with the screen's scale
// factor and with the logical DPI itself raised). A form added to a library's registration
// function is checked from then on without a line here.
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
#include "tests/support/WorldRootTest.h"
#include "transports/TransportsForms.h"
#include "tray/TrayForms.h"
#include "wizard/WizardForms.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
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
    const double scale = forms::LogicalDpi() / 96.0;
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return overflows;
}

using FormTextsFitTest = qvil::test::WorldRootTest;

TEST_F(FormTextsFitTest, EveryControlOfEveryFormHoldsItsTextAt96And144Dpi)
{
    // The forms show what a set-up root gives them (the default profile's name ...).
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    ASSERT_FALSE(EveryForm().Entries().empty());
    struct Screen {
        const char* what;
        QStringList environment;
    };
    const Screen screens[] = {
        { "96 dpi", { QStringLiteral("QT_FONT_DPI=96") } },
        { "144 dpi, scaled by 1.5", { QStringLiteral("QT_FONT_DPI=144") } },
        { "144 dpi, unscaled",
            { QStringLiteral("QT_FONT_DPI=144"), QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0") } },
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.what);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& setting : screen.environment)
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        child.setProcessEnvironment(environment);
        QStringList command = qvil::test::ChildCommand(QStringLiteral("CheckFormTexts"));
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForFinished(kTimeoutMs));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(u"checked ")) << output.toStdString();
        EXPECT_FALSE(output.contains(u"checked 0\n")) << "no control was checked";
    }
}

} // namespace
