#include "platform/com/Com.h"

#include "platform/com/NamedObject.h"
#include "platform/com/Picture.h"
#include "platform/log/Log.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace platform::com {
namespace {

// The install folder as a test sets it, for as long as the object lives; the one the test
// program started with (the staged folder) comes back after, for the tests that follow.
class InstallFolder {
public:
    explicit InstallFolder(const QString& folder)
        : m_previous(qgetenv("QVIL_INSTALL_DIR"))
    {
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(folder));
    }
    ~InstallFolder()
    {
        if (m_previous.isNull())
            qunsetenv("QVIL_INSTALL_DIR");
        else
            qputenv("QVIL_INSTALL_DIR", m_previous);
    }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

private:
    QByteArray m_previous;
};

class Counter : public Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id == 1 && kind == InvokeKind::PropertyPut) {
            auto v = args.back().ToInt32();
            if (!v)
                return std::unexpected(v.error());
            m_value = *v;
            return Variant();
        }
        if (id == 1 && kind == InvokeKind::PropertyGet)
            return Variant(m_value);
        if (id == 2 && kind == InvokeKind::Method) {
            std::vector<Variant> eventArgs { Variant(m_value) };
            m_events.Fire({ 0, 7, QStringLiteral("Changed") }, eventArgs);
            return Variant();
        }
        return std::unexpected(ComError { kDispEMemberNotFound, {} });
    }
    ConnectionPoint* Events() override { return &m_events; }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("Value"), 1 }, { QStringLiteral("Raise"), 2 } };
    }

private:
    std::int32_t m_value = 0;
    ConnectionPoint m_events;
};

TEST(VariantTest, ConversionsCheckTheRange)
{
    EXPECT_EQ(Variant(std::int32_t { 40000 }).ToInt32().value(), 40000);
    EXPECT_EQ(Variant(std::int32_t { 40000 }).ToInt16().error().code, kDispEOverflow);
    EXPECT_EQ(Variant(QStringLiteral(" 12 ")).ToInt16().value(), 12);
    EXPECT_EQ(Variant(QStringLiteral("x")).ToInt32().error().code, kDispETypeMismatch);
    EXPECT_EQ(Variant(true).ToInt32().value(), -1);
    EXPECT_EQ(Variant(std::int16_t { 5 }).ToText().value(), QStringLiteral("5"));
    EXPECT_EQ(Variant().ToText().value(), QString());
    EXPECT_FALSE(Variant(QStringLiteral("0")).ToBool().value());
    EXPECT_EQ(Variant(4.0e10).ToInt32().error().code, kDispEOverflow);
}

TEST(DispatchTest, MembersByIdAndByNameAndEvents)
{
    Counter c;
    ASSERT_TRUE(c.Put(1, std::int32_t { 70000 }).has_value());
    EXPECT_EQ(c.Get(1).value(), Variant(std::int32_t { 70000 }));
    std::vector<Variant> none;
    EXPECT_EQ(c.InvokeByName(QStringLiteral("VALUE"), InvokeKind::PropertyGet, none).value(),
        Variant(std::int32_t { 70000 }));
    EXPECT_EQ(c.GetIdOfName(QStringLiteral("nothing")).error().code, kDispEUnknownName);
    EXPECT_EQ(c.Get(9).error().code, kDispEMemberNotFound);

    std::vector<int> seen;
    std::uint32_t second = 0;
    const std::uint32_t first
        = c.Events()->Advise([&](const EventInfo& e, std::vector<Variant>& a) {
              seen.push_back(e.dispId * 1000 + a[0].ToInt32().value() % 1000);
              c.Events()->Unadvise(second); // a sink that removes another mid-event
          });
    second
        = c.Events()->Advise([&](const EventInfo&, std::vector<Variant>&) { seen.push_back(-1); });
    ASSERT_TRUE(c.Call(2).has_value());
    EXPECT_EQ(seen, (std::vector<int> { 7000 }));
    EXPECT_TRUE(c.Events()->Unadvise(first));
    EXPECT_FALSE(c.Events()->Unadvise(first));
}

