#include "desktop/CQvilDesktopDlg.h"

#include "app_log/CAppLog.h"
#include "desktop/CLang.h"
#include "desktop/CSkinButton.h"
#include "desktop/CSkinDialogText.h"
#include "foundation/CWinReg.h"
#include "foundation/FaxNumber.h"
#include "platform/core/WindowsVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/PopupMenu.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace com = platform::com;

namespace desktop {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kFirstRunWaitMs = 30000;

QString LangText(const char* key)
{
    return DesktopLang().GetText(QString::fromLatin1(key));
}

// A text of the user's as a log line or a message shows it: control characters written as
// "\xNN", so that a line feed or an escape in a number cannot start a line of its own.
QString Shown(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

// Keys held with these are commands, not characters of the number.
constexpr Qt::KeyboardModifiers kCommandModifiers
    = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

void Tell(QWidget* owner, const QString& prompt)
{
    platform::forms::MessageBoxRequest request;
    request.title = LangText("LID_APP_TITLE");
    request.prompt = prompt;
    request.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
    request.owner = platform::forms::HandleOf(owner);
    (void)platform::forms::Dialogs().MessageBox(request);
}

com::Variant TextList(const QStringList& items)
{
    com::VariantArray array { com::Variant(QString()) };
    for (const QString& item : items)
        array.emplace_back(item);
    return com::Variant(std::move(array));
}

} // namespace

CQvilDesktopDlg::CQvilDesktopDlg(QWidget* parent)
    : CSkinDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    m_refreshTimer.setInterval(1000);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { OnRefresh(); });
    m_watchTimer.setInterval(500);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { OnWatchTick(); });
    // Sees the presses and releases of every control of the window before the control does.
    qApp->installEventFilter(this);
}

CQvilDesktopDlg::~CQvilDesktopDlg()
{
    qApp->removeEventFilter(this);
}

bool CQvilDesktopDlg::CreateCoreObject(QString* why)
{
    auto object = com::CreateObject(QStringLiteral("QvilOffice.Init"));
    if (!object) {
        if (why)
            *why = object.error().description.isEmpty()
                ? QStringLiteral("error 0x%1")
                      .arg(quint32(object.error().code), 8, 16, QLatin1Char('0'))
                : object.error().description;
        return false;
    }
    m_pInit = std::move(*object);
    if (!m_pInit && why)
        *why = QStringLiteral("no object was made");
    return m_pInit != nullptr;
}

com::InvokeResult CQvilDesktopDlg::CallCore(const QString& method, std::vector<com::Variant> args)
{
    if (m_pInit == nullptr)
        return std::unexpected(com::ComError { com::kDispEUnknownName, {} });
    // Resolved at every call: nothing of the object is cached here.
    return m_pInit->InvokeByName(method, com::InvokeKind::Method, args);
}

QString CQvilDesktopDlg::CoreText(const QString& method)
{
    const auto result = CallCore(method);
    if (result) {
        if (const auto* text = std::get_if<QString>(&result->Raw()))
            return *text;
    }
    return QStringLiteral("00");
}

QString CQvilDesktopDlg::ProgramFolder() const
{
    // The install folder, as the core object in this process takes it too.
    return platform::InstallDir() + u'/';
}

void CQvilDesktopDlg::OnInitDialog()
{
    bool firstRun = false;
    {
        CWinReg reg;
        if (reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kProductKey, false)) {
            if (reg.GetLong(QStringLiteral("QvilDesktop.FirstRun"), 1) != 0) {
                reg.SetLong(QStringLiteral("QvilDesktop.FirstRun"), 0);
                firstRun = true;
            }
        }
    }
    if (firstRun) {
        // Nothing is pumped: the window is not shown before the first-run set-up ends.
        if (const platform::ProcessId pid = RunWizard(QStringLiteral("firstrun;")); pid != 0) {
            platform::process::ProcessWatch watch(pid);
            (void)watch.Wait(kFirstRunWaitMs);
        }
    }
    const QString folder = ProgramFolder();
    // The window runs for the session: it keeps neither the install folder nor the one it was
    // started in. Its files are named by their full paths.
    platform::process::WorkInSessionFolder();
    m_phoneCodes.SetFile(folder + u"database.ini"_qs);
    setWindowTitle(LangText("LID_APP_TITLE"));
    SetSkinFile(folder + u"Skin/Skin.ini"_qs);
    Setup();
    // A frameless window without a close of its own would be a dead end.
    if (HasSkin() && FindSkinButton(u"BUTTON_CLOSE"_qs) == nullptr
        && FindSkinButton(u"BUTTON_EXIT"_qs) == nullptr) {
        AppLog().Error(u"CSkinDialog::Setup"_qs,
            u"Skin file \""_qs + SkinFilePath()
                + u"\" has no line for BUTTON_CLOSE or BUTTON_EXIT; the window is shown without "
                  u"its skin"_qs);
        OnSkinUnusable();
    }
    m_hIcon = QIcon(folder + u"Icons/default.png"_qs);
    setWindowIcon(m_hIcon);
    m_documents.clear();
    OnRefresh();
    m_refreshTimer.start();
    ShowSkinButton(u"BUTTON_DOCUMENT"_qs, false);
    ShowSkinButton(u"BUTTON_BRWS"_qs, true);
    SetSkinButtonState(u"BUTTON_DOCUMENT"_qs, 0);
    SetSkinButtonTooltip(u"BUTTON_DOCUMENT"_qs, u""_qs);
    for (const char* name : { "BUTTON_BACKSPACE", "BUTTON_NUMBER_LEFT", "BUTTON_NUMBER_RIGHT" }) {
        if (CSkinDialogButton* button = FindSkinButton(QString::fromLatin1(name)))
            button->SetAutoRepeat(true);
    }
    if (CSkinDialogText* number = FindSkinText(u"TEXT_NUMBER"_qs))
        number->SetDoubleClickMode(true);
    SetRecipientNumber(QString());
    m_hiddenWnd.Create(this, platform::forms::HandleOf(this));
    // The older model receives by hand only through the fax-modem engine.
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    if (version.major == 5 && version.minor == 0 && !IsModemEngine())
        EnableSkinButton(u"BUTTON_RECV"_qs, false);
    // The tray is started by its path, so a blank in the install folder starts it all the same.
    {
        platform::process::StartOptions options;
        options.workingFolder = platform::process::SessionFolder();
        platform::ProcessId pid = 0;
        (void)platform::process::StartProcess(InstallFolder() + u"Watchpost"_qs, {}, options, &pid);
    }
    {
        CWinReg reg;
        if (reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kProductKey, false)
            && reg.GetLong(QStringLiteral("QvilDesktop.FirstRun"), 0) != 0) {
            reg.SetLong(QStringLiteral("QvilDesktop.FirstRun"), 0);
            OnSkinButton(u"BUTTON_NEW"_qs);
        }
    }
    (void)CallCore(QStringLiteral("SetParentWnd"),
        { com::Variant(std::int32_t(platform::forms::HandleOf(this))) });
    if (firstRun)
        OnSkinButton(u"BUTTON_NEW"_qs);
}

