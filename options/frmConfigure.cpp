#include "options/frmConfigure.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "options/frmConfigureFolders.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormCatalog.h"
#include "platform/forms/ScreenFit.h"
#include "platform/forms/TabStrip.h"
#include "platform/forms/Ui.h"
#include "platform/registry/Registry.h"
#include "rendering/CPrinters.h"
#include "sending_profiles/mSendingProfile.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>

using platform::forms::TabStrip;
using platform::forms::TwipsRect;

namespace {

const QString kSource = QStringLiteral("frmConfigure");
const QString kFaxPrinter = QStringLiteral("QvilOutlook");

struct TabRow {
    const char* key;
    const char* caption;
};

// In tab order; tab i shows picPages(i - 1) and owns changed flag i.
const TabRow kTabs[] = {
    { "Profiles", "Fax sending profiles" },
    { "Routing", "Send/Receive options" },
    { "InterfaxAccounts", "InterFax Accounts" },
    { "FwdRules", "Fax forwarding rules" },
    { "Telvox.Options", "Fax configuration" },
    { "Telvox.Devices", "Dial-up devices" },
    { "Sounds", "Sounds" },
};

bool TelvoxIsPhoneFax()
{
    return mFaxCommon::GetDefaultPhoneFax() == 4;
}

} // namespace

frmConfigure::frmConfigure()
    : Form(QStringLiteral("frmConfigure"))
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
    m_tmrAutodetect = new QTimer(this);
    m_tmrAutodetect->setInterval(1000);
    connect(m_tmrAutodetect, &QTimer::timeout, this, [this] { tmrAutodetect_Timer(); });
}

frmConfigure::~frmConfigure() = default;

void frmConfigure::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice Options"));
    window->setFixedSize(TwipsRect(0, 0, 7065, 5400).size());

    auto* tabs = new TabStrip(window);
    tabs->setObjectName(QStringLiteral("ctlTab"));
    tabs->setGeometry(TwipsRect(120, 120, 6855, 4575));
    for (int i = 0; i < 7; ++i) {
        tabs->AddTab(QLatin1StringView(kTabs[i].key), QLatin1StringView(kTabs[i].caption));
        auto* caption = new QLabel(QLatin1StringView(kTabs[i].caption), window);
        caption->setObjectName(platform::forms::ArrayElementName(u"lblTab_"_qs, i + 1));
        caption->hide();
    }
    connect(tabs, &TabStrip::TabClicked, this, [this] { ctlTab_Click(); });

    using Builder = void (frmConfigure::*)(QWidget*);
    const Builder builders[] = { &frmConfigure::BuildProfilesPage, &frmConfigure::BuildRoutingPage,
        &frmConfigure::BuildAccountsPage, &frmConfigure::BuildFwdRulesPage,
        &frmConfigure::BuildTelvoxOptionsPage, &frmConfigure::BuildTelvoxDevicesPage,
        &frmConfigure::BuildSoundsPage };
    for (int i = 0; i < 7; ++i) {
        auto* page = new QWidget(window);
        page->setObjectName(platform::forms::ArrayElementName(u"picPages"_qs, i));
        page->setGeometry(TwipsRect(240, 480, 6615, 4095));
        page->hide();
        (this->*builders[i])(page);
    }

    auto button = [&](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(QLatin1StringView(caption), window);
        b->setObjectName(QLatin1StringView(name));
        b->setGeometry(TwipsRect(left, 4920, 1095, 375));
        return b;
    };
    auto* help = button("btnHelp", "Help", 120);
    auto* ok = button("btnOK", "OK", 3480);
    ok->setDefault(true);
    auto* cancel = button("btnCancel", "Cancel", 4680);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* apply = button("btnApply", "Apply", 5880);
    connect(help, &QPushButton::clicked, this, [this] { btnHelp_Click(); });
    connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    connect(apply, &QPushButton::clicked, this, [this] { (void)Apply(); });
}

QWidget* frmConfigure::PageWidget(int page)
{
    return Control<QWidget>(platform::forms::ArrayElementName(u"picPages"_qs, page - 1));
}

