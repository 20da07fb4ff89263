// The Word and Excel add-ins as their hosts load them: the real modules, created by ProgID in an
// office host of ours, with a core object of the test's in place of the service library's.
#include "addins/office/ConnectOffice.h"
#include "outside/office/OfficeHost.h"
#include "platform/com/NamedObject.h"
#include "platform/com/Picture.h"
#include "platform/forms/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "tests/support/WorldRootTest.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
using platform::com::VariantArray;

const QString kInitClsid = QStringLiteral("{DFD73925-1C3C-49F2-AD54-6659CFC01787}");

// The core object's members the add-ins call, recorded.
class FakeInit : public platform::com::NamedObject {
public:
    struct Call {
        QString member;
        QStringList names, numbers, files;
    };
    static std::vector<Call>& Calls()
    {
        static std::vector<Call> calls;
        return calls;
    }

    FakeInit()
    {
        AddMethod(QStringLiteral("ShowFaxNew"), [](std::vector<Variant>& args) -> InvokeResult {
            const auto list = [&](std::size_t i) {
                QStringList out;
                if (i < args.size() && args[i].Array()) {
                    for (const Variant& v : *args[i].Array())
                        out << v.ToText().value_or(QStringLiteral("?"));
                }
                return out;
            };
            Calls().push_back({ QStringLiteral("ShowFaxNew"), list(0), list(1), list(2) });
            return Variant();
        });
        for (const char* name : { "FwdRules", "FaxSender", "FaxCover", "FaxConsole", "FaxConfigure",
                 "FaxHelp", "FaxAbout" }) {
            const QString member = QString::fromLatin1(name);
            AddMethod(member, [member](std::vector<Variant>& args) -> InvokeResult {
                EXPECT_TRUE(args.empty()) << member.toStdString();
                Calls().push_back({ member, {}, {}, {} });
                return Variant();
            });
        }
    }
};

class OfficeAddinsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(platform::com::RegisterServer(QStringLiteral("QvilWordAddin.so"),
                      platform::com::ServerRegistration::Register),
            platform::com::kOk);
        ASSERT_EQ(platform::com::RegisterServer(QStringLiteral("QvilExcelAddin.so"),
                      platform::com::ServerRegistration::Register),
            platform::com::kOk);
        // The service library's class, made by the test's factory, which wins over the module.
        ASSERT_EQ(platform::com::WriteClassRegistration(QStringLiteral("QvilOffice.Init"),
                      kInitClsid, QStringLiteral("QvilOffice.so")),
            0);
        platform::com::RegisterFactory(kInitClsid, [] { return std::make_shared<FakeInit>(); });
        FakeInit::Calls().clear();
        for (office::HostKind kind : { office::HostKind::Word, office::HostKind::Excel })
            ListAddIn(kind,
                kind == office::HostKind::Word ? QStringLiteral("QvilWord.ConnectWord")
                                               : QStringLiteral("QvilExcel.ConnectExcel"));
        m_errors = platform::log::LogFolder() + u"/Errors.log";
    }
    void TearDown() override
    {
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    static void ListAddIn(office::HostKind kind, const QString& progId)
    {
        namespace reg = platform::registry;
        reg::Key key = 0;
        ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, office::AddInsKey(kind) + u'\\' + progId,
                      reg::kKeySetValue, &key),
            0);
        const std::uint32_t loadAtStart = 3;
        reg::SetValue(key, QStringLiteral("LoadBehavior"), reg::kRegDword,
            QByteArray(reinterpret_cast<const char*>(&loadAtStart), 4));
        reg::CloseKey(key);
    }

    static office::HostOptions Options(office::HostKind kind, int version,
        office::DocumentStart::Kind document = office::DocumentStart::Kind::New,
        const QString& path = {}, bool saved = true)
    {
        office::HostOptions o;
        o.kind = kind;
        o.version = version;
        o.document.kind = document;
        o.document.path = path;
        o.document.saved = saved;
        return o;
    }

    // The New fax button of the toolbar, as a user clicks it.
    static void ClickNewFax(office::OfficeHost& host)
    {
        auto standard = host.Bars()->Bar(QStringLiteral("Standard"));
        ASSERT_TRUE(standard);
        auto button = standard->Find(0, 0, {}, false, false);
        for (const auto& c : standard->Controls()) {
            if (c->FaceId() == 1707)
                button = c;
        }
        ASSERT_TRUE(button && button->FaceId() == 1707);
        button->Click();
    }

    int ErrorLines() const { return int(qvil::test::ReadFile(m_errors).count('\n')); }

    QString m_errors;
};