void CQvilDesktopDlg::OnSkinUnusable()
{
    // Every control the window uses, in the platform's look: a keypad under the number and
    // the documents, the two ways to send, then the other commands three a row. A caption of
    // nullptr is the language file's "LID_PLAIN_" text of the control.
    using Kind = PlainControl::Kind;
    std::vector<PlainControl> controls;
    const auto add = [&](Kind kind, const char* name, const QRect& rect, const char* caption,
                         bool visible) {
        const QLatin1StringView control(name);
        // The documents are a list to read, not a switch that is off; automatic
        // reception and the cover page are switches, on or off, never disabled.
        controls.push_back({ kind, control, rect,
            caption ? QString::fromLatin1(caption)
                    : DesktopLang().GetText(u"LID_PLAIN_"_qs + control),
            DesktopLang().GetText(u"LID_TT_"_qs + control), visible, control == u"BUTTON_DOCUMENT",
            control == u"BUTTON_ARECV" || control == u"BUTTON_SETCOVER" });
    };
    add(Kind::Button, "BUTTON_NUMBER_LEFT", QRect(10, 10, 24, 34), "<", false);
    add(Kind::Text, "TEXT_NUMBER", QRect(38, 10, 304, 34), "", true);
    add(Kind::Button, "BUTTON_NUMBER_RIGHT", QRect(346, 10, 24, 34), ">", false);
    add(Kind::Button, "BUTTON_BRWS", QRect(10, 52, 360, 48), nullptr, true);
    add(Kind::Button, "BUTTON_DOCUMENT", QRect(10, 52, 360, 48), "", false);
    struct Key {
        const char* name;
        const char* caption;
    };
    const Key pad[4][4] = {
        { { "BUTTON_1", "1" }, { "BUTTON_2", "2" }, { "BUTTON_3", "3" },
            { "BUTTON_BACKSPACE", nullptr } },
        { { "BUTTON_4", "4" }, { "BUTTON_5", "5" }, { "BUTTON_6", "6" },
            { "BUTTON_CLEAR", nullptr } },
        { { "BUTTON_7", "7" }, { "BUTTON_8", "8" }, { "BUTTON_9", "9" },
            { "BUTTON_PAUSE", nullptr } },
        { { "BUTTON_PLUS", "+" }, { "BUTTON_0", "0" }, { "BUTTON_REDIAL", nullptr },
            { "BUTTON_WAIT", nullptr } },
    };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRect rect = column < 3 ? QRect(10 + column * 90, 108 + row * 42, 84, 36)
                                          : QRect(280, 108 + row * 42, 90, 36);
            add(Kind::Button, pad[row][column].name, rect, pad[row][column].caption, true);
        }
    }
    add(Kind::Button, "BUTTON_NEW", QRect(10, 280, 177, 40), nullptr, true);
    add(Kind::Button, "BUTTON_SENDNOW", QRect(193, 280, 177, 40), nullptr, true);
    const char* commands[5][3] = {
        { "BUTTON_PREVIEW", "BUTTON_SCAN", "BUTTON_CONSOLE" },
        { "BUTTON_CONFIG", "BUTTON_PROFILES", "BUTTON_SETCOVER" },
        { "BUTTON_ARECV", "BUTTON_RECV", "BUTTON_STOP" },
        { "BUTTON_HELP", "BUTTON_ABOUT", "BUTTON_RECEIVED_FAXES" },
        { "BUTTON_MINIMIZE", "BUTTON_EXIT", "BUTTON_CLOSE" },
    };
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The received-faxes button shows only while new faxes wait, as in the skin.
            const char* name = commands[row][column];
            add(Kind::Button, name, QRect(10 + column * 122, 330 + row * 32, 116, 28), nullptr,
                qstrcmp(name, "BUTTON_RECEIVED_FAXES") != 0);
        }
    }
    SetupPlain(controls, QSize(380, 496));
}

CSkinDialogText* CQvilDesktopDlg::CreateTextControl(const QString& name, int index)
{
    if (name == u"TEXT_NUMBER")
        return new CSkinNumberText(this, name, index, Scale());
    return CSkinDialog::CreateTextControl(name, index);
}