// A named object with a method, a property that can be set, a read-only one and an event.
class Thermostat : public NamedObject {
public:
    Thermostat()
    {
        AddEvent(QStringLiteral("Changed"), 40);
        AddProperty(
            QStringLiteral("Level"),
            [this](std::vector<Variant>&) { return InvokeResult(m_level); },
            [this](const Variant& value, std::vector<Variant>& index) -> InvokeResult {
                auto level = value.ToInt32();
                if (!level)
                    return std::unexpected(level.error());
                m_level = *level + std::int32_t(index.size()) * 100;
                std::vector<Variant> args { Variant(m_level) };
                FireEvent(QStringLiteral("changed"), args);
                return Variant();
            });
        AddProperty(QStringLiteral("Name"),
            [](std::vector<Variant>&) { return InvokeResult(Variant("hall")); });
        AddMethod(QStringLiteral("Twice"), [](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return std::unexpected(ComError { kDispEBadParamCount, {} });
            return Variant(args[0].ToInt32().value_or(0) * 2);
        });
    }

private:
    std::int32_t m_level = 0;
};

class Quiet : public NamedObject { };

TEST(NamedObjectTest, MembersAnswerByNameInTheOrderAddedAndRefuseWhatTheyDoNotDo)
{
    Thermostat t;
    EXPECT_EQ(t.GetIdOfName(QStringLiteral("level")).value(), 1);
    EXPECT_EQ(t.GetIdOfName(QStringLiteral("TWICE")).value(), 3);
    EXPECT_EQ(t.GetIdOfName(QStringLiteral("Changed")).error().code, kDispEUnknownName);
    struct Case {
        const char* what;
        QString member;
        InvokeKind kind;
        std::vector<Variant> args;
        std::expected<Variant, HResult> result;
    };
    const Case cases[] = {
        { "a put", QStringLiteral("Level"), InvokeKind::PropertyPut, { Variant(7) }, Variant() },
        { "a get sees it", QStringLiteral("Level"), InvokeKind::PropertyGet, {}, Variant(7) },
        { "an indexed put", QStringLiteral("Level"), InvokeKind::PropertyPut,
            { Variant(1), Variant(7) }, Variant() },
        { "the index reached the setter", QStringLiteral("Level"), InvokeKind::PropertyGet, {},
            Variant(107) },
        { "a bad value", QStringLiteral("Level"), InvokeKind::PropertyPut, { Variant("x") },
            std::unexpected(kDispETypeMismatch) },
        { "a read-only property", QStringLiteral("Name"), InvokeKind::PropertyPut, { Variant("x") },
            std::unexpected(kDispEMemberNotFound) },
        { "a method", QStringLiteral("Twice"), InvokeKind::Method, { Variant(21) }, Variant(42) },
        { "a method read as a property", QStringLiteral("Twice"), InvokeKind::PropertyGet,
            { Variant(2) }, Variant(4) },
        { "a method set", QStringLiteral("Twice"), InvokeKind::PropertyPut, { Variant(2) },
            std::unexpected(kDispEMemberNotFound) },
    };
    std::vector<std::int32_t> fired;
    t.Events()->Advise([&](const EventInfo& e, std::vector<Variant>& a) {
        EXPECT_EQ(e.name, QStringLiteral("Changed"));
        EXPECT_EQ(e.dispId, 40);
        EXPECT_EQ(e.position, 0);
        fired.push_back(a[0].ToInt32().value());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Variant> args = c.args;
        auto result = t.InvokeByName(c.member, c.kind, args);
        if (c.result) {
            ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
            EXPECT_EQ(*result, *c.result);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, c.result.error());
        }
    }
    EXPECT_EQ(fired, (std::vector<std::int32_t> { 7, 107 }));
    EXPECT_EQ(t.Get(4).error().code, kDispEMemberNotFound);
    EXPECT_EQ(t.Get(0).error().code, kDispEMemberNotFound);
    // An object without events offers no connection point to advise.
    Quiet q;
    EXPECT_EQ(q.Events(), nullptr);
}

