// The options dialog and its folders dialog in the test's own process, over the stores of the
// test's world root.
#include "options/frmConfigure.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "options/frmConfigureFolders.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/TabStrip.h"
#include "platform/forms/Ui.h"
#include "platform/registry/Registry.h"
#include "platform/windows/WindowTable.h"
#include "rendering/tests/PrinterTestSupport.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ChildScreen.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/UserHiveLock.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

namespace forms = platform::forms;
namespace reg = platform::registry;
using forms::ReportListView;

const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

// Every key and value of a hive below a key, one line each, in enumeration order.
void DumpKey(reg::Key parent, const QString& path, QStringList& lines)
{
    reg::Key key = 0;
    if (reg::OpenKey(parent, path, reg::kKeyQueryValue | reg::kKeyEnumerateSubKeys, &key) != 0)
        return;
    lines << u"[" + path + u"]";
    for (std::uint32_t i = 0;; ++i) {
        QString name;
        if (reg::EnumValue(key, i, &name, reg::kMaxValueNameLength + 1) != 0)
            break;
        std::uint32_t type = 0;
        QByteArray data;
        std::uint32_t size = 1 << 16;
        data.resize(size);
        reg::QueryValue(key, name, &type, &data, &size);
        lines << name + u"=" + QString::number(type) + u":"
                + QString::fromLatin1(data.left(size).toHex());
    }
    QStringList children;
    for (std::uint32_t i = 0;; ++i) {
        QString name;
        if (reg::EnumKey(key, i, &name, reg::kMaxKeyNameLength + 1) != 0)
            break;
        children << name;
    }
    reg::CloseKey(key);
    for (const QString& child : children)
        DumpKey(parent, path.isEmpty() ? child : path + u'\\' + child, lines);
}

QStringList DumpHives()
{
    QStringList lines;
    lines << u"HKCU"_qs;
    DumpKey(reg::kCurrentUser, QString(), lines);
    lines << u"HKLM"_qs;
    DumpKey(reg::kLocalMachine, QString(), lines);
    return lines;
}

class ConfigureTest : public qvil::test::PrinterTest {
protected:
    void SetUp() override
    {
        PrinterTest::SetUp();
        // Forwarding is off wherever Outlook is not installed.
        CWinReg outlook;
        ASSERT_TRUE(outlook.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, u"Outlook.Application\\CurVer"_qs, true));
        outlook.SetString(QString(), u"Outlook.Application.11"_qs);
        m_dialogs = std::make_unique<forms::ScriptedDialogs>();
        AddPrinter(u"Office"_qs);
        AddPrinter(
            u"\\\\server\\queue"_qs, platform::print::kPrinterAttributeNetwork, u"\\\\server"_qs);
        ASSERT_EQ(platform::print::SetDefaultPrinter(u"Office"_qs), 0);
        m_wav = RootPath(u"ring.wav"_qs);
        qvil::test::WriteFile(m_wav, QByteArray("RIFF"));
    }
    void TearDown() override
    {
        if (m_dialog) {
            m_dialog->m_bExitAppOnUnload = false;
            m_dialog->Unload();
            m_dialog.reset();
        }
        m_dialogs.reset();
        PrinterTest::TearDown();
    }

    frmConfigure& Open(const QString& tab = QString())
    {
        m_dialog = std::make_unique<frmConfigure>();
        m_dialog->Load();
        // The run of a test does not end with the dialog.
        m_dialog->m_bExitAppOnUnload = false;
        m_dialog->ShowTab(tab);
        return *m_dialog;
    }
    template <typename T> T* C(const char* name)
    {
        return m_dialog->Control<T>(QLatin1StringView(name));
    }
    bool ApplyEnabled() { return C<QPushButton>("btnApply")->isEnabled(); }

    static void StoreProfile(const QString& name, bool isDefault)
    {
        QList<SendingProfile> list;
        mSendingProfile::LoadSendingProfiles(list);
        SendingProfile profile;
        mSendingProfile::NewSendingProfile(profile, isDefault);
        profile.ProfileName = name;
        mSendingProfile::AddSendingProfile(list, profile);
        ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(list));
    }
    static void StoreRule(const QString& name, bool enabled)
    {
        QList<FwdRule> rules;
        mFwdRule::LoadFwdRules(rules);
        FwdRule rule;
        mFwdRule::NewFwdRule(rule);
        rule.Name = name;
        rule.Enabled = enabled;
        rule.FromAll = true;
        mFwdRule::AddFwdRule(rules, rule);
        ASSERT_TRUE(mFwdRule::SaveFwdRules(rules));
        mFwdRule::SetFwdRulesEnabled(true);
    }
    // A store with something on every page: two profiles, two accounts, a rule, a sound.
    void FillStores()
    {
        StoreProfile(u"First"_qs, true);
        StoreProfile(u"Second"_qs, false);
        // Listed in this order, whatever keys they were given.
        QList<SendingProfile> profiles;
        mSendingProfile::LoadSendingProfiles(profiles);
        ASSERT_EQ(profiles.size(), 2);
        const bool firstFirst = profiles[0].ProfileName == u"First";
        mSendingProfile::SaveSendingProfilesOrder(firstFirst
                ? QStringList { profiles[0].Key, profiles[1].Key }
                : QStringList { profiles[1].Key, profiles[0].Key });
        CInterfaxAccounts accounts;
        ASSERT_TRUE(accounts.Add(u"alice"_qs, u"pw"_qs, true, true).has_value());
        ASSERT_TRUE(accounts.Add(u"bob"_qs, u"pw"_qs, true, true).has_value());
        ASSERT_TRUE(accounts.Save());
        StoreRule(u"To the office"_qs, true);
        mConfig::SetFaxSoundEnabled(5, true);
        mConfig::SetFaxSoundWav(5, m_wav);
    }

    std::unique_ptr<forms::ScriptedDialogs> m_dialogs;
    std::unique_ptr<frmConfigure> m_dialog;
    QString m_wav;
};

struct PageEdit {
    const char* what;
    const char* tab;
    std::function<void(frmConfigure&)> edit;
};

void ClickRow(ReportListView* list, int row)
{
    list->ClearRowSelection();
    list->SelectRow(list->RowKey(row));
}

// Every page's kind of edit, each made as a person makes it: a greyed box is not typed into.
// The wave file exists.
std::vector<PageEdit> EveryPageEdit(forms::ScriptedDialogs& dialogs, const QString& wav)
{
    auto click = [](frmConfigure& d, const char* name) {
        d.Control<QAbstractButton>(QLatin1StringView(name))->click();
    };
    return {
        { "import to disk", "Routing", [=](frmConfigure& d) { click(d, "chkImportToDisk"); } },
        { "interval", "Routing",
            [](frmConfigure& d) {
                auto* box = d.Control<QComboBox>(u"cboCheckInterval"_qs);
                box->setCurrentIndex(box->count() - 1);
                Q_EMIT box->activated(box->count() - 1);
            } },
        { "location", "Routing",
            [](frmConfigure& d) {
                auto* box = d.Control<QComboBox>(u"cboLocation"_qs);
                box->setCurrentIndex(box->findData(u"DE"_qs));
                Q_EMIT box->activated(box->currentIndex());
            } },
        { "autoprint", "Routing", [=](frmConfigure& d) { click(d, "chkAutoprint"); } },
        { "page count", "Routing",
            [=](frmConfigure& d) {
                click(d, "chkAutoprint");
                auto* box = d.Control<QLineEdit>(u"txtMaxPrintPagesPerFax"_qs);
                box->setText(u"7"_qs);
                Q_EMIT box->textEdited(u"7"_qs);
            } },
        { "sound off", "Sounds", [=](frmConfigure& d) { click(d, "chkSound(4)"); } },
        { "sound file", "Sounds",
            [=](frmConfigure& d) {
                click(d, "chkSound(0)");
                d.Control<QLineEdit>(u"txtSound(0)"_qs)->setText(wav);
            } },
        { "profile moved down", "Profiles",
            [=](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvProfiles"_qs), 0);
                click(d, "btnProfileDown");
            } },
        { "profile made default", "Profiles",
            [=](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvProfiles"_qs), 1);
                click(d, "btnSetDefProfile");
            } },
        { "profile deleted", "Profiles",
            [=, &dialogs](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvProfiles"_qs), 0);
                dialogs.AnswerMessageBox(forms::kIdYes);
                click(d, "btnDeleteProfile");
            } },
        { "account moved", "InterfaxAccounts",
            [=](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvInterfaxAccounts"_qs), 1);
                click(d, "btnInterfaxAccountTop");
            } },
        { "account deleted", "InterfaxAccounts",
            [=, &dialogs](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvInterfaxAccounts"_qs), 0);
                dialogs.AnswerMessageBox(forms::kIdYes);
                click(d, "btnInterfaxAccountDelete");
            } },
        { "rule unticked", "FwdRules",
            [](frmConfigure& d) {
                auto* list = d.Control<ReportListView>(u"lvRules"_qs);
                list->SetRowChecked(0, false);
            } },
        { "rule deleted", "FwdRules",
            [=](frmConfigure& d) {
                ClickRow(d.Control<ReportListView>(u"lvRules"_qs), 0);
                click(d, "btnDeleteRule");
            } },
        { "forwarding off", "FwdRules", [=](frmConfigure& d) { click(d, "chkRulesEnabled"); } },
    };
}

TEST_F(ConfigureTest, CancelAfterAnEditOnEveryPageStoresNothing)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    for (const PageEdit& e : EveryPageEdit(*m_dialogs, m_wav)) {
        SCOPED_TRACE(e.what);
        Open(QLatin1StringView(e.tab));
        const QStringList loaded = DumpHives();
        EXPECT_FALSE(ApplyEnabled());
        e.edit(*m_dialog);
        EXPECT_TRUE(ApplyEnabled());
        C<QPushButton>("btnCancel")->click();
        EXPECT_FALSE(m_dialog->IsLoaded());
        EXPECT_EQ(DumpHives(), loaded);
        EXPECT_EQ(m_dialogs->Unanswered(), 0);
    }
}