bool CQvilDesktopDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this
        || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    if (type != QEvent::MouseButtonRelease) {
        m_ignoreNextLButtonUp = false;
        return false;
    }
    if (!m_ignoreNextLButtonUp)
        return false;
    // A release left over from the document picker must not reach a skin button.
    m_ignoreNextLButtonUp = false;
    return true;
}

void CQvilDesktopDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // The window's own background: the controls keep their right clicks.
    if (event->button() == Qt::RightButton) {
        event->accept();
        ShowContextMenu();
        return;
    }
    CSkinDialog::mouseReleaseEvent(event);
}

void CQvilDesktopDlg::paintEvent(QPaintEvent* event)
{
    if (!isMinimized()) {
        CSkinDialog::paintEvent(event);
        return;
    }
    // Where a minimised window is still drawn, it shows the program's icon in its middle.
    QPainter painter(this);
    const int side = std::min({ width(), height(), 32 });
    const QRect icon(QPoint((width() - side) / 2, (height() - side) / 2), QSize(side, side));
    painter.fillRect(rect(), palette().window());
    m_hIcon.paint(&painter, icon);
}

void CQvilDesktopDlg::keyPressEvent(QKeyEvent* event)
{
    // A press of a key already down is the key held: the system's repeat, or a second press
    // message without a release between.
    const bool held = event->isAutoRepeat() || m_keysDown.contains(event->key());
    m_keysDown.insert(event->key());
    // Keys count by what they type, so a layout with shifted digits still dials.
    const QString text = event->text();
    QString button;
    // Ctrl+V and Shift+Insert paste as the menu's Paste does; a held key pastes once.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        if (!held)
            PasteClipboard();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        button = u"BUTTON_BACKSPACE"_qs;
        break;
    case Qt::Key_Delete:
        button = u"BUTTON_CLEAR"_qs;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key opens one address book, not one a repeat.
        event->accept();
        if (!held)
            PickAddressBookRecipient();
        return;
    case Qt::Key_F1:
        if (held) {
            event->accept();
            return;
        }
        button = u"BUTTON_HELP"_qs;
        break;
    default:
        if (text.size() == 1) {
            const QChar c = text[0];
            if (c >= u'0' && c <= u'9')
                button = u"BUTTON_"_qs + c;
            else if (c == u'p' || c == u'P')
                button = u"BUTTON_PAUSE"_qs;
            else if (c == u'w' || c == u'W')
                button = u"BUTTON_WAIT"_qs;
            else if (c == u'+')
                button = u"BUTTON_PLUS"_qs;
            else if (faxnumber::IsSeparator(c) || faxnumber::IsDialCharacter(c)) {
                // Typed as a paste brings them: "+44 (0)20" key by key is the number pasted,
                // whose "(0)" is read as the trunk digit it is, and "," or "d" is the pause
                // it is in a pasted number.
                event->accept();
                AppendToNumber(text);
                return;
            } else if (c.isPrint() && !(event->modifiers() & kCommandModifiers)) {
                // A character of no number: dropped unseen, the number shown would not be the
                // one typed.
                event->accept();
                RefuseKey(text);
                return;
            }
        }
    }
    if (button.isEmpty()) {
        CSkinDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    OnSkinButton(button);
}

void CQvilDesktopDlg::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        m_keysDown.remove(event->key());
    CSkinDialog::keyReleaseEvent(event);
}

void CQvilDesktopDlg::changeEvent(QEvent* event)
{
    // A release that comes while the window is disabled or another window is active never
    // reaches it: what was down is forgotten, so the next press counts as a press.
    if ((event->type() == QEvent::EnabledChange && !isEnabled())
        || (event->type() == QEvent::ActivationChange && !isActiveWindow()))
        m_keysDown.clear();
    CSkinDialog::changeEvent(event);
}

void CQvilDesktopDlg::AppendToNumber(const QString& characters)
{
    // The number stops at the longest one the suite dials, counted as the check counts it
    // (without a trunk digit "(0)"). A key past it is refused aloud: dropped unseen, the number
    // shown would not be the one the user typed.
    if (!faxnumber::FitsPhoneNetwork(faxnumber::WithoutTrunkZero(m_number + characters))) {
        QApplication::beep();
        AppLog().Log(1, u"CQvilDesktopDlg::AppendToNumber"_qs,
            u"The number \""_qs + faxnumber::Shown(m_number) + u"\" is full; \""_qs + characters
                + u"\" was not added"_qs);
        Tell(this,
            FormatLangText(
                LangText("LID_NUMBER_FULL"), { characters, faxnumber::Shown(m_number) }));
        return;
    }
    SetRecipientNumber(m_number + characters);
    SetRecipientName(QString());
}

void CQvilDesktopDlg::RefuseKey(const QString& key)
{
    QApplication::beep();
    const QString shownKey = faxnumber::Shown(key);
    AppLog().Log(1, u"CQvilDesktopDlg::RefuseKey"_qs,
        u"\""_qs + shownKey + u"\" cannot stand there in the number \""_qs
            + faxnumber::Shown(m_number) + u"\"; it was not added"_qs);
    Tell(this,
        FormatLangText(
            LangText("LID_NUMBER_KEY_REFUSED"), { shownKey, faxnumber::Shown(m_number) }));
}