TEST(PictureTest, PicturesCrossAsPngBytes)
{
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(Qt::transparent);
    face.setPixel(3, 4, qRgba(10, 200, 30, 255));
    const Variant picture = PictureToVariant(face);
    ASSERT_NE(picture.Bytes(), nullptr);
    EXPECT_TRUE(picture.Bytes()->startsWith("\x89PNG"));
    const QImage back = PictureFromVariant(picture);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), face.size());
    EXPECT_EQ(back.pixel(3, 4), face.pixel(3, 4));
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
    // Nothing, or bytes that are no picture, give no image rather than garbage.
    EXPECT_TRUE(PictureToVariant(QImage()).IsEmpty());
    EXPECT_TRUE(PictureFromVariant(Variant()).isNull());
    EXPECT_TRUE(PictureFromVariant(Variant(QByteArray("GIF89a"))).isNull());
    EXPECT_TRUE(PictureFromVariant(Variant(QByteArray("\x89PNG broken"))).isNull());
}

class ComRegistryTest : public qvil::test::WorldRootTest {
protected:
    void TearDown() override
    {
        ClearFactories();
        WorldRootTest::TearDown();
    }
};

TEST_F(ComRegistryTest, ProgIdLeadsThroughTheClassIdToTheFactory)
{
    const QString clsid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(CreateObject(QStringLiteral("Test.Counter")).error().code, kCoEClassString);
    ASSERT_EQ(
        WriteClassRegistration(QStringLiteral("Test.Counter"), clsid, QStringLiteral("counter")),
        0);
    // Registered but no module carries it in this process.
    EXPECT_EQ(CreateObject(QStringLiteral("Test.Counter")).error().code, kRegdbEClassNotReg);
    RegisterFactory(clsid.toLower(), [] { return std::make_shared<Counter>(); });
    auto object = CreateObject(QStringLiteral("test.counter"));
    ASSERT_TRUE(object.has_value());
    EXPECT_TRUE((*object)->Put(1, std::int32_t { 3 }).has_value());
    EXPECT_TRUE(CreateObject(clsid).has_value());
    EXPECT_EQ(ClassIdFromProgId(QStringLiteral("Test.Counter")).value(), clsid);
}

TEST_F(ComRegistryTest, ClassesWithoutFactoryComeFromTheirModule)
{
    const QString clsid = QStringLiteral("{E0000000-0000-0000-0000-00000000EC40}");
    const QString errors = log::LogFolder() + u"/Errors.log";
    const QString moduleDir = QStringLiteral(QVIL_TEST_MODULE_DIR);
    const QString otherClsid = QStringLiteral("{E0000000-0000-0000-0000-0000000000FF}");
    struct Case {
        const char* what;
        QString module;
        QString id;
        HResult code;
        int errorLines; ///< lines added to "Errors.log"
    };
    const Case cases[] = {
        { "a module of a program, not a file", QStringLiteral("EchoModule"), clsid,
            kRegdbEClassNotReg, 0 },
        { "a missing file", moduleDir + u"/Missing.so", clsid, kRegdbEClassNotReg, 1 },
        { "a module without the entry point", moduleDir + u"/NoEntryModule.so", clsid,
            kRegdbEClassNotReg, 1 },
        { "a module that does not know the class", moduleDir + u"/EchoModule.so", otherClsid,
            kRegdbEClassNotReg, 1 },
        { "the module by its name in the install folder", QStringLiteral("EchoModule.so"), clsid,
            kOk, 0 },
    };
    const InstallFolder install(moduleDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteClassRegistration(QStringLiteral("Test.Echo"), c.id, c.module), 0);
        const qsizetype before = qvil::test::ReadFile(errors).count('\n');
        auto object = CreateObject(QStringLiteral("Test.Echo"));
        EXPECT_EQ(qvil::test::ReadFile(errors).count('\n') - before, c.errorLines);
        if (c.code != kOk) {
            ASSERT_FALSE(object.has_value());
            EXPECT_EQ(object.error().code, c.code);
            continue;
        }
        ASSERT_TRUE(object.has_value());
        auto echoed = (*object)->Call(1, { Variant(QStringLiteral("hello")) });
        ASSERT_TRUE(echoed.has_value());
        EXPECT_EQ(echoed->ToText().value(), QStringLiteral("hello"));
        // The module registered its object in this process's running objects: one table.
        auto running = GetObject(clsid);
        ASSERT_TRUE(running.has_value());
        EXPECT_EQ(running->get(), object->get());
    }
}