TEST_F(ConfigureTest, OkWithoutEditsStoresNothingAndTestsNoSound)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    // A ticked sound whose file is gone is not looked at when nothing is applied.
    QFile::remove(m_wav);
    Open();
    const QStringList loaded = DumpHives();
    C<QPushButton>("btnOK")->click();
    EXPECT_FALSE(m_dialog->IsLoaded());
    EXPECT_EQ(DumpHives(), loaded);
    EXPECT_TRUE(m_dialogs->AllShown().isEmpty());
}

TEST_F(ConfigureTest, EachEditReachesItsOwnStore)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    struct Expect {
        const char* what;
        std::function<bool()> holds;
    };
    auto userString = [](const QString& path, const QString& name) {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, path);
        return key.GetString(name, u"<missing>"_qs);
    };
    auto userLong = [](const QString& path, const QString& name) {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, path);
        return key.GetLong(name, -12345);
    };
    const std::map<QString, std::function<bool()>> stored = {
        { u"import to disk"_qs, [] { return !mConfig::GetImport2DiskEnabled(); } },
        { u"interval"_qs, [] { return mConfig::GetAutoImportInterval() == 1440; } },
        { u"location"_qs, [&] { return userString(kProduct, u"CountryISO3166"_qs) == u"DE"; } },
        { u"autoprint"_qs,
            [] {
                bool on = false;
                bool unlimited = false;
                QString printer;
                std::int32_t pages = 0;
                mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
                return on && printer == u"Office";
            } },
        { u"page count"_qs,
            [&] { return userLong(kProduct, u"AutoprintIncoming.MaxPages"_qs) == 7; } },
        { u"sound off"_qs, [] { return !mConfig::GetFaxSoundEnabled(5); } },
        { u"sound file"_qs, [this] { return mConfig::GetFaxSoundWav(1) == m_wav; } },
        { u"profile moved down"_qs,
            [&] {
                QList<SendingProfile> list;
                mSendingProfile::LoadSendingProfiles(list);
                return list.size() == 2 && list[0].ProfileName == u"Second";
            } },
        { u"profile made default"_qs,
            [] {
                SendingProfile profile;
                return mSendingProfile::GetDefaultSendingProfile(profile)
                    && profile.ProfileName == u"Second";
            } },
        { u"profile deleted"_qs,
            [] {
                QList<SendingProfile> list;
                mSendingProfile::LoadSendingProfiles(list);
                return list.size() == 1 && list[0].ProfileName == u"Second" && list[0].IsDefault;
            } },
        { u"account moved"_qs,
            [] {
                CInterfaxAccounts accounts;
                return accounts.Count() == 2 && accounts.Item(1)->Username() == u"bob";
            } },
        { u"account deleted"_qs,
            [] {
                CInterfaxAccounts accounts;
                return accounts.Count() == 1 && accounts.Item(1)->Username() == u"bob";
            } },
        { u"rule unticked"_qs,
            [] {
                QList<FwdRule> rules;
                mFwdRule::LoadFwdRules(rules);
                return rules.size() == 1 && !rules[0].Enabled;
            } },
        { u"rule deleted"_qs,
            [] {
                QList<FwdRule> rules;
                mFwdRule::LoadFwdRules(rules);
                return rules.isEmpty();
            } },
        { u"forwarding off"_qs,
            [&] { return userLong(kProduct + u"\\FwdRules", u"Enabled"_qs) == 0; } },
    };
    for (const PageEdit& e : EveryPageEdit(*m_dialogs, m_wav)) {
        SCOPED_TRACE(e.what);
        // Each edit starts from the same stores.
        const QString root = Root();
        Open(QLatin1StringView(e.tab));
        const QStringList loaded = DumpHives();
        e.edit(*m_dialog);
        C<QPushButton>("btnApply")->click();
        EXPECT_FALSE(ApplyEnabled());
        EXPECT_TRUE(stored.at(QLatin1StringView(e.what))());
        EXPECT_NE(DumpHives(), loaded);
        m_dialog->m_bExitAppOnUnload = false;
        m_dialog->Unload();
        // Back to the filled stores for the next row.
        CWinReg korvane;
        ASSERT_TRUE(
            korvane.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane"_qs, false));
        ASSERT_TRUE(korvane.DeleteKeyRec(u"QvilOffice"_qs));
        korvane.CloseKey();
        ASSERT_NO_FATAL_FAILURE(FillStores());
    }
}

TEST_F(ConfigureTest, ATickedSoundWhoseFileIsGoneBlocksApplyUntilOneIsChosen)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    Open(u"Routing"_qs);
    QFile::remove(m_wav);
    C<QAbstractButton>("chkImportToDisk")->click();
    // Cancelled browse: nothing stored, the Sounds tab shows, Apply stays enabled.
    m_dialogs->AnswerOpenFile(std::nullopt);
    C<QPushButton>("btnApply")->click();
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(mConfig::GetImport2DiskEnabled());
    EXPECT_EQ(C<forms::TabStrip>("ctlTab")->SelectedKey(), u"Sounds");
    ASSERT_EQ(m_dialogs->AllShown().size(), 1);
    EXPECT_EQ(m_dialogs->AllShown().at(0).kind, forms::ScriptedDialogs::Kind::OpenFile);
    EXPECT_EQ(m_dialogs->AllShown().at(0).title, u"When received a fax");
    // OK keeps the dialog open for the same reason.
    m_dialogs->AnswerOpenFile(std::nullopt);
    C<QPushButton>("btnOK")->click();
    EXPECT_TRUE(m_dialog->IsLoaded());
    // A file chosen with blanks around it is stored as the tray must open it.
    const QString other = RootPath(u"other.wav"_qs);
    qvil::test::WriteFile(other, QByteArray("RIFF"));
    m_dialogs->AnswerOpenFile(u"  "_qs + other + u" "_qs);
    C<QPushButton>("btnApply")->click();
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(mConfig::GetImport2DiskEnabled());
    EXPECT_EQ(mConfig::GetFaxSoundWav(5), other);
}

// The sound picker opens among the sounds the suite ships when the box names no file of its
// own, and in the folder of the one it names otherwise.
TEST_F(ConfigureTest, TheSoundPickerOpensAmongTheShippedSounds)
{
    const QString shipped = mCommon::GetInstallDir() + u"/Sounds/";
    ASSERT_TRUE(QFileInfo(shipped).isDir());
    const QString mine = RootPath(u"mine/ring.wav"_qs);
    ASSERT_TRUE(QDir().mkpath(RootPath(u"mine"_qs)));
    struct Case {
        const char* what;
        QString box;
        QString opens;
    };
    const Case cases[] = {
        { "an empty box", QString(), shipped },
        { "a bare name", u"ring.wav"_qs, shipped },
        { "a file whose folder is gone", RootPath(u"gone/ring.wav"_qs), shipped },
        { "a file of the user's", mine, mine },
    };
    Open(u"Sounds"_qs);
    C<QAbstractButton>("chkSound(0)")->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        C<QLineEdit>("txtSound(0)")->setText(c.box);
        m_dialogs->AnswerOpenFile(std::nullopt);
        C<QPushButton>("btnBrowseSound(0)")->click();
        ASSERT_FALSE(m_dialogs->AllShown().isEmpty());
        EXPECT_EQ(m_dialogs->AllShown().last().kind, forms::ScriptedDialogs::Kind::OpenFile);
        EXPECT_EQ(m_dialogs->AllShown().last().initial, c.opens);
        EXPECT_EQ(C<QLineEdit>("txtSound(0)")->text(), c.box) << "a cancelled pick keeps the box";
    }
}