void CQvilDesktopDlg::OnSkinButton(const QString& name)
{
    if (name == u"BUTTON_BACKSPACE") {
        if (!m_number.isEmpty())
            SetRecipientNumber(m_number.left(m_number.size() - 1));
        SetRecipientName(QString());
        return;
    }
    if (name.size() == 8 && name.startsWith(u"BUTTON_") && name[7] >= u'0' && name[7] <= u'9') {
        AppendToNumber(name.right(1));
        return;
    }
    if (name == u"BUTTON_PLUS") {
        // The "+" is the call prefix only before anything dialled, also behind a bracket typed
        // first ("(+44)"); behind a digit no road would dial it, so it is refused aloud.
        if (!faxnumber::DialableCharacters(m_number).isEmpty()) {
            RefuseKey(u"+"_qs);
            return;
        }
        SetRecipientNumber(m_number.trimmed() + u'+');
        SetRecipientName(QString());
        return;
    }
    if (name == u"BUTTON_CLEAR") {
        SetRecipientNumber(QString());
        SetRecipientName(QString());
        return;
    }
    if (name == u"BUTTON_PAUSE") {
        AppendToNumber(u"p"_qs);
        return;
    }
    if (name == u"BUTTON_WAIT") {
        AppendToNumber(u"w"_qs);
        return;
    }
    if (name == u"BUTTON_MINIMIZE")
        showMinimized();
    else if (name == u"BUTTON_EXIT" || name == u"BUTTON_CLOSE")
        close();
    else if (name == u"BUTTON_REDIAL")
        Redial();
    else if (name == u"BUTTON_DOCUMENT") {
        if (GetSkinButtonState(name) != 0 && AskRemoveAllDocuments())
            RemoveAllDocuments();
    } else if (name == u"BUTTON_BRWS")
        BrowseDocuments();
    else if (name == u"BUTTON_CONFIG")
        RunWizardVerb(u"config;Routing"_qs);
    else if (name == u"BUTTON_PROFILES")
        RunWizardVerb(u"config;Profiles"_qs);
    else if (name == u"BUTTON_ARECV")
        RunWizardVerb(u"autorecv;"_qs);
    else if (name == u"BUTTON_RECV")
        RunWizardVerb(u"recv;"_qs);
    else if (name == u"BUTTON_STOP")
        RunWizardVerb(u"stop;"_qs);
    else if (name == u"BUTTON_ABOUT")
        RunWizardVerb(u"about;"_qs);
    else if (name == u"BUTTON_SETCOVER")
        RunWizardVerb(u"setcover;"_qs);
    else if (name == u"BUTTON_HELP")
        (void)CallCore(u"FaxHelp"_qs);
    else if (name == u"BUTTON_CONSOLE")
        (void)CallCore(u"FaxConsole"_qs, { com::Variant(QString()) });
    else if (name == u"BUTTON_RECEIVED_FAXES")
        (void)CallCore(u"FaxConsole"_qs, { com::Variant(u"ShowNewFaxes"_qs) });
    else if (name == u"BUTTON_SCAN") {
        const auto result = CallCore(u"FaxScanToDesktop"_qs);
        Watch(result ? platform::ProcessId(result->ToInt32().value_or(0)) : 0, false, false);
    } else if (name == u"BUTTON_NEW")
        SendCall(u"ShowFaxNewLeaveCoverEx"_qs);
    else if (name == u"BUTTON_SENDNOW")
        SendCall(u"FaxNowEx"_qs);
    else if (name == u"BUTTON_PREVIEW")
        SendCall(u"FaxPreview"_qs);
    UpdateDocumentCaption();
}

void CQvilDesktopDlg::OnSkinButtonRepeat(const QString& name, int count)
{
    if (name == u"BUTTON_BACKSPACE") {
        // A short press takes one character; held for half a second it clears the number.
        if (count >= 2)
            SetRecipientNumber(QString());
        else if (!m_number.isEmpty())
            SetRecipientNumber(m_number.left(m_number.size() - 1));
        SetRecipientName(QString());
        return;
    }
    auto* text = dynamic_cast<CSkinNumberText*>(FindSkinText(u"TEXT_NUMBER"_qs));
    if (text == nullptr)
        return;
    if (name == u"BUTTON_NUMBER_LEFT")
        text->ScrollLeft();
    else if (name == u"BUTTON_NUMBER_RIGHT")
        text->ScrollRight();
    else
        return;
    ShowSkinButton(u"BUTTON_NUMBER_LEFT"_qs, text->CanScrollLeft());
    ShowSkinButton(u"BUTTON_NUMBER_RIGHT"_qs, text->CanScrollRight());
}

void CQvilDesktopDlg::OnSkinTextClick(const QString& name)
{
    if (name == u"TEXT_NUMBER")
        ShowNumberMenu();
}

void CQvilDesktopDlg::OnSkinTextDblClick(const QString& name)
{
    if (name == u"TEXT_NUMBER")
        PickAddressBookRecipient();
}

void CQvilDesktopDlg::OnSkinTextRightClick(const QString& name)
{
    if (name == u"TEXT_NUMBER")
        ShowContextMenu();
}

void CQvilDesktopDlg::OnSkinButtonRightClick(const QString& name)
{
    if (name == u"BUTTON_DOCUMENT" || name == u"BUTTON_BRWS")
        ShowContextMenu();
}

void CQvilDesktopDlg::GetLastRecipients(QStringList& numbers, QStringList& names) const
{
    numbers.clear();
    names.clear();
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey))
        return;
    for (int i = 1; i <= 10; ++i) {
        const QString suffix = QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
        const QString number = reg.GetString(u"LastRecipientNumber"_qs + suffix, QString());
        // An entry without number, or one no phone network carries, is skipped whatever its name.
        if (number.isEmpty() || !faxnumber::FitsPhoneNetwork(number))
            continue;
        numbers.append(number);
        names.append(reg.GetString(u"LastRecipientName"_qs + suffix, QString()));
    }
}

void CQvilDesktopDlg::ShowNumberMenu()
{
    const QPoint at = QCursor::pos();
    QStringList numbers;
    QStringList names;
    GetLastRecipients(numbers, names);
    QMenu menu(this);
    for (qsizetype i = 0; i < numbers.size(); ++i)
        menu.addAction(numbers[i])->setData(int(i + 1));
    const int command = platform::forms::TrackPopupMenu(menu, at, platform::forms::HandleOf(this));
    if (command < 1 || command > numbers.size())
        return;
    SetRecipientNumber(numbers[command - 1]);
    SetRecipientName(names[command - 1]);
}