// The expected dump of a golden file; with QVIL_WRITE_GOLDEN set, the actual one is written
// there first (to review and commit after a deliberate change).
QString Golden(const QString& name, const QString& actual)
{
    const QString path = QStringLiteral(QVIL_ADDINS_TEST_DATA) + u'/' + name;
    if (qEnvironmentVariableIsSet("QVIL_WRITE_GOLDEN"))
        qvil::test::WriteFile(path, actual.toUtf8());
    return QString::fromUtf8(qvil::test::ReadFile(path));
}

TEST_F(OfficeAddinsTest, CommandBarsOfEachHostAndVersionWithLeftoversOfAnEarlierConnection)
{
    struct Case {
        office::HostKind kind;
        int version;
        const char* golden;
    };
    const Case cases[] = {
        { office::HostKind::Word, 9, "word9.txt" },
        { office::HostKind::Word, 10, "word10.txt" },
        { office::HostKind::Word, 11, "word11.txt" },
        { office::HostKind::Excel, 9, "excel9.txt" },
        { office::HostKind::Excel, 10, "excel10.txt" },
        { office::HostKind::Excel, 11, "excel11.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        office::OfficeHost host(Options(c.kind, c.version));
        host.Start();
        const QString progId = c.kind == office::HostKind::Word
            ? QStringLiteral("QvilWord.ConnectWord")
            : QStringLiteral("QvilExcel.ConnectExcel");
        ASSERT_EQ(host.Connected(), QStringList { progId });
        const QString once = host.Dump();
        // Connected again in the same run: Word left its controls, which the new build
        // deletes first; Excel deleted its own on disconnection.
        ASSERT_TRUE(host.Disconnect(progId));
        if (c.kind == office::HostKind::Excel)
            EXPECT_FALSE(host.Dump().contains(u"Fa&x")) << host.Dump().toStdString();
        else
            EXPECT_TRUE(host.Dump().contains(u"Fa&x"));
        ASSERT_TRUE(host.Connect(progId));
        EXPECT_EQ(host.Dump(), once);
        EXPECT_EQ(once, Golden(QString::fromLatin1(c.golden), once)) << once.toStdString();
        if (c.kind == office::HostKind::Word) {
            const DispatchPtr context
                = host.Application()
                      ->Get(host.Application()
                                ->GetIdOfName(QStringLiteral("CustomizationContext"))
                                .value())
                      ->ToObject();
            EXPECT_TRUE(context->Get(context->GetIdOfName(QStringLiteral("Saved")).value())
                            ->ToBool()
                            .value());
        }
        host.Shutdown();
        // The temporary controls went with the host.
        EXPECT_FALSE(host.Dump().contains(u"Fa&x"));
    }
    EXPECT_EQ(ErrorLines(), 0) << qvil::test::ReadFile(m_errors).toStdString();
}

TEST_F(OfficeAddinsTest, NewFaxHandsOnlyASavedDocumentOnDiskToTheWizard)
{
    const QString saved = RootPath(QStringLiteral("documents/Report; #1 & more.docx"));
    qvil::test::WriteFile(saved, "document");
    const QString gone = RootPath(QStringLiteral("documents/gone.xlsx"));
    qvil::test::WriteFile(gone, "book");
    using K = office::DocumentStart::Kind;
    struct Case {
        const char* what;
        K kind;
        QString path;
        bool saved;
        bool deleteFile;
        const char* message; ///< nullptr: the wizard gets the file
    };
    const Case cases[] = {
        { "no document", K::None, {}, true, false, "Please open the document you want to fax." },
        { "never saved", K::New, {}, true, false,
            "Please save the document first: the fax is made from the saved file." },
        { "changed since saved", K::File, saved, false, false,
            "Please save the document first: the fax is made from the saved file." },
        { "saved", K::File, saved, true, false, nullptr },
        { "saved, then deleted", K::File, gone, true, true,
            "Please save the document first: the fax is made from the saved file." },
    };
    for (office::HostKind kind : { office::HostKind::Word, office::HostKind::Excel }) {
        for (int version : { 11, 12 }) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what)
                    + (kind == office::HostKind::Word ? " word " : " excel ")
                    + std::to_string(version));
                platform::forms::ScriptedDialogs dialogs;
                dialogs.AnswerMessageBox(platform::forms::kIdOk);
                FakeInit::Calls().clear();
                // Each host opens the document whole; only then is it deleted under it.
                if (c.deleteFile)
                    qvil::test::WriteFile(c.path, "book");
                office::OfficeHost host(Options(kind, version, c.kind, c.path, c.saved));
                host.Start();
                if (c.deleteFile)
                    QFile::remove(c.path);
                if (version < 12) {
                    ASSERT_NO_FATAL_FAILURE(ClickNewFax(host));
                } else {
                    // The ribbon's button reaches the add-in by name.
                    EXPECT_TRUE(host.ClickRibbon(QStringLiteral("Zendari.btnFaxNew")));
                }
                if (c.message) {
                    EXPECT_EQ(
                        dialogs.MessagePrompts(), QStringList { QString::fromUtf8(c.message) });
                    ASSERT_FALSE(dialogs.AllShown().isEmpty());
                    EXPECT_EQ(dialogs.AllShown().front().title, QStringLiteral("QvilOffice"));
                    EXPECT_TRUE(FakeInit::Calls().empty());
                    continue;
                }
                EXPECT_TRUE(dialogs.MessagePrompts().isEmpty());
                ASSERT_EQ(FakeInit::Calls().size(), 1u);
                const FakeInit::Call& call = FakeInit::Calls().front();
                EXPECT_EQ(call.member, QStringLiteral("ShowFaxNew"));
                EXPECT_EQ(call.names, QStringList { QString() });
                EXPECT_EQ(call.numbers, QStringList { QString() });
                EXPECT_EQ(call.files, (QStringList { QString(), c.path }));
            }
        }
    }
}