TEST_F(ConfigureTest, AutoprintStoresTheDeviceNameAndFindsAStoredDisplayText)
{
    const QString network = Lang().Item(
        QStringLiteral("LID_PRINTER_NETWORK_DISPLAY_NAME"), u"queue"_qs, u"server"_qs);
    struct Case {
        QString stored;
        QString shown;
        QString written;
    };
    const Case cases[] = {
        // Without a printer the printing reads as off: the list is greyed and stores nothing.
        { QString(), u"Office (default)"_qs, QString() },
        { u"\\\\server\\queue"_qs, network, u"\\\\server\\queue"_qs },
        { network, network, u"\\\\server\\queue"_qs }, // a display text stored before
        { u"Gone"_qs, u"Office (default)"_qs, u"Office"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        mConfig::SetAutoprintIncoming(true, c.stored, false, 5);
        Open(u"Routing"_qs);
        EXPECT_EQ(C<QComboBox>("cboPrinters")->currentText(), c.shown);
        // The autoprint values are written at every Apply, edited or not.
        EXPECT_TRUE(m_dialog->Apply());
        bool on = false;
        bool unlimited = true;
        QString printer;
        std::int32_t pages = 0;
        mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
        EXPECT_EQ(printer, c.written);
        EXPECT_EQ(on, !c.stored.isEmpty());
        EXPECT_EQ(pages, 5);
        m_dialog->Unload();
    }
}

// Automatic printing offers only printers that print on paper: a fax printer (the suite's own,
// the fax service's) or a printer to a file would take every received fax as a job nothing
// prints. With none left the page says so, and the greyed box keeps what is stored (the
// receiving side prints nothing on a fax printer).
TEST_F(ConfigureTest, AutoprintOffersOnlyPrintersThatPrintOnPaper)
{
    const auto add = [](const QString& name, const QString& driver, const QString& port) {
        platform::print::PrinterInfo2 p;
        p.printerName = name;
        p.driverName = driver;
        p.portName = port;
        ASSERT_EQ(platform::print::AddPrinter(p), 0);
    };
    add(u"Fax"_qs, QString::fromLatin1(msfax::kFaxDriverName), u"SHRFAX:"_qs);
    add(u"QvilOutlook"_qs, u"QvilOutlook"_qs, u"QVIL:"_qs);
    add(u"To file"_qs, u"Test Driver"_qs, u"FILE:"_qs);
    add(u"Another fax port"_qs, u"Test Driver"_qs, u"SHRFAX:"_qs);
    const QString network = Lang().Item(
        QStringLiteral("LID_PRINTER_NETWORK_DISPLAY_NAME"), u"queue"_qs, u"server"_qs);
    mConfig::SetAutoprintIncoming(true, u"Fax"_qs, true, 25);
    Open(u"Routing"_qs);
    auto* printers = C<QComboBox>("cboPrinters");
    QStringList offered;
    for (int i = 0; i < printers->count(); ++i)
        offered << printers->itemText(i);
    EXPECT_EQ(offered.join(u" | "_qs).toStdString(),
        QString(u"Office (default) | "_qs + network).toStdString());
    EXPECT_EQ(printers->currentText().toStdString(), "Office (default)");
    ASSERT_NE(C<QLabel>("lblNoPaperPrinter"), nullptr);
    EXPECT_FALSE(C<QLabel>("lblNoPaperPrinter")->isVisibleTo(m_dialog->Window()));
    m_dialog->Unload();

    // Only fax printers: nothing to choose, and the page says why.
    for (const QString& name : { u"Office"_qs, u"\\\\server\\queue"_qs })
        ASSERT_EQ(platform::print::DeletePrinter(name), 0);
    ASSERT_EQ(platform::print::SetDefaultPrinter(u"Fax"_qs), 0);
    Open(u"Routing"_qs).Show();
    EXPECT_EQ(C<QComboBox>("cboPrinters")->count(), 0);
    auto* none = C<QLabel>("lblNoPaperPrinter");
    EXPECT_TRUE(none->isVisible());
    EXPECT_TRUE(none->text().startsWith(u"No printer that prints on paper"_qs));
    EXPECT_FALSE(C<QWidget>("txtPrinterStatus")->isVisible());
    EXPECT_FALSE(C<QCheckBox>("chkAutoprint")->isEnabled());
    EXPECT_TRUE(m_dialog->Apply()) << "nothing to mend";
    bool on = false;
    bool unlimited = false;
    QString printer;
    std::int32_t pages = 0;
    mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
    EXPECT_TRUE(on);
    EXPECT_EQ(printer, u"Fax");
}

// A typed number of retries or retry interval outside 0 to 99 is refused with a message: the
// engine page shows with the box to mend, nothing of it is stored, and OK keeps the dialog
// open. A number in range is stored, also when the up-down shows another.
TEST_F(ConfigureTest, TypedNumbersCountOnlyWithinTheirRange)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
    machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs);
    struct Case {
        const char* box;
        QString typed;
        bool refused;
        std::int32_t retries; // stored before: 3
        std::int32_t intervalSeconds; // stored before: 600
    };
    const Case cases[] = {
        { "txtSendRetries", u"7"_qs, false, 7, 600 },
        { "txtSendRetries", u" 12 "_qs, false, 12, 600 },
        { "txtSendRetries", u"0"_qs, false, 0, 600 },
        { "txtSendRetries", u"abc"_qs, true, 3, 600 },
        { "txtSendRetries", QString(), true, 3, 600 },
        { "txtSendRetries", u"150"_qs, true, 3, 600 },
        { "txtSendRetries", u"-5"_qs, true, 3, 600 },
        { "txtSendRetries", u"99999999999"_qs, true, 3, 600 },
        { "txtRetryInterval", u"7"_qs, false, 3, 420 },
        { "txtRetryInterval", u"0"_qs, false, 3, 0 },
        { "txtRetryInterval", u"abc"_qs, true, 3, 600 },
        { "txtRetryInterval", u"2000"_qs, true, 3, 600 },
        { "txtRetryInterval", u"-1"_qs, true, 3, 600 },
        { "txtRetryInterval", u"100"_qs, true, 3, 600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " \"" + c.typed.toStdString() + "\"");
        mTelvox::SetRetries(3);
        mTelvox::SetRetryInterval(600);
        const qsizetype prompts = m_dialogs->MessagePrompts().size();
        Open(u"Telvox.Options"_qs).Show();
        EXPECT_EQ(C<QScrollBar>("udRetries")->value(), 3);
        EXPECT_EQ(C<QScrollBar>("udRetryInterval")->value(), 10);
        auto* box = C<QLineEdit>(c.box);
        box->setText(c.typed);
        ASSERT_TRUE(m_dialog->ShowTab(u"Sounds"_qs));
        if (c.refused)
            m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>("btnOK")->click();
        EXPECT_EQ(mTelvox::GetRetries(), c.retries);
        EXPECT_EQ(mTelvox::GetRetryInterval(), c.intervalSeconds);
        EXPECT_EQ(m_dialog->IsLoaded(), c.refused);
        const QString message = Lang().Item(QLatin1StringView(c.box) == u"txtSendRetries"
                ? u"LID_OPTIONS_RETRIES_INVALID"_qs
                : u"LID_OPTIONS_RETRY_INTERVAL_INVALID"_qs);
        EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts),
            c.refused ? QStringList { message } : QStringList {});
        if (!c.refused)
            continue;
        EXPECT_TRUE(m_dialogs->AllShown().last().style & forms::kMbIconExclamation);
        EXPECT_EQ(C<forms::TabStrip>("ctlTab")->SelectedKey(), u"Telvox.Options");
        EXPECT_EQ(m_dialog->Window()->focusWidget(), box);
        EXPECT_EQ(box->text(), c.typed) << "what was typed stays to be mended";
        EXPECT_TRUE(ApplyEnabled());
        m_dialog->Unload();
    }
    // With retrying off the boxes cannot be mended: a text that is no number leaves the
    // stored value, as the up-down holds it.
    mTelvox::SetRetries(3);
    mTelvox::SetRetryInterval(600);
    Open(u"Telvox.Options"_qs);
    C<QCheckBox>("chkRetrySend")->setChecked(false);
    C<QLineEdit>("txtSendRetries")->setText(u"abc"_qs);
    C<QLineEdit>("txtRetryInterval")->setText(u"2000"_qs);
    EXPECT_TRUE(m_dialog->Apply());
    EXPECT_EQ(mTelvox::GetRetries(), 3);
    EXPECT_EQ(mTelvox::GetRetryInterval(), 600);
    EXPECT_FALSE(mTelvox::GetRetry());
    m_dialog->Unload();

    // Without a maximum asked the page count box is greyed: whatever it holds, the stored
    // count stays.
    mConfig::SetAutoprintIncoming(true, u"Office"_qs, true, 5);
    Open(u"Routing"_qs);
    C<QLineEdit>("txtMaxPrintPagesPerFax")->setText(u"4294967297"_qs);
    EXPECT_TRUE(m_dialog->Apply());
    bool on = false;
    bool unlimited = false;
    QString printer;
    std::int32_t pages = 0;
    mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
    EXPECT_TRUE(on);
    EXPECT_TRUE(unlimited);
    EXPECT_EQ(pages, 5);
}

// Automatic printing ticked by the user is kept: where a printer can be chosen for them (the
// default printer, or the only one) it is shown chosen and stored with the printing; where
// several are listed and none is the default, OK and Apply say what to choose and keep the
// dialog, the tick and the stored settings as they are. Never is the tick dropped unseen.
TEST_F(ConfigureTest, AutoprintTickedIsStoredWithAPrinterOrRefusedNamingWhatToChoose)
{
    enum class Press { OK, Apply };
    const struct {
        const char* what;
        QStringList printers; // paper printers, in the order they are set up
        QString byDefault; // "" for none
        Press press;
        int pick; // the entry the user picks before pressing; -1 for none
        bool tickable;
        bool refused;
        QString stored; // the printer stored with the printing on; "" for the printing off
    } rows[] = {
        { "one printer, not the default, OK", { u"Laser"_qs }, QString(), Press::OK, -1, true,
            false, u"Laser"_qs },
        { "one printer, not the default, Apply", { u"Laser"_qs }, QString(), Press::Apply, -1, true,
            false, u"Laser"_qs },
        { "two printers, one the default, OK", { u"Laser"_qs, u"Inkjet"_qs }, u"Inkjet"_qs,
            Press::OK, -1, true, false, u"Inkjet"_qs },
        { "two printers, none the default, OK", { u"Laser"_qs, u"Inkjet"_qs }, QString(), Press::OK,
            -1, true, true, QString() },
        { "two printers, none the default, Apply", { u"Laser"_qs, u"Inkjet"_qs }, QString(),
            Press::Apply, -1, true, true, QString() },
        { "two printers, none the default, one picked, OK", { u"Laser"_qs, u"Inkjet"_qs },
            QString(), Press::OK, 1, true, false, u"Inkjet"_qs },
        { "no printer, OK", {}, QString(), Press::OK, -1, false, false, QString() },
        { "no printer, Apply", {}, QString(), Press::Apply, -1, false, false, QString() },
    };
    const QString message = Lang().Item(u"LID_OPTIONS_AUTOPRINT_NO_PRINTER"_qs);
    ASSERT_TRUE(message.contains(u"Select printer"_qs)) << message.toStdString();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const QString& name :
            { u"Office"_qs, u"\\\\server\\queue"_qs, u"Laser"_qs, u"Inkjet"_qs })
            (void)platform::print::DeletePrinter(name);
        for (const QString& name : row.printers)
            AddPrinter(name);
        if (!row.byDefault.isEmpty()) {
            ASSERT_EQ(platform::print::SetDefaultPrinter(row.byDefault), 0);
        }
        QString shownDefault;
        if (platform::print::GetDefaultPrinter(&shownDefault) != 0)
            shownDefault.clear();
        ASSERT_EQ(shownDefault, row.byDefault);
        ASSERT_TRUE(mConfig::SetAutoprintIncoming(false, QString(), false, 7));
        const qsizetype prompts = m_dialogs->MessagePrompts().size();

        Open(u"Routing"_qs).Show();
        auto* autoprint = C<QCheckBox>("chkAutoprint");
        auto* printers = C<QComboBox>("cboPrinters");
        ASSERT_EQ(autoprint->isEnabled(), row.tickable);
        autoprint->click();
        ASSERT_EQ(autoprint->isChecked(), row.tickable);
        if (row.pick >= 0) {
            printers->setCurrentIndex(row.pick);
            Q_EMIT printers->activated(row.pick);
        }
        // Another page in front: the message brings the page that needs the choice.
        ASSERT_TRUE(m_dialog->ShowTab(u"Sounds"_qs));
        if (row.refused)
            m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>(row.press == Press::OK ? "btnOK" : "btnApply")->click();

        EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts).join(u'|').toStdString(),
            row.refused ? message.toStdString() : std::string());
        if (row.refused) {
            EXPECT_TRUE(m_dialogs->AllShown().last().style & forms::kMbIconExclamation)
                << "a refusal shows the warning icon";
        }
        bool on = true;
        bool unlimited = true;
        QString printer;
        std::int32_t pages = 0;
        mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
        EXPECT_EQ(on, !row.stored.isEmpty());
        EXPECT_EQ(printer.toStdString(), row.stored.toStdString());
        EXPECT_FALSE(unlimited);
        EXPECT_EQ(pages, 7);
        const bool stays = row.refused || row.press == Press::Apply;
        EXPECT_EQ(m_dialog->IsLoaded(), stays);
        if (stays) {
            EXPECT_EQ(autoprint->isChecked(), row.tickable) << "the tick stays as the user left it";
            EXPECT_EQ(ApplyEnabled(), row.refused);
        }
        if (row.refused) {
            EXPECT_EQ(C<forms::TabStrip>("ctlTab")->SelectedKey().toStdString(), "Routing");
            EXPECT_EQ(m_dialog->Window()->focusWidget(), printers);
            EXPECT_EQ(printers->currentIndex(), -1) << "nothing chosen for the user";
        } else if (row.press == Press::Apply && row.tickable) {
            EXPECT_EQ(printers->currentText().toStdString(), row.stored.toStdString());
        }
        if (m_dialog->IsLoaded())
            m_dialog->Unload();
    }
}