std::optional<QString> CQvilDesktopDlg::NumberFromClipboard(const QString& text)
{
    // Taken whole or not at all: characters left out of a text make another number, which
    // would be dialled.
    const QString number = text.trimmed();
    if (!faxnumber::IsFaxNumber(number))
        return std::nullopt;
    return number;
}

void CQvilDesktopDlg::PasteNumber(const QString& text)
{
    if (const std::optional<QString> number = NumberFromClipboard(text)) {
        SetRecipientNumber(*number);
        SetRecipientName(QString());
        return;
    }
    const QString shown = faxnumber::Shown(text.trimmed());
    AppLog().Log(1, u"CQvilDesktopDlg::PasteNumber"_qs,
        u"Not a fax number: \""_qs + shown + u"\" ("_qs + QString::number(text.size())
            + u" characters); nothing was pasted"_qs);
    Tell(this, FormatLangText(LangText("LID_NUMBER_PASTE_REFUSED"), { shown }));
}

QString CQvilDesktopDlg::ClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    return data != nullptr && data->hasText() ? data->text() : QString();
}

void CQvilDesktopDlg::PasteClipboard()
{
    const QString text = ClipboardText();
    // The menu greys its Paste then; a key cannot be greyed, so it says why nothing happened.
    if (text.trimmed().isEmpty()) {
        AppLog().Log(1, u"CQvilDesktopDlg::PasteClipboard"_qs,
            u"The clipboard holds no text; nothing was pasted"_qs);
        Tell(this, LangText("LID_NUMBER_PASTE_EMPTY"));
        return;
    }
    PasteNumber(text);
}

void CQvilDesktopDlg::ShowContextMenu()
{
    enum : int {
        kAdd = 1,
        kRemoveAll = 2,
        kClear = 4,
        kCopy = 5,
        kPaste = 6,
        kAddressBook = 7,
        kFirstDocument = 3000,
        kFirstRecipient = 8000,
    };
    const QPoint at = QCursor::pos();
    const QString paste = ClipboardText();
    QStringList numbers;
    QStringList names;
    GetLastRecipients(numbers, names);

    QMenu menu(this);
    const auto item = [](QMenu& in, const char* key, int command, bool enabled) {
        QAction* action = in.addAction(LangText(key));
        action->setData(command);
        action->setEnabled(enabled);
    };
    item(menu, "LID_MENU_DOCUMENT_ADD", kAdd, true);
    QMenu* remove = menu.addMenu(LangText("LID_MENU_DOCUMENT_REMOVE"));
    remove->menuAction()->setObjectName(u"LID_MENU_DOCUMENT_REMOVE"_qs);
    remove->menuAction()->setEnabled(!m_documents.isEmpty());
    item(*remove, "LID_MENU_DOCUMENT_REMOVE_ALL", kRemoveAll, true);
    remove->addSeparator();
    for (qsizetype i = 0; i < m_documents.size(); ++i) {
        const QString& path = m_documents[i];
        const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
        remove->addAction(path.mid(slash + 1))->setData(int(kFirstDocument + i));
    }
    menu.addSeparator();
    item(menu, "LID_MENU_NUMBER_CLEAR", kClear, !m_number.isEmpty());
    item(menu, "LID_MENU_NUMBER_COPY", kCopy, !m_number.isEmpty());
    item(menu, "LID_MENU_NUMBER_PASTE", kPaste, !paste.trimmed().isEmpty());
    menu.addSeparator();
    item(menu, "LID_MENU_NUMBER_AB", kAddressBook, true);
    menu.addSeparator();
    QMenu* last = menu.addMenu(LangText("LID_MENU_NUMBER_LAST_RECIPIENTS"));
    last->menuAction()->setObjectName(u"LID_MENU_NUMBER_LAST_RECIPIENTS"_qs);
    last->menuAction()->setEnabled(!numbers.isEmpty());
    for (qsizetype i = 0; i < numbers.size(); ++i)
        last->addAction(numbers[i])->setData(int(kFirstRecipient + i));

    const int command = platform::forms::TrackPopupMenu(menu, at, platform::forms::HandleOf(this));
    if (command == kAdd) {
        OnSkinButton(u"BUTTON_BRWS"_qs);
    } else if (command == kRemoveAll) {
        // Chosen by name in the menu: nothing to ask.
        RemoveAllDocuments();
        UpdateDocumentCaption();
    } else if (command == kClear) {
        SetRecipientNumber(QString());
        SetRecipientName(QString());
    } else if (command == kCopy) {
        // The number as entered, not as shown.
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_number);
    } else if (command == kPaste) {
        PasteNumber(paste);
    } else if (command == kAddressBook) {
        PickAddressBookRecipient();
    } else if (command >= kFirstDocument && command < kFirstRecipient) {
        const qsizetype index = command - kFirstDocument;
        if (index >= m_documents.size())
            return;
        m_documents.removeAt(index);
        if (m_documents.isEmpty())
            RemoveAllDocuments();
        UpdateDocumentCaption();
    } else if (command >= kFirstRecipient) {
        const qsizetype index = command - kFirstRecipient;
        if (index >= numbers.size())
            return;
        SetRecipientNumber(numbers[index]);
        SetRecipientName(names[index]);
    }
}

QString CQvilDesktopDlg::FormatNumber(const QString& number, int* splitPos)
{
    return desktop::FormatNumber(
        number, m_phoneCodes, [this] { return CoreText(u"GetInternationalCallPrefix"_qs); },
        [this] { return CoreText(u"GetCountryISO3166"_qs); }, splitPos);
}