bool frmConfigure::UserCanSet(const QWidget* control)
{
    for (int page = 1; page <= 7; ++page) {
        QWidget* widget = PageWidget(page);
        if (widget && widget->isAncestorOf(control))
            return control->isEnabledTo(widget) && control->isVisibleTo(widget);
    }
    return control->isEnabledTo(Window()) && control->isVisibleTo(Window());
}

void frmConfigure::LoadPage(int page, const char* what, const std::function<void()>& load)
{
    m_pageLoaded.at(page) = false;
    try {
        load();
        m_pageLoaded.at(page) = true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kSource + u"::Form_Load",
            u"page " + QLatin1StringView(what));
    }
    // A page that could not be read shows nothing the user could take for the stored settings.
    if (!m_pageLoaded.at(page)) {
        if (QWidget* widget = PageWidget(page))
            widget->setEnabled(false);
    }
}

void frmConfigure::OnLoad()
{
    m_filling = true;
    try {
        Lang().LocalizeForm(Window());
        auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
        for (int i = 1; i <= 7; ++i) {
            if (auto* caption
                = Control<QLabel>(platform::forms::ArrayElementName(u"lblTab_"_qs, i)))
                tabs->SetTabCaption(i - 1, caption->text());
        }
        if (!TelvoxIsPhoneFax()) {
            tabs->RemoveTab(u"Telvox.Options"_qs);
            tabs->RemoveTab(u"Telvox.Devices"_qs);
        }
        ctlTabAdjustHeight();
        m_bExitAppOnUnload = true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kSource + u"::Form_Load");
    }
    if (TelvoxIsPhoneFax()) {
        LoadPage(kPageTelvoxOptions, "Telvox.Options", [this] { LoadTelvoxOptionsPage(); });
        LoadPage(kPageTelvoxDevices, "Telvox.Devices", [this] { ReadTelvoxModems(); });
    }
    LoadPage(kPageRouting, "Routing", [this] { LoadRoutingPage(); });
    LoadPage(kPageFwdRules, "FwdRules", [this] { LoadFwdRulesPage(); });
    LoadPage(kPageProfiles, "Profiles", [this] { LoadProfilesPage(); });
    LoadPage(kPageAccounts, "InterfaxAccounts", [this] { LoadAccountsPage(); });
    LoadPage(kPageSounds, "Sounds", [this] { LoadSoundsPage(); });
    // Filling the controls fired their change handlers; none of that is an edit.
    m_bPageChanged.fill(false);
    for (int page = 1; page <= 7; ++page)
        m_storedValues.at(page) = ShownValues(page);
    m_filling = false;
    ctlTab_Click();
    Control<QPushButton>(u"btnApply"_qs)->setEnabled(false);
    // Printing stored for a printer that cannot print any more shows another printer, or none:
    // OK applies what the page shows, or asks for the choice, instead of leaving every fax
    // unprinted.
    if (!m_autoprintPrinterLost.isEmpty() && m_pageLoaded.at(kPageRouting))
        Control<QPushButton>(u"btnApply"_qs)->setEnabled(true);
}

void frmConfigure::OnUnload()
{
    if (m_tmrAutodetect)
        m_tmrAutodetect->stop();
    m_printers.reset();
    m_accounts.reset();
    if (m_bExitAppOnUnload) {
        m_bExitAppOnUnload = false;
        // After the window is gone: exitApp unloads every form, this one included.
        QTimer::singleShot(0, qApp, [] { mMisc::exitApp(false); });
    }
}

void frmConfigure::SetChanged(int page)
{
    if (m_filling)
        return;
    m_bPageChanged.at(page) = true;
    EnableApply();
}

void frmConfigure::EnableApply()
{
    if (m_filling)
        return;
    if (auto* apply = Control<QPushButton>(u"btnApply"_qs))
        apply->setEnabled(true);
}

int frmConfigure::ctlTabGetRows()
{
    try {
        auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
        QList<int> tops;
        for (int i = 0; i < tabs->Count(); ++i) {
            const int top = tabs->TabRect(i).top();
            if (!tops.contains(top))
                tops << top;
        }
        return std::max<int>(1, int(tops.size()));
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kSource + u".ctlTabGetRows");
        return 0;
    }
}

int frmConfigure::ExtraTabHeight()
{
    auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
    const int rows = ctlTabGetRows();
    return rows > 1 ? tabs->TabHeight() * (rows - 1) : 0;
}