// Automatic printing stored for a printer that can print no more (removed, or one that prints on
// no paper) is not left so by an OK without edits: where the page shows another printer chosen
// (the default, or the only one), OK stores that one; where it shows none, OK and Apply ask for
// the choice, naming the printer that was lost, and store nothing until it is made.
TEST_F(ConfigureTest, AutoprintForAPrinterThatCanPrintNoMoreIsMendedOrAskedForAtOk)
{
    enum class Press { OK, Apply };
    const struct {
        const char* what;
        QStringList printers; // paper printers left
        QString byDefault; // "" for none
        bool faxPrinter; // the stored printer is a fax printer still set up, not a removed one
        bool untick; // the user unticks the printing first
        Press press;
        QString stored; // the printer stored with the printing on; "" for the printing left off
        bool refused;
    } rows[] = {
        { "several left, none the default, OK", { u"Laser"_qs, u"Inkjet"_qs }, QString(), false,
            false, Press::OK, QString(), true },
        { "several left, none the default, Apply", { u"Laser"_qs, u"Inkjet"_qs }, QString(), false,
            false, Press::Apply, QString(), true },
        { "a fax printer stored, several left, OK", { u"Laser"_qs, u"Inkjet"_qs }, QString(), true,
            false, Press::OK, QString(), true },
        { "one of them the default, OK", { u"Laser"_qs, u"Inkjet"_qs }, u"Inkjet"_qs, false, false,
            Press::OK, u"Inkjet"_qs, false },
        { "one printer left, OK", { u"Laser"_qs }, QString(), false, false, Press::OK, u"Laser"_qs,
            false },
        { "the printing unticked, OK", { u"Laser"_qs, u"Inkjet"_qs }, QString(), false, true,
            Press::OK, QString(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const QString& name : { u"Office"_qs, u"\\\\server\\queue"_qs, u"Laser"_qs,
                 u"Inkjet"_qs, u"Gone"_qs, u"Fax"_qs })
            (void)platform::print::DeletePrinter(name);
        QString lost = u"Gone"_qs;
        if (row.faxPrinter) {
            platform::print::PrinterInfo2 fax;
            fax.printerName = lost = u"Fax"_qs;
            fax.driverName = QString::fromLatin1(msfax::kFaxDriverName);
            fax.portName = u"SHRFAX:"_qs;
            ASSERT_EQ(platform::print::AddPrinter(fax), 0);
        }
        for (const QString& name : row.printers)
            AddPrinter(name);
        if (!row.byDefault.isEmpty()) {
            ASSERT_EQ(platform::print::SetDefaultPrinter(row.byDefault), 0);
        }
        ASSERT_TRUE(mConfig::SetAutoprintIncoming(true, lost, false, 7));
        const qsizetype shown = m_dialogs->AllShown().size();

        Open(u"Sounds"_qs).Show();
        EXPECT_TRUE(ApplyEnabled()) << "what the page shows is not what is stored";
        if (row.untick) {
            ASSERT_TRUE(m_dialog->ShowTab(u"Routing"_qs));
            C<QCheckBox>("chkAutoprint")->click();
            ASSERT_FALSE(C<QCheckBox>("chkAutoprint")->isChecked());
            ASSERT_TRUE(m_dialog->ShowTab(u"Sounds"_qs));
        }
        if (row.refused)
            m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>(row.press == Press::OK ? "btnOK" : "btnApply")->click();

        const QList<forms::ScriptedDialogs::Shown> boxes = m_dialogs->AllShown().mid(shown);
        ASSERT_EQ(boxes.size(), row.refused ? 1 : 0);
        bool on = false;
        bool unlimited = true;
        QString printer;
        std::int32_t pages = 0;
        mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
        if (row.refused) {
            EXPECT_EQ(boxes.front().prompt.toStdString(),
                Lang().Item(u"LID_OPTIONS_AUTOPRINT_PRINTER_GONE"_qs, lost).toStdString());
            EXPECT_TRUE(boxes.front().prompt.contains(u"\"" + lost + u"\""));
            EXPECT_TRUE(boxes.front().style & forms::kMbIconExclamation);
            EXPECT_TRUE(m_dialog->IsLoaded());
            EXPECT_EQ(C<forms::TabStrip>("ctlTab")->SelectedKey().toStdString(), "Routing");
            EXPECT_EQ(m_dialog->Window()->focusWidget(), C<QComboBox>("cboPrinters"));
            EXPECT_TRUE(ApplyEnabled());
            EXPECT_TRUE(on) << "nothing stored until the choice is made";
            EXPECT_EQ(printer, lost);
            // The user chooses: the choice is stored.
            C<QComboBox>("cboPrinters")->setCurrentIndex(1);
            Q_EMIT C<QComboBox>("cboPrinters")->activated(1);
            C<QPushButton>("btnOK")->click();
            EXPECT_FALSE(m_dialog->IsLoaded());
            mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
            EXPECT_TRUE(on);
            EXPECT_EQ(printer, u"Inkjet");
        } else {
            EXPECT_EQ(on, !row.stored.isEmpty());
            if (on) {
                EXPECT_EQ(printer.toStdString(), row.stored.toStdString());
            }
            EXPECT_FALSE(m_dialog->IsLoaded());
        }
        EXPECT_FALSE(unlimited);
        EXPECT_EQ(pages, 7);
        if (m_dialog->IsLoaded())
            m_dialog->Unload();
    }
}

// On a full disk OK says which page could not be stored and why, in the system's words, with the
// warning icon, and the dialog stays with the edit. Run by AFullDiskIsSaidWithItsReason where
// the registry's folder is a full file system of its own.
QVIL_TEST_CHILD(OptionsOkOnAFullDisk)
{
    if (!Lang().Init(platform::InstallDir() + u"/English.lng"_qs, u"qvilwzrd"_qs))
        return 3;
    forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(forms::kIdOk);
    frmConfigure dialog;
    dialog.Load();
    dialog.m_bExitAppOnUnload = false;
    dialog.ShowTab(u"Routing"_qs);
    if (!dialog.PageLoaded(frmConfigure::kPageRouting))
        return 4;
    dialog.Control<QCheckBox>(u"chkImportToDisk"_qs)->click();
    dialog.Control<QPushButton>(u"btnOK"_qs)->click();
    for (const auto& box : dialogs.AllShown())
        std::printf("box %d %s\n", (box.style & forms::kMbIconExclamation) ? 1 : 0,
            box.prompt.toUtf8().constData());
    std::printf("open %d %d\n", dialog.IsLoaded() ? 1 : 0,
        dialog.Control<QPushButton>(u"btnApply"_qs)->isEnabled() ? 1 : 0);
    std::fflush(stdout);
    if (dialog.IsLoaded())
        dialog.Unload();
    return 0;
}

TEST_F(ConfigureTest, AFullDiskIsSaidWithItsReason)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(mConfig::SetImport2DiskEnabled(true));
    // With the engine's options page too, which is stored at every OK but was not edited: the
    // box names only the page edited.
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
    ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs));
    QProcess child;
    const QStringList command
        = qvil::test::OnAFullFileSystem(platform::RootFolderPath(platform::RootFolder::Registry),
            qvil::test::ChildCommand(u"OptionsOkOnAFullDisk"_qs));
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    ASSERT_EQ(child.exitCode(), 0) << errors.toStdString();
    const QString page = Lang().Item(u"LID_OPTIONS_STORE_FAILED_BECAUSE"_qs,
        u"Send/Receive options"_qs, u"No space left on device"_qs);
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).toStdString(),
        QString(u"box 1 "_qs + page + u"\nopen 1 1\n"_qs).toStdString())
        << errors.toStdString();
    EXPECT_TRUE(mConfig::GetImport2DiskEnabled());
}