void CQvilDesktopDlg::SetRecipientNumber(const QString& number)
{
    m_number = number;
    int split = -1;
    const QString display = FormatNumber(number, &split);
    auto* text = dynamic_cast<CSkinNumberText*>(FindSkinText(u"TEXT_NUMBER"_qs));
    if (text == nullptr)
        return;
    if (split < 0)
        text->SetTexts(display, QString());
    else
        text->SetTexts(display.left(split), display.mid(split + 1));
    ShowSkinButton(u"BUTTON_NUMBER_LEFT"_qs, text->CanScrollLeft());
    ShowSkinButton(u"BUTTON_NUMBER_RIGHT"_qs, text->CanScrollRight());
}

void CQvilDesktopDlg::SetRecipientName(const QString& name)
{
    m_name = name;
}

void CQvilDesktopDlg::AddScan(const QString& path)
{
    if (!AddDocument(path, true))
        return;
    UpdateDocumentCaption();
    raise();
    activateWindow();
}

void CQvilDesktopDlg::OnFaxReceived(const QString&)
{
    ShowSkinButton(u"BUTTON_RECEIVED_FAXES"_qs, true);
}

void CQvilDesktopDlg::OnShowReceivedFax()
{
    ShowSkinButton(u"BUTTON_RECEIVED_FAXES"_qs, false);
}

void CQvilDesktopDlg::ClosePleaseWait(bool endWatch)
{
    // Only the program this window waits for may answer; a stray notice changes nothing.
    if (!m_watching)
        return;
    m_pleaseWait.Stop();
    if (endWatch) {
        // The started program opened a window of its own: the desktop is usable again
        // meanwhile.
        m_watchTimer.stop();
        m_watching = false;
        m_wizardProcess.reset();
        setEnabled(true);
    }
    raise();
    activateWindow();
}

QString CQvilDesktopDlg::InstallFolder() const
{
    CWinReg machine;
    QString folder;
    if (machine.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kProductKey))
        folder = machine.GetString(QStringLiteral("DestDir"), QString());
    // Without "DestDir" the programs are the ones beside this one, by their full paths: the
    // working folder is not the program folder.
    if (folder.isEmpty())
        return ProgramFolder();
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder;
}

bool CQvilDesktopDlg::IsModemEngine() const
{
    CWinReg machine;
    if (!machine.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kProductKey))
        return false;
    return machine.GetString(u"!PhoneFaxAPI"_qs, QString()).compare(u"TELVOX", Qt::CaseInsensitive)
        == 0;
}

platform::ProcessId CQvilDesktopDlg::RunWizard(QString command)
{
    const QString folder = InstallFolder();
    if (command.count(u';') < 5) {
        while (command.count(u';') < 5)
            command += u';';
        command += QString::number(std::int32_t(platform::forms::HandleOf(this)));
    }
    // The program by its path and the command whole as its one argument: a blank in the
    // install folder can start neither another program nor none.
    platform::process::StartOptions options;
    options.showWindow = 1;
    options.applyShowWindow = true;
    platform::ProcessId pid = 0;
    if (platform::process::StartProcess(folder + u"QvilWzrd"_qs, { command }, options, &pid) != 0)
        return 0;
    return pid;
}

void CQvilDesktopDlg::RunWizardVerb(const QString& verb)
{
    m_pleaseWait.Start(this, 2000);
    const platform::ProcessId pid = RunWizard(verb);
    if (pid == 0) {
        m_pleaseWait.Stop();
        return;
    }
    Watch(pid, false, false);
}

bool CQvilDesktopDlg::DocumentsExist()
{
    for (const QString& path : m_documents) {
        if (QFileInfo(path).isFile())
            continue;
        // Told before the main program starts, so no send window opens for a fax that
        // cannot go; the list stays as it is for the user to mend.
        AppLog().Log(1, u"CQvilDesktopDlg::DocumentsExist"_qs,
            u"Document \""_qs + Shown(path) + u"\" not found; the fax was not started"_qs);
        Tell(this, FormatLangText(LangText("LID_DOCUMENT_NOT_FOUND"), { path }));
        return false;
    }
    return true;
}

void CQvilDesktopDlg::SendCall(const QString& method)
{
    // The check every road makes: a number the engine cannot dial goes nowhere, told here
    // rather than by the program it would start.
    if (!m_number.isEmpty() && !faxnumber::IsFaxNumber(m_number)) {
        const QString number = faxnumber::Shown(m_number);
        AppLog().Log(1, u"CQvilDesktopDlg::SendCall"_qs,
            u"Not a fax number: \""_qs + number + u"\" ("_qs + QString::number(m_number.size())
                + u" characters); the fax was not started"_qs);
        Tell(this, FormatLangText(LangText("LID_NUMBER_INVALID"), { number }));
        return;
    }
    if (!DocumentsExist())
        return;
    ClearResetRequest();
    // No number, no recipient: an empty one would reach the wizard as a hidden recipient.
    const QStringList names = m_number.isEmpty() ? QStringList() : QStringList { m_name };
    const QStringList numbers = m_number.isEmpty() ? QStringList() : QStringList { m_number };
    const auto result
        = CallCore(method, { TextList(names), TextList(numbers), TextList(m_documents) });
    const platform::ProcessId pid = result ? platform::ProcessId(result->ToInt32().value_or(0)) : 0;
    Watch(pid, pid != 0, true);
}