void frmConfigure::ctlTabAdjustHeight()
{
    QWidget* window = Window();
    auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
    const QRect strip = TwipsRect(120, 120, 6855, 4575);
    const QRect buttons = TwipsRect(0, 4920, 0, 375);
    const QSize base = TwipsRect(0, 0, 7065, 5400).size();
    // Each further row of tabs pushes the pages, the strip's foot and the buttons down.
    const int extra = ExtraTabHeight();
    int stripHeight = strip.height() + extra;
    int buttonsTop = buttons.top() + extra;
    int height = base.height() + extra;
    // On a screen too short for that, the strip's room below the pages and the gap above the
    // buttons go first: the buttons stay on the screen, not on a page to be scrolled to.
    const int room = platform::forms::RoomOnScreen(window).height();
    if (extra > 0 && room > 0 && height > room) {
        const QRect client = tabs->ClientRect();
        const int frame = client.left();
        const int pagesFoot = client.top() + TwipsRect(0, 0, 0, 4095).height() + frame;
        stripHeight = std::min(stripHeight, pagesFoot);
        const int margin = strip.left(); // the dialog's margin, as at its sides
        buttonsTop = std::min(buttonsTop, strip.top() + stripHeight + margin);
        height = std::min(
            height, buttonsTop + buttons.height() + (base.height() - buttons.bottom() - 1));
    }
    tabs->setGeometry(strip.left(), strip.top(), strip.width(), stripHeight);
    for (const char* name : { "btnHelp", "btnOK", "btnApply", "btnCancel" }) {
        auto* button = Control<QWidget>(QLatin1StringView(name));
        button->move(button->x(), buttonsTop);
    }
    window->setFixedSize(base.width(), height);
}

void frmConfigure::ctlTab_Click()
{
    auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
    const QString selected = tabs->SelectedKey();
    // The page sits inside the strip's frame, below every row of tabs.
    const QPoint origin = tabs->geometry().topLeft() + tabs->ClientRect().topLeft();
    for (int i = 0; i < 7; ++i) {
        QWidget* page = PageWidget(i + 1);
        if (!page)
            continue;
        const bool shown
            = selected.compare(QLatin1StringView(kTabs[i].key), Qt::CaseInsensitive) == 0;
        if (shown) {
            page->move(origin + QPoint(platform::forms::TwipsToPixels(120), 0));
            page->setEnabled(m_pageLoaded.at(i + 1));
            page->show();
            page->raise();
        } else {
            // Hidden rather than moved out of sight: nothing of another page takes the focus.
            page->hide();
            page->setEnabled(false);
        }
    }
}

bool frmConfigure::ShowTab(const QString& key)
{
    auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
    if (tabs->IndexOf(key) < 0)
        return false;
    tabs->SelectTab(key);
    ctlTab_Click();
    return true;
}