// Automatic printing asked with a page limit that is no whole number from 1 up is refused with
// a message: the Send/Receive page shows with the box to mend, nothing is stored, and OK keeps
// the dialog open. Without "Print maximum" the box is greyed and plays no part.
TEST_F(ConfigureTest, AnAutoprintPageLimitThatIsNoNumberIsRefusedAndThePageStaysOpen)
{
    struct Case {
        QString typed;
        bool refused;
    };
    const Case cases[] = {
        { QString(), true },
        { u"abc"_qs, true },
        { u"0"_qs, true },
        { u"-3"_qs, true },
        { u"4294967297"_qs, true },
        { u" 7 "_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        mConfig::SetAutoprintIncoming(true, u"Office"_qs, false, 5);
        const qsizetype prompts = m_dialogs->MessagePrompts().size();
        Open(u"Sounds"_qs).Show();
        ASSERT_TRUE(m_dialog->ShowTab(u"Routing"_qs));
        auto* box = C<QLineEdit>("txtMaxPrintPagesPerFax");
        box->setText(c.typed);
        Q_EMIT box->textEdited(c.typed);
        ASSERT_TRUE(m_dialog->ShowTab(u"Sounds"_qs));
        if (c.refused)
            m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>("btnOK")->click();
        bool on = false;
        bool unlimited = true;
        QString printer;
        std::int32_t pages = 0;
        mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
        EXPECT_TRUE(on);
        EXPECT_FALSE(unlimited);
        EXPECT_EQ(pages, c.refused ? 5 : 7);
        EXPECT_EQ(m_dialog->IsLoaded(), c.refused);
        EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts),
            c.refused ? QStringList { Lang().Item(u"LID_OPTIONS_MAX_PAGES_INVALID"_qs) }
                      : QStringList {});
        if (c.refused) {
            EXPECT_TRUE(m_dialogs->AllShown().last().style & forms::kMbIconExclamation);
        }
        if (!c.refused)
            continue;
        EXPECT_EQ(C<forms::TabStrip>("ctlTab")->SelectedKey(), u"Routing");
        EXPECT_EQ(m_dialog->Window()->focusWidget(), box);
        EXPECT_EQ(box->text(), c.typed) << "what was typed stays to be mended";
        EXPECT_TRUE(C<QCheckBox>("chkAutoprint")->isChecked());
        EXPECT_TRUE(ApplyEnabled());
        m_dialog->Unload();
    }
    // Without a maximum asked, the box is not looked at: the stored count stays.
    mConfig::SetAutoprintIncoming(true, u"Office"_qs, true, 5);
    Open(u"Routing"_qs);
    C<QLineEdit>("txtMaxPrintPagesPerFax")->setText(u"abc"_qs);
    EXPECT_TRUE(m_dialog->Apply());
    bool on = false;
    bool unlimited = false;
    QString printer;
    std::int32_t pages = 0;
    mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
    EXPECT_TRUE(on);
    EXPECT_TRUE(unlimited);
    EXPECT_EQ(pages, 5);
}

// The dialog as a user meets it on the screen the platform was given (this child's own): what
// of it lies outside the screen's free area, in device pixels, or is hidden inside it (a button
// cut by the edge of a page to scroll) is printed one line each; the last line is the gap in
// pixels between the tab strip and the buttons.
QVIL_TEST_CHILD(OptionsDialogOnScreen)
{
    if (!Lang().Init(platform::InstallDir() + u"/English.lng"_qs, u"qvilwzrd"_qs))
        return 3;
    frmConfigure dialog;
    dialog.Load();
    dialog.m_bExitAppOnUnload = false;
    dialog.ShowTab(u"Routing"_qs);
    dialog.Show();
    QWidget* window = dialog.Window();
    const QScreen* screen = window->screen();
    const qreal dpr = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    int faults = 0;
    if (!qvil::test::DevicePixelsCovered(area, dpr).contains(
            qvil::test::DevicePixelsCovered(window->frameGeometry(), dpr))) {
        ++faults;
        std::printf("the frame %d,%d %dx%d is not inside the free area %dx%d\n",
            window->frameGeometry().x(), window->frameGeometry().y(),
            window->frameGeometry().width(), window->frameGeometry().height(), area.width(),
            area.height());
    }
    for (const char* name : { "ctlTab", "btnHelp", "btnOK", "btnCancel", "btnApply" }) {
        auto* control = dialog.Control<QWidget>(QLatin1StringView(name));
        // What each parent up to the window leaves of it: a page to scroll cuts what it holds.
        QRect shown = control->rect();
        for (QWidget* each = control; !each->isWindow(); each = each->parentWidget())
            shown = shown.translated(each->pos()) & each->parentWidget()->rect();
        if (shown.size() != control->size()) {
            ++faults;
            std::printf("%s shows %dx%d of its %dx%d pixels\n", name, shown.width(), shown.height(),
                control->width(), control->height());
        }
    }
    auto* tabs = dialog.Control<QWidget>(u"ctlTab"_qs);
    if (dialog.Control<platform::forms::TabStrip>(u"ctlTab"_qs)->RowCount() < 2) {
        ++faults;
        std::printf("the tabs take one row\n");
    }
    std::printf(
        "gap=%d\n", dialog.Control<QWidget>(u"btnOK"_qs)->y() - tabs->geometry().bottom() - 1);
    std::fflush(stdout);
    dialog.Unload();
    return faults;
}

// The dialog opens whole, its buttons on the screen: on a screen too short for its pages, its
// tabs in two rows and its buttons, the room around the pages goes first. Where the screen has
// room, the dialog keeps its look.
TEST_F(ConfigureTest, TheDialogOpensWholeOnASmallScreen)
{
    const struct {
        const char* what;
        QSize device;
        int dpi;
        bool xvfb; // a real X server of that size and dpi
        bool roomy; // the dialog keeps the gap of its own layout
    } screens[] = {
        { "X, 800 x 600 at 144 dpi", { 800, 600 }, 144, true, false },
        { "800 x 560 at 144 dpi (a screen of 800 x 600 and a panel)", { 800, 560 }, 144, false,
            false },
        { "1024 x 768 at 144 dpi", { 1024, 768 }, 144, false, true },
        { "800 x 600 at 96 dpi", { 800, 600 }, 96, false, true },
    };
    // Every tab, as with the fax-modem engine: two rows of them.
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
    machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs);
    const auto stopEngine = qScopeGuard([] { telvox::StopEngineServer(); });
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        using Kind = qvil::test::ChildScreen::Kind;
        const qvil::test::ChildScreen screen(
            s.xvfb ? Kind::X : Kind::Offscreen, s.device, s.dpi, RootPath(u"screen.json"_qs));
        if (!screen.Ready())
            QVIL_SKIP_OR_FAIL(screen.Why().toStdString());
        const qvil::test::ChildRun run
            = qvil::test::RunChildIn(u"OptionsDialogOnScreen"_qs, screen.Environment(), 60000);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
        const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << run.errors.toStdString();
        ASSERT_TRUE(lines.last().startsWith(u"gap="_qs)) << run.output.toStdString();
        // The gap between the strip and its buttons, as laid out.
        if (s.roomy) {
            EXPECT_EQ(lines.last().mid(4).toInt(), forms::TwipsToPixels(225));
        }
    }
}

TEST_F(ConfigureTest, TabsAndTheirKeys)
{
    // Without the modem engine the two engine tabs are gone; the others keep their pages.
    struct Case {
        const char* engine;
        QString key;
        QString shown;
        int tabs;
    };
    const Case cases[] = {
        { "", u"Telvox.Devices"_qs, u"Profiles"_qs, 5 },
        { "", u"sounds"_qs, u"Sounds"_qs, 5 },
        { "", u"nosuchtab"_qs, u"Profiles"_qs, 5 },
        { "", QString(), u"Profiles"_qs, 5 },
        { "TELVOX", u"Telvox.Devices"_qs, u"Telvox.Devices"_qs, 7 },
        { "TELVOX", u"InterfaxAccounts"_qs, u"InterfaxAccounts"_qs, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.engine);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
        machine.SetString(u"!PhoneFaxAPI"_qs, QLatin1StringView(c.engine));
        Open(c.key);
        auto* tabs = C<forms::TabStrip>("ctlTab");
        EXPECT_EQ(tabs->Count(), c.tabs);
        EXPECT_EQ(tabs->SelectedKey(), c.shown);
        // Only the selected tab's page shows.
        for (int i = 0; i < 7; ++i) {
            QWidget* page = m_dialog->Control<QWidget>(forms::ArrayElementName(u"picPages"_qs, i));
            EXPECT_EQ(page->isVisibleTo(m_dialog->Window()),
                i
                    == (c.shown == u"Profiles"               ? 0
                            : c.shown == u"Sounds"           ? 6
                            : c.shown == u"InterfaxAccounts" ? 2
                                                             : 5));
        }
        m_dialog->Unload();
    }
}