void CQvilDesktopDlg::Watch(platform::ProcessId pid, bool pleaseWait, bool send)
{
    m_sendWatch = send;
    m_wizardProcess.reset();
    if (pid != 0)
        m_wizardProcess = std::make_unique<platform::process::ProcessWatch>(pid);
    if (pleaseWait)
        m_pleaseWait.Start(this, 2000);
    m_watching = true;
    setEnabled(false);
    m_watchTimer.start();
}

void CQvilDesktopDlg::OnWatchTick()
{
    if (m_wizardProcess != nullptr && m_wizardProcess->Wait(1) != 0)
        return;
    m_wizardProcess.reset();
    m_watchTimer.stop();
    m_watching = false;
    // Only a send empties the form: a fax sent meanwhile by another program must not take
    // the page just scanned, nor the form under the about box.
    if (m_sendWatch && IsResetRequested()) {
        m_documents.clear();
        SetRecipientNumber(QString());
        SetRecipientName(QString());
        RemoveAllDocuments();
    }
    ClearResetRequest();
    UpdateDocumentCaption();
    m_pleaseWait.Stop();
    setEnabled(true);
}

void CQvilDesktopDlg::OnRefresh()
{
    const bool autoReceive = IsAutoReceiveOn();
    SetSkinButtonState(u"BUTTON_ARECV"_qs, autoReceive ? 0 : 1);
    SetSkinButtonTooltip(u"BUTTON_ARECV"_qs,
        LangText(autoReceive ? "LID_BUTTON_ARECV_TT1" : "LID_BUTTON_ARECV_TT0"));
    SetSkinButtonState(u"BUTTON_SETCOVER"_qs, GetCoverpageType() != 0 ? 0 : 1);
    QString profile;
    {
        CWinReg reg;
        if (reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\SendingProfiles"_qs)) {
            const QString key = reg.GetString(u"DefaultProfile"_qs, QString());
            CWinReg sub;
            if (!key.isEmpty()
                && sub.InitForRead(
                    CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\SendingProfiles\\"_qs + key))
                profile = sub.GetString(u"ProfileName"_qs, QString());
        }
    }
    SetSkinButtonTooltip(u"BUTTON_PROFILES"_qs,
        profile.isEmpty() ? FormatLangText(LangText("LID_BUTTON_PROFILES_TT"), {})
                          : FormatLangText(LangText("LID_BUTTON_PROFILES_TT2"), { profile }));
}

void CQvilDesktopDlg::Redial()
{
    m_documents.clear();
    SetRecipientNumber(QString());
    SetRecipientName(QString());
    RemoveAllDocuments();
    CWinReg reg;
    if (reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax"_qs)) {
        if (reg.GetLong(u"Recipient.Count"_qs, 0) >= 1) {
            SetRecipientNumber(reg.GetString(u"Recipient1.Number"_qs, QString()));
            SetRecipientName(reg.GetString(u"Recipient1.Name"_qs, QString()));
        }
        // A damaged count reads only the values that are there: the numbers of the values
        // present up to the count, in their order, as the count's loop would meet them.
        const std::int64_t count = std::uint32_t(reg.GetLong(u"Attachments.Count"_qs, 0));
        std::vector<std::pair<std::int64_t, QString>> present;
        for (int i = 0;; ++i) {
            const QString value = reg.Values(i);
            if (value.isEmpty())
                break;
            if (!value.startsWith(u"Attachment"_qs, Qt::CaseInsensitive))
                continue;
            const QString digits = value.mid(10);
            bool number = false;
            const std::int64_t n = digits.toLongLong(&number);
            // "Attachment%d" writes no sign, no blank and no leading zero.
            if (number && n >= 1 && n <= count && QString::number(n) == digits)
                present.emplace_back(n, value);
        }
        std::sort(present.begin(), present.end());
        for (const auto& [n, name] : present) {
            const QString path = reg.GetString(name, QString());
            if (!path.isEmpty())
                (void)AddDocument(path, false);
        }
        CWinReg cover;
        if (cover.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\CovepageData"_qs, true)) {
            cover.SetLong(u"CoverpageType"_qs, reg.GetLong(u"CoverpageType"_qs, 0));
            cover.SetString(u"CoverpageFile"_qs, reg.GetString(u"CoverpageFile"_qs, QString()));
            cover.SetString(u"Subject"_qs, reg.GetString(u"Subject"_qs, QString()));
            cover.SetString(u"Note"_qs, reg.GetString(u"Note"_qs, QString()));
        }
    }
    UpdateDocumentCaption();
}

void CQvilDesktopDlg::PickAddressBookRecipient()
{
    RunWizardVerb(u"addabrecipient;"_qs);
}

void CQvilDesktopDlg::BrowseDocuments()
{
    platform::forms::OpenFileRequest request;
    request.owner = platform::forms::HandleOf(this);
    request.filter = LangText("LID_BROWSE_FILTER").replace(u'|', QChar(0));
    request.title = LangText("LID_BROWSE_TITLE");
    const auto chosen = platform::forms::Dialogs().OpenFiles(request);
    // The release that closed the picker may still arrive here.
    m_ignoreNextLButtonUp = true;
    if (chosen)
        (void)AddDocuments(*chosen, true);
    UpdateDocumentCaption();
}

bool CQvilDesktopDlg::AddDocument(const QString& path, bool prompt)
{
    return AddDocuments({ path }, prompt);
}

static QString DesktopDocumentKey(const QString& path)
{
    // The same document is the same file, whatever the spelling of its path; letter case
    // makes another file here.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool CQvilDesktopDlg::AddDocuments(const QStringList& paths, bool prompt)
{
    if (paths.isEmpty())
        return false;
    QStringList refused;
    int added = 0;
    for (const QString& path : paths) {
        const QString key = DesktopDocumentKey(path);
        const bool listed = std::any_of(m_documents.begin(), m_documents.end(),
            [&](const QString& document) { return DesktopDocumentKey(document) == key; });
        if (listed)
            continue;
        const auto accepted = CallCore(u"CantPrintDoc"_qs, { com::Variant(path) });
        if (accepted && accepted->ToBool().value_or(false)) {
            m_documents.append(path);
            ++added;
            continue;
        }
        // Named by the file name's extension; a dot in a folder's name does not count.
        const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
        const QString name = path.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        refused.append(dot >= 0 ? name.mid(dot) : (slash >= 0 ? path.mid(slash) : path));
    }
    if (!refused.isEmpty())
        AppLog().Log(1, u"CQvilDesktopDlg::AddDocuments"_qs,
            u"No program prints files of the type "_qs + Shown(refused.join(u';'))
                + (prompt ? u"; the user was told"_qs : u"; left out of the redialled fax"_qs));
    if (prompt && !refused.isEmpty()) {
        const QString list = refused.join(u';');
        platform::forms::MessageBoxRequest request;
        request.title = FormatLangText(LangText("LID_PRINTCMD_NOTREGISTERED_TITLE"), { list });
        request.prompt = FormatLangText(LangText("LID_PRINTCMD_NOTREGISTERED_PROMT"), { list });
        request.style = platform::forms::kMbOk;
        request.owner = platform::forms::HandleOf(this);
        (void)platform::forms::Dialogs().MessageBox(request);
    }
    return added > 0;
}

void CQvilDesktopDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CQvilDesktopDlg::dropEvent(QDropEvent* event)
{
    // Local files only: a link of the web is no document to print.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    if (AddDocuments(paths, true))
        UpdateDocumentCaption();
}

bool CQvilDesktopDlg::AskRemoveAllDocuments()
{
    // One click on the list would otherwise drop every document; the question defaults to No.
    QStringList names;
    for (const QString& path : std::as_const(m_documents)) {
        if (names.size() == 10) {
            names << u"..."_qs;
            break;
        }
        names << path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
    }
    platform::forms::MessageBoxRequest request;
    request.title = LangText("LID_APP_TITLE");
    request.prompt = FormatLangText(LangText("LID_DOCUMENTS_REMOVE_ASK"), { names.join(u'\n') });
    request.style = platform::forms::kMbYesNo | platform::forms::kMbIconQuestion
        | platform::forms::kMbDefButton2;
    request.owner = platform::forms::HandleOf(this);
    return platform::forms::Dialogs().MessageBox(request) == platform::forms::kIdYes;
}

void CQvilDesktopDlg::RemoveAllDocuments()
{
    m_documents.clear();
    ShowSkinButton(u"BUTTON_DOCUMENT"_qs, false);
    ShowSkinButton(u"BUTTON_BRWS"_qs, true);
    SetSkinButtonState(u"BUTTON_DOCUMENT"_qs, 0);
    // The empty text, not none: a null tooltip would leave the documents' one in place.
    SetSkinButtonTooltip(u"BUTTON_DOCUMENT"_qs, u""_qs);
}

void CQvilDesktopDlg::UpdateDocumentCaption()
{
    CSkinDialogButton* document = FindSkinButton(u"BUTTON_DOCUMENT"_qs);
    if (document == nullptr)
        return;
    if (m_documents.isEmpty()) {
        if (GetSkinButtonState(u"BUTTON_DOCUMENT"_qs) != 0)
            RemoveAllDocuments();
        return;
    }
    // Whole paths: two files of one name from two folders are told apart.
    ShowSkinButton(u"BUTTON_BRWS"_qs, false);
    ShowSkinButton(u"BUTTON_DOCUMENT"_qs, true);
    SetSkinButtonState(u"BUTTON_DOCUMENT"_qs, 1);
    document->SetText(m_documents.join(u'\n'));
    SetSkinButtonTooltip(u"BUTTON_DOCUMENT"_qs, LangText("LID_BUTTON_DOCUMENT_TT"));
    document->update();
}

bool CQvilDesktopDlg::IsAutoReceiveOn() const
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey))
        return false;
    // Only the text "1" is on; a number of the same value is not.
    return reg.GetString(u"AutoReceive"_qs, QString()) == u"1";
}

