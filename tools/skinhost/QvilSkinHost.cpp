// Opens a skinned dialog from a skin file and prints each notification by name, one a line, so
// a skin can be tried and the skin engine driven from another process (QvilWinCtl, tests).
//
//   QvilSkinHost [--lang FILE] [--autorepeat NAMES] [--dblclick NAMES] [--caption TEXT]
//                [--shots FOLDER] SKIN.INI
//
// --lang reads "%KEY%" texts from that language file ([QvilDesktop]); --autorepeat and
// --dblclick switch those modes on for the named buttons and texts (comma-separated); --shots
// writes pictures of the window in every look, a tooltip, a three-line caption and the
// please-wait box into FOLDER
// and ends. The window's handle is printed as "ready 0x..." once it is shown.
#include "app_log/CAppLog.h"
#include "desktop/CLang.h"
#include "desktop/CPleaseWait.h"
#include "desktop/CSkinButton.h"
#include "desktop/CSkinDialog.h"
#include "desktop/CSkinDialogText.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QToolTip>
#include <functional>

namespace {

QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

void Print(const QString& line)
{
    Out() << line << Qt::endl;
}

class HostDialog final : public desktop::CSkinDialog {
public:
    void OnSkinProgressClick(const QString& name) override
    {
        Print(u"OnSkinProgressClick "_qs + name);
    }
    void OnSkinButton(const QString& name) override { Print(u"OnSkinButton "_qs + name); }
    void OnSkinButtonRepeat(const QString& name, int count) override
    {
        Print(QStringLiteral("OnSkinButtonRepeat %1 %2").arg(name).arg(count));
    }
    void OnSkinButtonRightClick(const QString& name) override
    {
        Print(u"OnSkinButtonRightClick "_qs + name);
    }
    void OnSkinTrackbar(const QString& name, int code, int position) override
    {
        Print(QStringLiteral("OnSkinTrackbar %1 %2 %3").arg(name).arg(code).arg(position));
    }
    void OnSkinTextClick(const QString& name) override { Print(u"OnSkinTextClick "_qs + name); }
    void OnSkinTextDblClick(const QString& name) override
    {
        Print(u"OnSkinTextDblClick "_qs + name);
    }
    void OnSkinTextRightClick(const QString& name) override
    {
        Print(u"OnSkinTextRightClick "_qs + name);
    }

protected:
    desktop::CSkinDialogText* CreateTextControl(const QString& name, int index) override
    {
        if (name == u"TEXT_NUMBER")
            return new desktop::CSkinNumberText(this, name, index, Scale());
        return CSkinDialog::CreateTextControl(name, index);
    }
};

bool SavePicture(const QPixmap& picture, const QString& path)
{
    if (picture.save(path, "PNG"))
        return true;
    QTextStream(stderr) << "QvilSkinHost: cannot write " << path << Qt::endl;
    return false;
}

// Pictures of the window in each look, a tooltip and a three-line caption.
bool TakeShots(HostDialog& dialog, const QString& folder)
{
    QDir().mkpath(folder);
    const QList<desktop::CSkinDialogButton*> buttons
        = dialog.findChildren<desktop::CSkinDialogButton*>();
    const auto all = [&](const std::function<void(desktop::CSkinDialogButton*)>& make) {
        for (desktop::CSkinDialogButton* button : buttons)
            make(button);
        QCoreApplication::processEvents();
    };
    bool ok = SavePicture(dialog.grab(), folder + u"/normal.png");
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    all([&](auto* b) { QCoreApplication::sendEvent(b, &enter); });
    ok = SavePicture(dialog.grab(), folder + u"/over.png") && ok;
    all([&](auto* b) { b->setDown(true); });
    ok = SavePicture(dialog.grab(), folder + u"/down.png") && ok;
    all([&](auto* b) {
        b->setDown(false);
        QCoreApplication::sendEvent(b, &leave);
        b->setEnabled(false);
    });
    ok = SavePicture(dialog.grab(), folder + u"/disabled.png") && ok;
    all([&](auto* b) { b->setEnabled(true); });
    if (auto* document = dialog.FindSkinButton(u"BUTTON_DOCUMENT"_qs)) {
        dialog.ShowSkinButton(u"BUTTON_BRWS"_qs, false);
        document->SetState(1);
        document->SetText(u"Quarterly report & annex.pdf\nQ&A.pdf\nA third document.pdf"_qs);
        document->update();
    }
    if (auto* number
        = dynamic_cast<desktop::CSkinNumberText*>(dialog.FindSkinText(u"TEXT_NUMBER"_qs)))
        number->SetTexts(u"+44 20 7946 0000"_qs, u"United Kingdom"_qs);
    dialog.ShowSkinButton(u"BUTTON_NUMBER_RIGHT"_qs, true);
    dialog.ShowSkinButton(u"BUTTON_RECEIVED_FAXES"_qs, true);
    QCoreApplication::processEvents();
    ok = SavePicture(dialog.grab(), folder + u"/documents.png") && ok;
    if (auto* button = dialog.FindSkinButton(u"BUTTON_NEW"_qs)) {
        const QPoint at = button->mapToGlobal(button->rect().center());
        QToolTip::showText(at, button->toolTip(), button);
        QEventLoop wait;
        QTimer::singleShot(700, &wait, &QEventLoop::quit);
        wait.exec();
        const QRect area = dialog.frameGeometry().adjusted(-20, -20, 220, 60);
        ok = SavePicture(
                 dialog.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                 folder + u"/tooltip.png")
            && ok;
        QToolTip::hideText();
    }
    // The please-wait box over the window.
    desktop::CPleaseWait wait;
    wait.Start(&dialog, 0);
    QEventLoop shown;
    QTimer::singleShot(500, &shown, &QEventLoop::quit);
    shown.exec();
    const QRect area = dialog.frameGeometry();
    ok = SavePicture(
             dialog.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
             folder + u"/pleasewait.png")
        && ok;
    wait.Stop();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens a skinned dialog and prints its notifications by name."));
    parser.addHelpOption();
    const QCommandLineOption lang(QStringLiteral("lang"),
        QStringLiteral("The language file of %KEY% texts."), QStringLiteral("file"));
    const QCommandLineOption autoRepeat(QStringLiteral("autorepeat"),
        QStringLiteral("Buttons that repeat while held."), QStringLiteral("names"));
    const QCommandLineOption doubleClick(QStringLiteral("dblclick"),
        QStringLiteral("Texts in double-click mode."), QStringLiteral("names"));
    const QCommandLineOption caption(QStringLiteral("caption"), QStringLiteral("The window title."),
        QStringLiteral("text"), QStringLiteral("QvilSkinHost"));
    const QCommandLineOption shots(QStringLiteral("shots"),
        QStringLiteral("Write pictures of the window into this folder and end."),
        QStringLiteral("folder"));
    parser.addOptions({ lang, autoRepeat, doubleClick, caption, shots });
    parser.addPositionalArgument(QStringLiteral("skin"), QStringLiteral("The Skin.ini file."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        QTextStream(stderr) << "QvilSkinHost: say which Skin.ini (QvilSkinHost --help)" << Qt::endl;
        return 2;
    }
    AppLog().Init(QStringLiteral("QvilSkinHost"), true);
    if (parser.isSet(lang))
        (void)desktop::DesktopLang().LoadFile(parser.value(lang), QStringLiteral("QvilDesktop"));

    HostDialog dialog;
    dialog.setWindowTitle(parser.value(caption));
    dialog.SetSkinFile(QFileInfo(parser.positionalArguments().first()).absoluteFilePath());
    dialog.InitDialog();
    for (const QString& name : parser.value(autoRepeat).split(u',', Qt::SkipEmptyParts)) {
        if (auto* button = dialog.FindSkinButton(name))
            button->SetAutoRepeat(true);
    }
    for (const QString& name : parser.value(doubleClick).split(u',', Qt::SkipEmptyParts)) {
        if (auto* text = dialog.FindSkinText(name))
            text->SetDoubleClickMode(true);
    }
    dialog.show();
    if (parser.isSet(shots)) {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        return TakeShots(dialog, parser.value(shots)) ? 0 : 1;
    }
    Print(QStringLiteral("ready 0x%1")
              .arg(platform::forms::HandleOf(&dialog), 8, 16, QLatin1Char('0')));
    return app.exec();
}