TEST_F(ConfigureTest, FoldersDialogStoresTrimmedFoldersAndRefusesOnesLeftEmpty)
{
    const QString inbox = RootPath(u"faxes in"_qs);
    const QString sent = RootPath(u"faxes out"_qs);
    ASSERT_TRUE(QDir().mkpath(inbox));
    ASSERT_TRUE(QDir().mkpath(sent));
    const QString storedInbox = mConfig::GetFaxInboxPath();
    const QString storedSent = mConfig::GetFaxSentPath();
    frmConfigureFolders folders;
    // An emptied box is refused with its own message and the focus on it; nothing is stored.
    struct Emptied {
        const char* box;
        const char* message;
    };
    for (const Emptied& e : { Emptied { "txtIncomingFld", "LID_INBOX_DISK_FOLDER_EMPTY" },
             Emptied { "txtOutgoingFld", "LID_SENT_DISK_FOLDER_EMPTY" } }) {
        SCOPED_TRACE(e.box);
        folders.Show();
        folders.Control<QLineEdit>(u"txtIncomingFld"_qs)->setText(inbox);
        folders.Control<QLineEdit>(u"txtOutgoingFld"_qs)->setText(sent);
        auto* emptied = folders.Control<QLineEdit>(QLatin1StringView(e.box));
        emptied->setText(u"   "_qs);
        const qsizetype prompts = m_dialogs->MessagePrompts().size();
        m_dialogs->AnswerMessageBox(forms::kIdOk);
        folders.Control<QPushButton>(u"btnOK"_qs)->click();
        EXPECT_TRUE(folders.IsLoaded());
        EXPECT_EQ(folders.Window()->focusWidget(), emptied);
        EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts),
            QStringList { Lang().Item(QLatin1StringView(e.message)) });
        EXPECT_EQ(mConfig::GetFaxInboxPath(), storedInbox);
        EXPECT_EQ(mConfig::GetFaxSentPath(), storedSent);
        folders.Control<QPushButton>(u"btnCancel"_qs)->click();
    }

    folders.Load();
    folders.Control<QLineEdit>(u"txtIncomingFld"_qs)->setText(u"  "_qs + inbox + u" "_qs);
    folders.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_FALSE(folders.IsLoaded());
    EXPECT_EQ(mConfig::GetFaxInboxPath(), inbox);
    EXPECT_EQ(mConfig::GetFaxSentPath(), storedSent);
    // No folder named with the blanks was made beside it.
    EXPECT_FALSE(QDir(RootPath(QString())).exists(u"  "_qs + QFileInfo(inbox).fileName()));

    // A folder that does not exist keeps the dialog open with the message.
    folders.Load();
    folders.Control<QLineEdit>(u"txtOutgoingFld"_qs)->setText(RootPath(u"nowhere"_qs));
    folders.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_TRUE(folders.IsLoaded());
    EXPECT_EQ(
        m_dialogs->MessagePrompts().value(2), Lang().Item(u"LID_SENT_DISK_FOLDER_NOT_EXISTS"_qs));
    // Cancel stores nothing; OK with a real folder does.
    folders.Control<QPushButton>(u"btnCancel"_qs)->click();
    EXPECT_EQ(mConfig::GetFaxSentPath(), storedSent);
    folders.Load();
    folders.Control<QLineEdit>(u"txtOutgoingFld"_qs)->setText(sent);
    folders.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_EQ(mConfig::GetFaxSentPath(), sent);
}

TEST_F(ConfigureTest, FoldersUnderTheDocumentsFolderShowItsCaption)
{
    const QString documents = mCommon::GetMyDocumentsPath();
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_TRUE(QDir().mkpath(documents + u"/Faxes"));
    frmConfigureFolders folders;
    folders.Load();
    struct Case {
        QString path;
        QString shown;
    };
    const Case cases[] = {
        { documents + u"/Faxes", u"My Documents/Faxes"_qs },
        { documents.toUpper() + u"/Faxes", documents.toUpper() + u"/Faxes" },
        { u"/elsewhere"_qs, u"/elsewhere"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(folders.ToDisplayPath(c.path), c.shown);
        EXPECT_EQ(folders.FromDisplayPath(c.shown), c.path);
    }
    folders.Control<QLineEdit>(u"txtIncomingFld"_qs)->setText(u"My Documents/Faxes"_qs);
    folders.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_EQ(mConfig::GetFaxInboxPath(), documents + u"/Faxes");
}

TEST_F(ConfigureTest, TheRuleDescriptionUnderlinesTheReplacedWordsAcrossLineBreaks)
{
    QList<FwdRule> rules;
    FwdRule rule;
    mFwdRule::NewFwdRule(rule);
    rule.Name = u"Boss"_qs;
    rule.Enabled = true;
    rule.FromAll = false;
    rule.From = { FwdSender { u"Ann"_qs, u"5550101"_qs, {}, {}, {} } };
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    rules << rule;
    ASSERT_TRUE(mFwdRule::SaveFwdRules(rules));
    mFwdRule::SetFwdRulesEnabled(true);
    Open(u"FwdRules"_qs);
    ClickRow(C<ReportListView>("lvRules"), 0);
    QTextDocument* document = C<QTextBrowser>("rtfRuleDesc")->document();
    // The underlined runs, in order, as the user sees them.
    QStringList underlined;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontUnderline()) {
                EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(0, 0, 255));
                underlined << fragment.text();
            }
        }
    }
    EXPECT_EQ(underlined, (QStringList { u"Ann (5550101)"_qs, u"Boss (boss@example.test)"_qs }));
    EXPECT_EQ(document->toPlainText(),
        u"Forward faxes from Ann (5550101)\nto Boss (boss@example.test)"_qs);
}

// Without the mail program the page still keeps the switch and the rules, and says that no fax
// is forwarded; where the mail program is set up it says nothing of it.
TEST_F(ConfigureTest, TheForwardingPageSaysForwardsNeedTheMailProgram)
{
    CWinReg classes;
    ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, u"Outlook.Application"_qs, false));
    ASSERT_TRUE(classes.DeleteKey(u"CurVer"_qs));
    classes.CloseKey();
    Open(u"FwdRules"_qs).Show();
    auto* note = C<QLabel>("lblFwdNeedsMail");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(u"needs the mail program"_qs)) << note->text().toStdString();
    EXPECT_FALSE(note->geometry().intersects(C<QWidget>("rtfRuleDesc")->geometry()));
    EXPECT_LE(note->geometry().bottom(), note->parentWidget()->height());
    EXPECT_TRUE(C<QCheckBox>("chkRulesEnabled")->isEnabled());
}

// Before the mail program is set up the import box is greyed: an OK for another edit keeps
// what is stored for it, so filing (and with it forwarding) works once the program is set up.
TEST_F(ConfigureTest, AnImportBoxTheUserCouldNotTickKeepsWhatIsStored)
{
    CWinReg classes;
    ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, u"Outlook.Application"_qs, false));
    ASSERT_TRUE(classes.DeleteKey(u"CurVer"_qs));
    classes.CloseKey();
    const auto storedImport = [] {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct);
        return key.GetLong(u"Import2Outlook.Enabled"_qs, -1);
    };
    for (const int before : { -1, 1, 0 }) {
        SCOPED_TRACE(before);
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, true));
        if (before < 0)
            key.DeleteValue(u"Import2Outlook.Enabled"_qs);
        else
            key.SetLong(u"Import2Outlook.Enabled"_qs, before);
        key.CloseKey();
        Open(u"Routing"_qs);
        EXPECT_FALSE(C<QCheckBox>("chkImportToOutlook")->isEnabled());
        C<QCheckBox>("chkImportToDisk")->click();
        C<QPushButton>("btnOK")->click();
        EXPECT_FALSE(m_dialog->IsLoaded());
        EXPECT_EQ(storedImport(), before);
    }
}

// The import box greyed for want of the mail program says why, as the forwarding page does; the
// note takes a place of its own, so with or without it, and with the printer status or the
// note on printers in its place, no control of the page covers another or is cut off.
TEST_F(ConfigureTest, TheSendReceivePageSaysWhyTheImportBoxIsGreyed)
{
    // Without the mail program first: once found, it is remembered for the root.
    bool printersGone = false;
    for (const bool mailProgram : { false, true }) {
        SCOPED_TRACE(mailProgram ? "with the mail program" : "without the mail program");
        CWinReg classes;
        ASSERT_TRUE(classes.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, u"Outlook.Application\\CurVer"_qs, true));
        if (mailProgram)
            classes.SetString(QString(), u"Outlook.Application.11"_qs);
        else
            classes.DeleteValue(QString());
        classes.CloseKey();
        for (const bool printer : { true, false }) {
            SCOPED_TRACE(printer ? "a printer" : "no printer");
            if (printer && printersGone)
                AddPrinter(u"Office"_qs);
            if (!printer) {
                ASSERT_EQ(platform::print::DeletePrinter(u"Office"_qs), 0);
                (void)platform::print::DeletePrinter(u"\\\\server\\queue"_qs);
            }
            printersGone = !printer;
            Open(u"Routing"_qs).Show();
            auto* box = C<QCheckBox>("chkImportToOutlook");
            auto* note = C<QLabel>("lblImportNeedsMail");
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(box->isEnabled(), mailProgram);
            EXPECT_EQ(note->isVisible(), !mailProgram);
            EXPECT_TRUE(note->text().contains(u"needs the mail program"_qs))
                << note->text().toStdString();
            // Right under the box it speaks of.
            EXPECT_LT(box->geometry().bottom(), note->geometry().top());
            EXPECT_GE(note->geometry().left(), box->geometry().left());

            QWidget* page = box->parentWidget();
            QList<QWidget*> shown;
            for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (control->isVisibleTo(page))
                    shown << control;
            }
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const QWidget* a = shown.at(i);
                SCOPED_TRACE(a->objectName().toStdString());
                EXPECT_TRUE(page->rect().contains(a->geometry())) << "out of the page";
                if (const auto* label = qobject_cast<const QLabel*>(a);
                    label && label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "cut off";
                } else if (qobject_cast<const QLabel*>(a) || qobject_cast<const QCheckBox*>(a)) {
                    EXPECT_LE(a->sizeHint().width(), a->width()) << "cut off";
                }
                for (qsizetype j = i + 1; j < shown.size(); ++j) {
                    EXPECT_FALSE(a->geometry().intersects(shown.at(j)->geometry()))
                        << "covers " << shown.at(j)->objectName().toStdString();
                }
            }
            m_dialog->m_bExitAppOnUnload = false;
            m_dialog->Unload();
            m_dialog.reset();
        }
    }
}

// While no printer can take received faxes the autoprint box is greyed: an OK for another edit
// keeps the printing and its printer stored, so it prints again once the printer is back.
TEST_F(ConfigureTest, AutoprintGreyedForWantOfAPrinterComesBackWithThePrinter)
{
    AddPrinter(u"Laser"_qs);
    ASSERT_TRUE(mConfig::SetAutoprintIncoming(true, u"Laser"_qs, false, 7));
    for (const QString& name : { u"Office"_qs, u"\\\\server\\queue"_qs, u"Laser"_qs })
        ASSERT_EQ(platform::print::DeletePrinter(name), 0);
    Open(u"Routing"_qs);
    EXPECT_FALSE(C<QCheckBox>("chkAutoprint")->isEnabled());
    C<QCheckBox>("chkImportToDisk")->click();
    C<QPushButton>("btnOK")->click();
    ASSERT_FALSE(m_dialog->IsLoaded());
    EXPECT_FALSE(mConfig::GetImport2DiskEnabled()) << "the edit was applied";
    bool on = false;
    bool unlimited = true;
    QString printer;
    std::int32_t pages = 0;
    mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
    EXPECT_TRUE(on);
    EXPECT_EQ(printer, u"Laser");
    EXPECT_FALSE(unlimited);
    EXPECT_EQ(pages, 7);

    // The printer is back: the page shows the printing as it was chosen.
    AddPrinter(u"Laser"_qs);
    Open(u"Routing"_qs);
    EXPECT_TRUE(C<QCheckBox>("chkAutoprint")->isEnabled());
    EXPECT_TRUE(C<QCheckBox>("chkAutoprint")->isChecked());
    EXPECT_EQ(C<QComboBox>("cboPrinters")->currentText(), u"Laser");
    EXPECT_TRUE(C<QCheckBox>("chkPrintMaxPages")->isChecked());
    EXPECT_EQ(C<QLineEdit>("txtMaxPrintPagesPerFax")->text(), u"7");
}