void frmConfigure::ApplyFailed(const QString& what)
{
    // The stores say only that they failed; the registry keeps why (a full disk, say), the
    // engine page what the engine said.
    QString why = platform::registry::FirstWriteFailure();
    if (why.isEmpty())
        why = m_engineStoreFailure;
    mLogger::LogError(0,
        u"the store refused the settings of the page " + what
            + (why.isEmpty() ? QString() : u": " + why),
        kSource + u"::Apply");
    mSetWindowStyle::MsgBoxEx(why.isEmpty()
            ? Lang().Item(u"LID_OPTIONS_STORE_FAILED"_qs, what)
            : Lang().Item(u"LID_OPTIONS_STORE_FAILED_BECAUSE"_qs, what, why),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
}

QStringList frmConfigure::ShownValues(int page)
{
    QStringList values;
    QWidget* widget = PageWidget(page);
    if (!widget)
        return values;
    for (const QWidget* control : widget->findChildren<QWidget*>()) {
        QString value;
        if (const auto* edit = qobject_cast<const QLineEdit*>(control))
            value = edit->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            value = button->isCheckable() ? QString::number(int(button->isChecked())) : QString();
        else if (const auto* box = qobject_cast<const QComboBox*>(control))
            value = QString::number(box->currentIndex()) + u' ' + box->currentText();
        else if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
            value = QString::number(slider->value());
        else
            continue;
        values << control->objectName() + u'=' + value;
    }
    return values;
}

bool frmConfigure::HoldsEdits(int page)
{
    // A printer shown in place of a lost one is a choice the store does not hold yet.
    return m_bPageChanged.at(page) || ShownValues(page) != m_storedValues.at(page)
        || (page == kPageRouting && !m_autoprintPrinterLost.isEmpty());
}

bool frmConfigure::Apply()
{
    try {
        if (!ValidateSounds() || !ValidateTelvoxOptionsPage() || !ValidateRoutingPage())
            return false;
        platform::registry::ClearWriteFailure();
        m_engineStoreFailure.clear();
        // A store that refuses keeps its page's flag, so the next Apply tries it again, and
        // names the page; what other pages stored stays stored. A page stored at every Apply
        // that holds no edit lost nothing when its store refused: the store still holds what it
        // shows, so it is not named as a page whose settings were not stored.
        QStringList failed;
        QStringList unchanged;
        auto* tabs = Control<TabStrip>(u"ctlTab"_qs);
        const auto stored = [&](int page, bool saved) {
            const QString caption
                = tabs->TabCaption(tabs->IndexOf(QLatin1StringView(kTabs[page - 1].key)));
            if (saved) {
                m_bPageChanged.at(page) = false;
                m_storedValues.at(page) = ShownValues(page);
            } else {
                (HoldsEdits(page) ? failed : unchanged) << caption;
            }
            return saved;
        };
        if (TelvoxIsPhoneFax() && m_pageLoaded.at(kPageTelvoxOptions))
            stored(kPageTelvoxOptions, SaveTelvoxOptionsPage());
        if (m_pageLoaded.at(kPageRouting))
            stored(kPageRouting, SaveRoutingPage());
        if (m_bPageChanged.at(kPageFwdRules) && m_pageLoaded.at(kPageFwdRules))
            stored(kPageFwdRules, SaveFwdRulesPage());
        if (m_bPageChanged.at(kPageProfiles) && m_pageLoaded.at(kPageProfiles))
            stored(kPageProfiles, SaveProfilesPage());
        if (m_bPageChanged.at(kPageAccounts) && m_pageLoaded.at(kPageAccounts)
            && stored(kPageAccounts, SaveAccountsPage()))
            (void)mFaxCommon::NotifyFaxConsole(QStringLiteral("InterfaxAccountsChanged"));
        if (m_bPageChanged.at(kPageSounds) && m_pageLoaded.at(kPageSounds))
            stored(kPageSounds, SaveSoundsPage());
        // The devices page hands every change to the engine at once.
        m_bPageChanged.at(kPageTelvoxDevices) = false;
        // The flags of pages that could not be read never hold edits worth keeping.
        for (int page = 1; page <= 7; ++page) {
            if (!m_pageLoaded.at(page))
                m_bPageChanged.at(page) = false;
        }
        if (!unchanged.isEmpty())
            mLogger::LogWarning(kSource + u"::Apply",
                u"the store refused the unchanged settings of the page " + unchanged.join(u", "_qs)
                    + u"; it still holds them");
        if (!failed.isEmpty()) {
            ApplyFailed(failed.join(u", "_qs));
            return false;
        }
        Control<QPushButton>(u"btnApply"_qs)->setEnabled(false);
        m_autoprintPrinterLost.clear();
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kSource + u"::Apply");
        return false;
    }
}

void frmConfigure::btnOK_Click()
{
    if (Control<QPushButton>(u"btnApply"_qs)->isEnabled() && !Apply())
        return;
    Hide();
    (void)mMisc::StartFaxPrinterSettingsCommand(kFaxPrinter);
    (void)mMisc::SetPrinterWMI(
        kFaxPrinter, QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz"));
    Unload();
}

void frmConfigure::btnCancel_Click()
{
    Unload();
}

void frmConfigure::btnHelp_Click()
{
    (void)CLibKorvaneWrapper::Instance().ShowContextHelp(QStringLiteral("QvilOffice_Options.htm"));
}

void RegisterConfigureForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmConfigure"), [] { return std::make_unique<frmConfigure>(); });
    catalog.Add(QStringLiteral("frmConfigureFolders"),
        [] { return std::make_unique<frmConfigureFolders>(); });
}