TEST_F(OfficeAddinsTest, RibbonDescriptionLabelsImagesAndActions)
{
    office::OfficeHost host(Options(office::HostKind::Excel, 12));
    host.Start();
    EXPECT_EQ(host.Dump(), Golden(QStringLiteral("excel12.txt"), host.Dump()))
        << host.Dump().toStdString();
    auto addIn = platform::com::CreateObject(QStringLiteral("QvilWord.ConnectWord"));
    ASSERT_TRUE(addIn.has_value());
    std::vector<Variant> connect { Variant(host.Application()), Variant(0), Variant(),
        Variant(VariantArray {}) };
    ASSERT_TRUE(
        (*addIn)->InvokeByName(QStringLiteral("OnConnection"), InvokeKind::Method, connect));
    class Control : public platform::com::NamedObject {
    public:
        explicit Control(QString id)
        {
            AddProperty(QStringLiteral("Id"),
                [id](std::vector<Variant>&) { return InvokeResult(Variant(id)); });
        }
    };
    const auto call = [&](const char* member, const QString& id) {
        std::vector<Variant> args { Variant(DispatchPtr(std::make_shared<Control>(id))) };
        auto r = (*addIn)->InvokeByName(QString::fromLatin1(member), InvokeKind::Method, args);
        EXPECT_TRUE(r.has_value());
        return r.value_or(Variant());
    };
    struct Case {
        const char* id;
        const char* command; ///< the core object's member its click calls
        bool image;
    };
    const Case cases[] = {
        { "Zendari.btnFwdRules", "FwdRules", false },
        { "Zendari.btnFaxSender", "FaxSender", true },
        { "Zendari.btnFaxCover", "FaxCover", true },
        { "Zendari.btnFaxConsole", "FaxConsole", true },
        { "Zendari.btnConfig", "FaxConfigure", true },
        { "Zendari.btnFaxHelp", "FaxHelp", true },
        { "Zendari.btnFaxAbout", "FaxAbout", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FakeInit::Calls().clear();
        call("Control_Action", QString::fromLatin1(c.id));
        ASSERT_EQ(FakeInit::Calls().size(), 1u);
        EXPECT_EQ(FakeInit::Calls().front().member, QString::fromLatin1(c.command));
        const QImage icon = platform::com::PictureFromVariant(
            call("Control_GetImage", QString::fromLatin1(c.id)));
        EXPECT_EQ(icon.isNull(), !c.image);
        if (c.image) {
            EXPECT_EQ(icon.size(), QSize(32, 32));
        }
        EXPECT_EQ(
            call("Control_GetScreentip", QString::fromLatin1(c.id)).ToText().value(), QString());
    }
    // The tab's label is the fax menu's caption.
    EXPECT_EQ(call("Control_GetLabel", QStringLiteral("Zendari.tabMain")).ToText().value(),
        QStringLiteral("Fa&x"));
    // An unknown id: one line a callback, no action, nothing given back.
    FakeInit::Calls().clear();
    const int before = ErrorLines();
    for (const char* member :
        { "Control_Action", "Control_GetLabel", "Control_GetScreentip", "Control_GetImage" })
        EXPECT_TRUE(
            call(member, QStringLiteral("Zendari.nothing")).ToText().value_or(QString()).isEmpty());
    // A group has a label but no action.
    call("Control_Action", QStringLiteral("Zendari.grpSend"));
    EXPECT_TRUE(FakeInit::Calls().empty());
    EXPECT_EQ(ErrorLines() - before, 5);
    EXPECT_TRUE(qvil::test::ReadFile(m_errors).contains("unknown control, id=Zendari.nothing"));
}

// The ribbon lays a group out as the user knows it: the large button alone in its column, the
// small ones three to a column, their labels in line; so the tab fits a 1280-pixel screen at
// 144 dpi (853 pixels at 1.5 device pixels a pixel).
TEST_F(OfficeAddinsTest, TheRibbonStandsSmallButtonsThreeToAColumn)
{
    office::OfficeHost host(Options(office::HostKind::Excel, 12));
    host.Start();
    QMainWindow* window = host.Window();
    ASSERT_NE(window, nullptr);
    window->show();
    QCoreApplication::processEvents();
    const auto button = [&](const char* id) {
        auto* b = window->findChild<QToolButton*>(QString::fromLatin1(id));
        EXPECT_NE(b, nullptr) << id;
        return b;
    };
    const auto place = [&](const char* id) {
        QToolButton* b = button(id);
        return b ? b->mapTo(window, QPoint(0, 0)) : QPoint(-1, -1);
    };
    struct Column {
        std::vector<const char*> ids; ///< top to bottom
    };
    const Column columns[] = {
        { { "Zendari.btnFaxNew" } },
        { { "Zendari.btnFwdRules", "Zendari.btnFaxSender", "Zendari.btnFaxCover" } },
        { { "Zendari.btnFaxConsole", "Zendari.btnConfig" } },
        { { "Zendari.btnFaxHelp", "Zendari.btnFaxAbout" } },
    };
    int left = -1;
    for (const Column& column : columns) {
        SCOPED_TRACE(column.ids.front());
        const QPoint top = place(column.ids.front());
        EXPECT_GT(top.x(), left) << "each column right of the one before";
        left = top.x();
        int above = top.y();
        for (std::size_t i = 1; i < column.ids.size(); ++i) {
            SCOPED_TRACE(column.ids[i]);
            const QPoint p = place(column.ids[i]);
            EXPECT_EQ(p.x(), top.x());
            EXPECT_GT(p.y(), above);
            above = p.y();
        }
    }
    // A small button without an image keeps an image's place: its label is in line.
    QToolButton* rules = button("Zendari.btnFwdRules");
    QToolButton* sender = button("Zendari.btnFaxSender");
    ASSERT_TRUE(rules && sender);
    EXPECT_EQ(rules->sizeHint().width() - rules->fontMetrics().horizontalAdvance(rules->text()),
        sender->sizeHint().width() - sender->fontMetrics().horizontalAdvance(sender->text()));
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_LE(tabs->currentWidget()->sizeHint().width(), 853);
}

TEST_F(OfficeAddinsTest, TheClipboardKeepsWhatItHeld)
{
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(qRgb(1, 2, 3));
    struct Content {
        const char* what;
        std::function<QMimeData*()> make;
        std::function<void(const QMimeData*)> check;
    };
    const Content contents[] = {
        { "text",
            [] {
                auto* d = new QMimeData;
                d->setText(QStringLiteral("kept text"));
                return d;
            },
            [](const QMimeData* d) { EXPECT_EQ(d->text(), QStringLiteral("kept text")); } },
        { "a picture",
            [&] {
                auto* d = new QMimeData;
                d->setImageData(picture);
                return d;
            },
            [&](const QMimeData* d) {
                EXPECT_EQ(qvariant_cast<QImage>(d->imageData()).size(), picture.size());
            } },
        { "a file list and text",
            [] {
                auto* d = new QMimeData;
                d->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf")) });
                d->setText(QStringLiteral("beside"));
                return d;
            },
            [](const QMimeData* d) {
                ASSERT_EQ(d->urls().size(), 1);
                EXPECT_EQ(d->urls().front().toLocalFile(), QStringLiteral("/tmp/a b.pdf"));
                EXPECT_EQ(d->text(), QStringLiteral("beside"));
            } },
    };
    for (const Content& content : contents) {
        for (int version : { 9, 11 }) {
            for (office::HostKind kind : { office::HostKind::Word, office::HostKind::Excel }) {
                SCOPED_TRACE(std::string(content.what) + " " + std::to_string(version));
                QGuiApplication::clipboard()->setMimeData(content.make());
                office::OfficeHost host(Options(kind, version));
                host.Start();
                ASSERT_EQ(host.Connected().size(), 1);
                content.check(QGuiApplication::clipboard()->mimeData());
            }
        }
    }
    QGuiApplication::clipboard()->clear();
}

TEST_F(OfficeAddinsTest, MissingOrBrokenAddInsAreOneLogLineAndTheHostRunsOn)
{
    ListAddIn(office::HostKind::Word, QStringLiteral("Nobody.Connect"));
    // A class whose module is gone.
    ASSERT_EQ(platform::com::WriteClassRegistration(QStringLiteral("Gone.Connect"),
                  QStringLiteral("{0BADC0DE-0000-0000-0000-000000000001}"),
                  RootPath(QStringLiteral("Gone.so"))),
        0);
    ListAddIn(office::HostKind::Word, QStringLiteral("Gone.Connect"));
    const int before = ErrorLines();
    office::OfficeHost host(Options(office::HostKind::Word, 11));
    host.Start();
    EXPECT_EQ(host.Connected(), QStringList { QStringLiteral("QvilWord.ConnectWord") });
    // One line for the unknown ProgID; for the missing module the loader's and the host's.
    EXPECT_EQ(ErrorLines() - before, 3) << qvil::test::ReadFile(m_errors).toStdString();
    EXPECT_TRUE(host.Dump().contains(u"Fa&x"));
}

TEST_F(OfficeAddinsTest, RegistrationWritesAndRemovesTheClasses)
{
    for (const char* progId : { "QvilWord.ConnectWord", "QvilExcel.ConnectExcel" })
        EXPECT_TRUE(platform::com::CreateObject(QString::fromLatin1(progId)).has_value()) << progId;
    const auto clsid = platform::com::ClassIdFromProgId(QStringLiteral("QvilWord.ConnectWord"));
    ASSERT_TRUE(clsid.has_value());
    EXPECT_EQ(*clsid, QStringLiteral("{792966C5-3C0A-4A9A-8A99-9687EFC76FB8}"));
    ASSERT_EQ(platform::com::RegisterServer(QStringLiteral("QvilWordAddin.so"),
                  platform::com::ServerRegistration::Unregister),
        platform::com::kOk);
    EXPECT_FALSE(platform::com::CreateObject(QStringLiteral("QvilWord.ConnectWord")).has_value());
    namespace reg = platform::registry;
    reg::Key key = 0;
    EXPECT_EQ(reg::OpenKey(reg::kClassesRoot,
                  QStringLiteral("CLSID\\{792966C5-3C0A-4A9A-8A99-9687EFC76FB8}"),
                  reg::kKeyQueryValue, &key),
        2);
    EXPECT_TRUE(platform::com::CreateObject(QStringLiteral("QvilExcel.ConnectExcel")).has_value());
}

} // namespace