// Every box that is greyed on its page stores nothing when another edit of the page is applied:
// what it shows is no choice of the user's, though it may differ from what is stored (a
// default filled in, a number rounded to what the box can show, a preset of the machine).
TEST_F(ConfigureTest, ABoxTheUserCouldNotSetKeepsWhatIsStored)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    const auto typeTsid = [](frmConfigure& d) {
        auto* box = d.Control<QLineEdit>(u"txtTSID"_qs);
        box->setText(u"+49 30 1234"_qs);
        Q_EMIT box->textEdited(box->text());
    };
    struct Case {
        const char* what;
        const char* tab;
        const char* greyed;
        std::function<void()> store;
        std::function<void(frmConfigure&)> edit;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "a printer list greyed while automatic printing is off: the default printer shows",
            "Routing", "cboPrinters",
            [] { ASSERT_TRUE(mConfig::SetAutoprintIncoming(false, u"Gone"_qs, false, 7)); },
            [](frmConfigure& d) { d.Control<QAbstractButton>(u"chkImportToDisk"_qs)->click(); },
            [] {
                bool on = true;
                bool unlimited = true;
                QString printer;
                std::int32_t pages = 0;
                mConfig::GetAutoprintIncoming(on, printer, unlimited, pages);
                EXPECT_FALSE(on);
                EXPECT_EQ(printer, u"Gone");
                EXPECT_FALSE(unlimited);
                EXPECT_EQ(pages, 7);
            } },
        { "retry boxes greyed while retrying is off: whole minutes up to 99 show", "Telvox.Options",
            "txtRetryInterval",
            [] {
                CWinReg machine;
                ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
                machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs);
                ASSERT_TRUE(mTelvox::SetRetry(false));
                ASSERT_TRUE(mTelvox::SetRetries(150));
                ASSERT_TRUE(mTelvox::SetRetryInterval(90));
            },
            typeTsid,
            [] {
                EXPECT_EQ(mTelvox::GetTSID(), u"+49 30 1234");
                EXPECT_FALSE(mTelvox::GetRetry());
                EXPECT_EQ(mTelvox::GetRetries(), 150);
                EXPECT_EQ(mTelvox::GetRetryInterval(), 90);
            } },
        { "a sound file greyed while its sound is off: the machine's preset shows", "Sounds",
            "txtSound(2)",
            [] {
                CWinReg machine;
                ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
                machine.SetString(u"FaxSounds(Sent).Wav"_qs, u"/usr/share/qvil/sent.wav"_qs);
                ASSERT_TRUE(mConfig::SetFaxSoundEnabled(5, true));
            },
            [](frmConfigure& d) { d.Control<QAbstractButton>(u"chkSound(4)"_qs)->click(); },
            [] {
                EXPECT_FALSE(mConfig::GetFaxSoundEnabled(5)) << "the edit was applied";
                CWinReg user;
                ASSERT_TRUE(user.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct));
                EXPECT_EQ(user.GetString(u"FaxSounds(Sent).Wav"_qs, u"<missing>"_qs), u"<missing>");
                EXPECT_EQ(mConfig::GetFaxSoundWav(2), u"/usr/share/qvil/sent.wav");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Applied from another tab than the box's own, as from its own.
        for (const bool ownTab : { false, true }) {
            SCOPED_TRACE(ownTab ? "applied on the box's own tab" : "applied from another tab");
            ASSERT_NO_FATAL_FAILURE(c.store());
            Open(QLatin1StringView(c.tab));
            EXPECT_FALSE(C<QWidget>(c.greyed)->isEnabled());
            c.edit(*m_dialog);
            if (!ownTab) {
                ASSERT_TRUE(m_dialog->ShowTab(u"Profiles"_qs));
            }
            C<QPushButton>("btnOK")->click();
            ASSERT_FALSE(m_dialog->IsLoaded());
            c.check();
        }
    }
}

// With the mail program set up, faxes that are not filed in it are not forwarded: the page says
// so and where to change it, as the import box now stands, before and after Apply.
TEST_F(ConfigureTest, TheForwardingPageSaysWhenReceivedFaxesAreNotFiled)
{
    ASSERT_NO_FATAL_FAILURE(StoreRule(u"All"_qs, true));
    ASSERT_TRUE(mConfig::SetImport2OutlookEnabled(false));
    Open(u"FwdRules"_qs).Show();
    auto* note = C<QLabel>("lblFwdNotFiled");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(C<QLabel>("lblFwdNeedsMail")->isVisible());
    EXPECT_TRUE(note->text().contains(u"not filed"_qs)) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(C<QCheckBox>("chkImportToOutlook")->text()))
        << note->text().toStdString();
    EXPECT_FALSE(note->geometry().intersects(C<QWidget>("rtfRuleDesc")->geometry()));
    EXPECT_LE(note->geometry().bottom(), note->parentWidget()->height());

    for (const bool ticked : { true, false, true }) {
        m_dialog->ShowTab(u"Routing"_qs);
        C<QCheckBox>("chkImportToOutlook")->click();
        m_dialog->ShowTab(u"FwdRules"_qs);
        EXPECT_EQ(note->isVisible(), !ticked);
    }
    // Applied from another tab than the box's own.
    C<QPushButton>("btnOK")->click();
    EXPECT_FALSE(m_dialog->IsLoaded());
    EXPECT_TRUE(mConfig::GetImport2OutlookEnabled());
    Open(u"FwdRules"_qs).Show();
    EXPECT_FALSE(C<QLabel>("lblFwdNotFiled")->isVisible());
}

TEST_F(ConfigureTest, WithTheMailProgramTheForwardingPageHasNoWordOfIt)
{
    Open(u"FwdRules"_qs).Show();
    EXPECT_FALSE(C<QLabel>("lblFwdNeedsMail")->isVisible());
    EXPECT_FALSE(C<QLabel>("lblFwdNotFiled")->isVisible());
}

TEST_F(ConfigureTest, TheRulesListsColumnTakesTheListsClientWidth)
{
    const struct {
        int rules;
        bool scrolls;
    } cases[] = { { 1, false }, { 20, true } };
    int stored = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rules);
        while (stored < row.rules)
            ASSERT_NO_FATAL_FAILURE(StoreRule(u"Rule "_qs + QString::number(++stored), true));
        if (m_dialog)
            m_dialog->Unload();
        Open(u"FwdRules"_qs).Show();
        auto* list = C<ReportListView>("lvRules");
        ASSERT_EQ(list->RowCount(), row.rules);
        QCoreApplication::processEvents();
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), row.scrolls);
        EXPECT_EQ(list->header()->sectionSize(0), list->viewport()->width());
    }
}

// The accounts page says where its link leads, and its one column is as wide as the list,
// with or without a scroll bar.
TEST_F(ConfigureTest, TheAccountsPageSaysWhereTheLinkLeadsAndItsColumnFillsTheList)
{
    const struct {
        int accounts;
        bool scrolls;
    } cases[] = { { 1, false }, { 20, true } };
    int stored = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.accounts);
        CInterfaxAccounts accounts;
        while (stored < row.accounts)
            ASSERT_TRUE(accounts.Add(u"user"_qs + QString::number(++stored), u"pw"_qs, true, true)
                            .has_value());
        ASSERT_TRUE(accounts.Save());
        if (m_dialog)
            m_dialog->Unload();
        Open(u"InterfaxAccounts"_qs).Show();
        auto* list = C<ReportListView>("lvInterfaxAccounts");
        ASSERT_EQ(list->RowCount(), row.accounts);
        QCoreApplication::processEvents();
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), row.scrolls);
        EXPECT_EQ(list->header()->sectionSize(0), list->viewport()->width());
        auto* hint = C<QLabel>("lblHint3");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), u"You will be redirected to the InterFax registration web page.");
        auto* link = C<QLabel>("lblInterfaxClickHere");
        EXPECT_GT(hint->y(), link->geometry().bottom()) << "under the link's line";
        // The link's line goes on right after the link's text.
        EXPECT_EQ(link->width(), link->sizeHint().width());
        EXPECT_EQ(C<QLabel>("lblHint2")->x(), link->geometry().right() + 1);
    }
}

TEST_F(ConfigureTest, TheTrayHearsOfAppliedAccountsOnce)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    // The tray's hidden window, as the tray registers it.
    platform::windows::Window tray(
        u"ThunderRT6FormDC"_qs, u"Korvane.QvilOffice.TrayInvisibleForm"_qs);
    QStringList heard;
    tray.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t, const QByteArray& data) {
        heard << QString::fromLatin1(data).remove(QChar(0));
        return std::intptr_t(1);
    });
    Open(u"InterfaxAccounts"_qs);
    // Another page's edit tells the tray nothing.
    C<QAbstractButton>("chkImportToDisk")->click();
    EXPECT_TRUE(m_dialog->Apply());
    EXPECT_TRUE(heard.isEmpty());
    ClickRow(C<ReportListView>("lvInterfaxAccounts"), 1);
    C<QPushButton>("btnInterfaxAccountUp")->click();
    EXPECT_TRUE(m_dialog->Apply());
    EXPECT_EQ(heard, QStringList { u"InterfaxAccountsChanged"_qs });
    // Nothing more to apply, nothing more to tell.
    EXPECT_TRUE(m_dialog->Apply());
    EXPECT_EQ(heard.size(), 1);
    CInterfaxAccounts stored;
    ASSERT_EQ(stored.Count(), 2);
    EXPECT_EQ(stored.Item(1)->Username(), u"bob");
}