TEST_F(ComRegistryTest, RegisterServerRunsTheModulesOwnRegistration)
{
    const QString errors = log::LogFolder() + u"/Errors.log";
    const QString moduleDir = QStringLiteral(QVIL_TEST_MODULE_DIR);
    const InstallFolder install(moduleDir);
    struct Case {
        const char* what;
        QString module;
        ServerRegistration registration;
        HResult code;
        int errorLines;
        bool registered; ///< "Test.Echo" can be made afterwards
    };
    const Case cases[] = {
        { "a missing module", moduleDir + u"/Missing.so", ServerRegistration::Register,
            kErrorModNotFound, 1, false },
        { "a module without the entry", QStringLiteral("NoEntryModule.so"),
            ServerRegistration::Register, kErrorProcNotFound, 1, false },
        { "registered", QStringLiteral("EchoModule.so"), ServerRegistration::Register, kOk, 0,
            true },
        { "registered again", moduleDir + u"/EchoModule.so", ServerRegistration::Register, kOk, 0,
            true },
        { "unregistered", QStringLiteral("EchoModule.so"), ServerRegistration::Unregister, kOk, 0,
            false },
        { "unregistered twice: the module's failure, logged", QStringLiteral("EchoModule.so"),
            ServerRegistration::Unregister, kEFail, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = qvil::test::ReadFile(errors).count('\n');
        EXPECT_EQ(RegisterServer(c.module, c.registration), c.code);
        EXPECT_EQ(qvil::test::ReadFile(errors).count('\n') - before, c.errorLines);
        EXPECT_EQ(CreateObject(QStringLiteral("Test.Echo")).has_value(), c.registered);
    }
}

TEST_F(ComRegistryTest, ModuleFactoriesMakeTheirObjectsFromTheModuleWhenFirstAsked)
{
    const QString clsid = QStringLiteral("{E0000000-0000-0000-0000-00000000EC40}");
    const QString otherClsid = QStringLiteral("{E0000000-0000-0000-0000-0000000000FE}");
    const QString errors = log::LogFolder() + u"/Errors.log";
    const QString moduleDir = QStringLiteral(QVIL_TEST_MODULE_DIR);
    struct Case {
        const char* what;
        QString module;
        QString id;
        bool made;
    };
    const Case cases[] = {
        { "a missing module", moduleDir + u"/Missing.so", clsid, false },
        { "a module without the entry point", moduleDir + u"/NoEntryModule.so", clsid, false },
        { "a module that does not know the class", moduleDir + u"/EchoModule.so", otherClsid,
            false },
        { "the module that carries the class", moduleDir + u"/EchoModule.so", clsid, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry names a module of a program: only this process's factory can make it.
        ASSERT_EQ(
            WriteClassRegistration(QStringLiteral("Test.Echo"), c.id, QStringLiteral("echo")), 0);
        RegisterModuleFactory(c.id.toLower(), c.module);
        const qsizetype before = qvil::test::ReadFile(errors).count('\n');
        auto object = CreateObject(QStringLiteral("Test.Echo"));
        if (!c.made) {
            ASSERT_FALSE(object.has_value());
            EXPECT_EQ(object.error().code, kRegdbEClassNotReg);
            EXPECT_EQ(qvil::test::ReadFile(errors).count('\n') - before, 1);
            continue;
        }
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(qvil::test::ReadFile(errors).count('\n'), before);
        auto echoed = (*object)->Call(1, { Variant(QStringLiteral("hello")) });
        ASSERT_TRUE(echoed.has_value());
        EXPECT_EQ(echoed->ToText().value(), QStringLiteral("hello"));
    }
}

TEST_F(ComRegistryTest, RunningObjectsAreFoundByProgIdOrClassIdUntilRevoked)
{
    const QString clsid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    const QString other = QStringLiteral("{66666666-2222-3333-4444-555555555555}");
    ASSERT_EQ(
        WriteClassRegistration(QStringLiteral("Test.Counter"), clsid, QStringLiteral("counter")),
        0);
    ASSERT_EQ(
        WriteClassRegistration(QStringLiteral("Test.Other"), other, QStringLiteral("other")), 0);
    EXPECT_EQ(GetObject(QStringLiteral("Test.Counter")).error().code, kMkEUnavailable);
    EXPECT_EQ(GetObject(QStringLiteral("Test.Counter")).error().description,
        QStringLiteral("ActiveX component can't create object"));
    EXPECT_EQ(GetObject(QStringLiteral("Test.Unknown")).error().code, kCoEClassString);
    EXPECT_EQ(RegisterActiveObject(QStringLiteral("Test.Unknown"), std::make_shared<Counter>())
                  .error()
                  .code,
        kCoEClassString);

    const auto first = std::make_shared<Counter>();
    const auto second = std::make_shared<Counter>();
    const auto firstCookie = RegisterActiveObject(QStringLiteral("test.counter"), first);
    const auto secondCookie = RegisterActiveObject(clsid.toLower(), second);
    ASSERT_TRUE(firstCookie.has_value());
    ASSERT_TRUE(secondCookie.has_value());
    EXPECT_NE(*firstCookie, *secondCookie);
    struct Case {
        const char* name;
        QString wanted;
    };
    for (const Case& c : { Case { "ProgID", QStringLiteral("Test.Counter") },
             Case { "class id", clsid }, Case { "class id in lower case", clsid.toLower() } }) {
        SCOPED_TRACE(c.name);
        auto found = GetObject(c.wanted);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, first); // the earliest registration
    }
    // Another class sees none of them, and nothing was created for the look-ups.
    EXPECT_EQ(GetObject(QStringLiteral("Test.Other")).error().code, kMkEUnavailable);
    EXPECT_EQ(first.use_count(), 2);

    EXPECT_TRUE(RevokeActiveObject(*firstCookie));
    EXPECT_FALSE(RevokeActiveObject(*firstCookie));
    EXPECT_EQ(GetObject(QStringLiteral("Test.Counter")).value(), second);
    EXPECT_TRUE(RevokeActiveObject(*secondCookie));
    EXPECT_EQ(GetObject(clsid).error().code, kMkEUnavailable);
    EXPECT_EQ(first.use_count(), 1); // the table let go of the object
}

TEST_F(ComRegistryTest, RunningObjectTableTakesRegistrationsFromManyThreads)
{
    const QString clsid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            const auto mine = std::make_shared<Counter>();
            for (int i = 0; i < kRounds; ++i) {
                const auto cookie = RegisterActiveObject(clsid, mine);
                if (!cookie || !GetObject(clsid).has_value() || !RevokeActiveObject(*cookie))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(GetObject(clsid).error().code, kMkEUnavailable);
}

} // namespace
} // namespace platform::com