std::uint32_t CQvilDesktopDlg::GetCoverpageType() const
{
    CWinReg current;
    if (current.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\CovepageData"_qs)) {
        const std::int32_t missing = std::numeric_limits<std::int32_t>::min();
        const std::int32_t type = current.GetLong(u"CoverpageType"_qs, missing);
        if (type != missing)
            return std::uint32_t(type);
    }
    CWinReg profiles;
    if (!profiles.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\SendingProfiles"_qs))
        return 0;
    const QString key = profiles.GetString(u"DefaultProfile"_qs, QString());
    CWinReg profile;
    if (key.isEmpty()
        || !profile.InitForRead(
            CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\SendingProfiles\\"_qs + key))
        return 0;
    return std::uint32_t(profile.GetLong(u"DefCoverpageType"_qs, 0));
}

bool CQvilDesktopDlg::IsResetRequested() const
{
    CWinReg reg;
    return reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)
        && reg.GetLong(u"ResetQvilDesktop"_qs, 0) != 0;
}

void CQvilDesktopDlg::ClearResetRequest() const
{
    CWinReg reg;
    if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, false))
        reg.SetLong(u"ResetQvilDesktop"_qs, 0);
}

void CQvilDesktopDlg::closeEvent(QCloseEvent* event)
{
    // Out of the window table before what its commands call is gone.
    m_hiddenWnd.Destroy();
    m_refreshTimer.stop();
    m_watchTimer.stop();
    m_pleaseWait.Stop();
    m_pInit.reset();
    event->accept();
    Q_EMIT Closed();
}

} // namespace desktop