// OK while another program holds the user's hive: the dialog names the page whose edit it could
// not store, not the engine options and send/receive pages stored at every OK that hold no edit
// (their stores still hold what they show), logs it, tells the tray nothing and stays open with
// the edit; once the hive is free the same OK stores the edit, tells the tray when accounts
// changed, and closes.
TEST_F(ConfigureTest, AStoreThatRefusesKeepsItsPageForTheNextOk)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
    machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs);
    platform::windows::Window tray(
        u"ThunderRT6FormDC"_qs, u"Korvane.QvilOffice.TrayInvisibleForm"_qs);
    QStringList heard;
    tray.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t, const QByteArray& data) {
        heard << QString::fromLatin1(data).remove(QChar(0));
        return std::intptr_t(1);
    });
    std::vector<PageEdit> edits {
        { "sending station", "Telvox.Options",
            [](frmConfigure& d) {
                auto* box = d.Control<QLineEdit>(u"txtTSID"_qs);
                box->setText(u"+49 30 1234"_qs);
                Q_EMIT box->textEdited(box->text());
            } },
    };
    for (const PageEdit& e : EveryPageEdit(*m_dialogs, m_wav)) {
        for (const char* what : { "import to disk", "location", "sound off", "profile moved down",
                 "account moved", "forwarding off" }) {
            if (qstrcmp(e.what, what) == 0)
                edits.push_back(e);
        }
    }
    ASSERT_EQ(edits.size(), 7U);
    for (const PageEdit& e : edits) {
        SCOPED_TRACE(e.what);
        heard.clear();
        const qsizetype prompts = m_dialogs->MessagePrompts().size();
        Open(QLatin1StringView(e.tab)).Show();
        e.edit(*m_dialog);
        ASSERT_TRUE(ApplyEnabled());
        auto* tabs = C<forms::TabStrip>("ctlTab");
        const auto caption = [&](const char* key) {
            return tabs->TabCaption(tabs->IndexOf(QLatin1StringView(key)));
        };
        const QString page = caption(e.tab);
        const QStringList before = DumpHives();

        qvil::test::UserHiveLock lock(std::chrono::milliseconds(20));
        ASSERT_TRUE(lock.Held());
        m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>("btnOK")->click();
        EXPECT_TRUE(m_dialog->IsVisible()) << "OK keeps the dialog open";
        EXPECT_TRUE(ApplyEnabled());
        // The store was held by another program: the database's own words say so.
        EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts).join(u'\n').toStdString(),
            Lang()
                .Item(u"LID_OPTIONS_STORE_FAILED_BECAUSE"_qs, page, u"database is locked"_qs)
                .toStdString());
        EXPECT_TRUE(m_dialogs->AllShown().last().style & forms::kMbIconExclamation);
        const QString errors
            = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
        EXPECT_TRUE(errors.contains(u"the store refused the settings of the page " + page))
            << errors.toStdString();
        // The pages stored at every OK that hold no edit are refused too: a line, not the box.
        EXPECT_TRUE(errors.contains(u"the store refused the unchanged settings of the page "))
            << errors.toStdString();
        EXPECT_TRUE(heard.isEmpty());
        lock.Release();
        EXPECT_EQ(DumpHives(), before);

        C<QPushButton>("btnOK")->click();
        EXPECT_FALSE(m_dialog->IsLoaded());
        EXPECT_NE(DumpHives(), before) << "the edit is stored";
        EXPECT_EQ(heard,
            qstrcmp(e.tab, "InterfaxAccounts") == 0 ? QStringList { u"InterfaxAccountsChanged"_qs }
                                                    : QStringList());
        EXPECT_EQ(m_dialogs->MessagePrompts().size(), prompts + 1);
    }
    EXPECT_EQ(mTelvox::GetTSID(), u"+49 30 1234");
    EXPECT_EQ(CInterfaxAccounts().Item(1)->Username(), u"bob");
}

// OK while another program keeps the user's hive, alive, for longer than a write waits: the box
// names that program in place of the database's "database is locked", once; once the program
// lets go, the same OK stores the edit and closes.
TEST_F(ConfigureTest, AnOkMeetingAHiveAnotherProgramKeepsNamesThatProgram)
{
    ASSERT_NO_FATAL_FAILURE(FillStores());
    const bool importing = mConfig::GetImport2DiskEnabled();
    const qsizetype prompts = m_dialogs->MessagePrompts().size();
    for (const PageEdit& e : EveryPageEdit(*m_dialogs, m_wav)) {
        if (qstrcmp(e.what, "import to disk") != 0)
            continue;
        Open(QLatin1StringView(e.tab)).Show();
        e.edit(*m_dialog);
    }
    auto* tabs = C<forms::TabStrip>("ctlTab");
    const QString page = tabs->TabCaption(tabs->IndexOf(QLatin1StringView("Routing")));
    ASSERT_FALSE(page.isEmpty());

    qvil::test::StoreHolder keeper;
    QString why;
    ASSERT_TRUE(keeper.Hold(qvil::test::StoreHolder::Kind::KeepsItsWrite,
        platform::RootFolderPath(platform::RootFolder::Registry) + u"/user.db", &why))
        << why.toStdString();
    const auto previous = reg::SetLockWait(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([previous] { reg::SetLockWait(previous); });
    m_dialogs->AnswerMessageBox(forms::kIdOk);
    C<QPushButton>("btnOK")->click();
    EXPECT_TRUE(m_dialog->IsVisible()) << "OK keeps the dialog open";
    EXPECT_EQ(m_dialogs->MessagePrompts().mid(prompts).join(u'\n').toStdString(),
        Lang()
            .Item(u"LID_OPTIONS_STORE_FAILED_BECAUSE"_qs, page,
                u"the registry is held by process %1 (%2), which did not let go of it within 0.3 s"_qs
                    .arg(keeper.Pid())
                    .arg(keeper.ProgramName()))
            .toStdString());

    ASSERT_TRUE(keeper.LetGo());
    C<QPushButton>("btnOK")->click();
    EXPECT_FALSE(m_dialog->IsLoaded());
    EXPECT_NE(mConfig::GetImport2DiskEnabled(), importing) << "the edit is stored";
    EXPECT_EQ(m_dialogs->MessagePrompts().size(), prompts + 1);
}

// Drives Outlook's folder picker from another process, one QvilWinCtl run a step, while the
// picker runs modally in this one.
class PickerSteps : public QObject {
public:
    explicit PickerSteps(std::vector<QStringList> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_run, &QProcess::finished, this, [this](int code) {
            if (code != 0)
                m_errors << QString::fromUtf8(m_run.readAllStandardError());
            Next();
        });
        QTimer::singleShot(kPickerTimeoutMs, this, [] {
            if (QWidget* picker = QApplication::activeModalWidget())
                picker->close();
        });
        QTimer::singleShot(0, this, [this] { Next(); });
    }
    const QStringList& Errors() const { return m_errors; }

private:
    static constexpr int kPickerTimeoutMs = 30000;
    void Next()
    {
        if (m_steps.empty())
            return;
        const QStringList step = m_steps.front();
        m_steps.erase(m_steps.begin());
        m_run.start(qvil::test::WinCtlProgram(),
            QStringList { u"--caption"_qs, u"Select Folder"_qs, u"--shown"_qs, u"--wait"_qs,
                QString::number(kPickerTimeoutMs) }
                + step);
    }
    std::vector<QStringList> m_steps;
    QProcess m_run;
    QStringList m_errors;
};

TEST_F(ConfigureTest, FoldersDialogShowsAndPicksOutlookFoldersByPath)
{
    ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
    outlook::RegisterOutlookClasses();
    {
        auto store = outlook::MailStore::Open();
        ASSERT_TRUE(store);
        const auto inbox = (*store)->DefaultFolder(outlook::kFolderInbox);
        ASSERT_TRUE(inbox);
        ASSERT_TRUE((*store)->AddFolder(inbox->id, u"Faxes"_qs));
    }
    frmConfigureFolders folders;
    folders.Load();
    // Nothing stored: the default folders' paths, from the store's top folder down.
    EXPECT_EQ(folders.Control<QLineEdit>(u"txtIncomingOutlookFld"_qs)->text(),
        u"Personal Folders\\Inbox"_qs);
    EXPECT_EQ(folders.Control<QLineEdit>(u"txtOutgoingOutlookFld"_qs)->text(),
        u"Personal Folders\\Sent Items"_qs);
    {
        PickerSteps steps(
            { { u"selecttext"_qs, u"lstFolders"_qs, u"Personal Folders\\Inbox\\Faxes"_qs },
                { u"click"_qs, u"cmdOK"_qs } });
        folders.Control<QPushButton>(u"btnBrwsIncomingOutlookFld"_qs)->click();
        EXPECT_TRUE(steps.Errors().isEmpty()) << qPrintable(steps.Errors().join(u'\n'));
    }
    EXPECT_EQ(folders.Control<QLineEdit>(u"txtIncomingOutlookFld"_qs)->text(),
        u"Personal Folders\\Inbox\\Faxes"_qs);
    {
        // A cancelled pick keeps the box.
        PickerSteps steps({ { u"click"_qs, u"cmdCancel"_qs } });
        folders.Control<QPushButton>(u"btnBrwsOutgoingOutlookFld"_qs)->click();
    }
    EXPECT_EQ(folders.Control<QLineEdit>(u"txtOutgoingOutlookFld"_qs)->text(),
        u"Personal Folders\\Sent Items"_qs);
    folders.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_EQ(mConfig::GetOtlkInboxPath(), u"Personal Folders\\Inbox\\Faxes"_qs);
    EXPECT_EQ(mConfig::GetOtlkSentPath(), u"Personal Folders\\Sent Items"_qs);
}

} // namespace
