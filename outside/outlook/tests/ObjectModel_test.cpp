#include "outside/outlook/ObjectModel.h"

#include "outside/outlook/MailStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace outlook {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

const QString kFaxIdName = QStringLiteral(
    "http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/FaxID");

// Late-bound calls by name, as the suite's code makes them.
Variant Get(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
    return r ? *r : Variant();
}
void Put(const DispatchPtr& o, const char* name, Variant value, std::vector<Variant> index = {})
{
    index.push_back(std::move(value));
    auto r = o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyPut, index);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qPrintable(r.error().description));
}
platform::com::InvokeResult Call(
    const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    return o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
}

class ObjectModelTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(WriteOutlookRegistration(), 0);
        RegisterOutlookClasses();
    }
    DispatchPtr Session()
    {
        auto s = platform::com::CreateObject(QString::fromLatin1(kSessionProgId));
        EXPECT_TRUE(s);
        if (!s)
            return nullptr;
        EXPECT_TRUE(Call(*s, "Logon", { Variant(), Variant(), Variant(false) }));
        return *s;
    }
};

TEST_F(ObjectModelTest, FoldersByPathAndByNameIgnoringCase)
{
    DispatchPtr session = Session();
    ASSERT_TRUE(session);
    const DispatchPtr inbox
        = Get(session, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    ASSERT_TRUE(inbox);
    EXPECT_EQ(Get(inbox, "Name"), Variant(QStringLiteral("Inbox")));
    const DispatchPtr made = Call(Get(inbox, "Folders").ToObject(), "Add",
        { Variant(QStringLiteral("Faxes")), Variant(std::int32_t(16)) })
                                 ->ToObject();
    ASSERT_TRUE(made);
    const struct {
        const char* path;
        bool found;
    } rows[] = {
        { R"(\\Personal Folders\Inbox\Faxes)", true },
        { R"(Personal Folders/inbox/FAXES)", true },
        { R"(\\Personal Folders\\Inbox\Faxes\)", true },
        { R"(\\personal folders\Inbox)", false },
        { R"(\\Personal Folders\Outbox\Faxes)", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::vector<Variant> args { Variant(QString::fromUtf8(row.path)) };
        auto r
            = session->InvokeByName(QStringLiteral("GetFolderFromPath"), InvokeKind::Method, args);
        ASSERT_EQ(bool(r), row.found);
        if (r) {
            EXPECT_EQ(Get(r->ToObject(), "EntryID"), Get(made, "EntryID"));
        }
    }
    const DispatchPtr top = Get(
        Call(Get(session, "Stores").ToObject(), "Item", { Variant(std::int32_t(1)) })->ToObject(),
        "IPMRootFolder")
                                .ToObject();
    EXPECT_EQ(Get(top, "Name"), Variant(QStringLiteral("Personal Folders")));
    EXPECT_TRUE(
        Get(Get(top, "Folders").ToObject(), "Item", { Variant(QStringLiteral("sent items")) })
            .ToObject());
    EXPECT_TRUE(Get(Get(top, "Folders").ToObject(), "Item", { Variant(QStringLiteral("Nothing")) })
                    .IsEmpty());
}

TEST_F(ObjectModelTest, FindOnFaxIdTakesTheRestrictionsQuoting)
{
    DispatchPtr session = Session();
    const DispatchPtr inbox
        = Get(session, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    const DispatchPtr items = Get(inbox, "Items").ToObject();
    for (const char* id : { "IF'7", "plain", "x' OR ''='" }) {
        const DispatchPtr m
            = Call(items, "Add", { Variant(QStringLiteral("IPM.Post")) })->ToObject();
        Put(m, "Fields", Variant(QString::fromUtf8(id)), { Variant(kFaxIdName) });
        ASSERT_TRUE(Call(m, "Save"));
    }
    const struct {
        const char* restriction;
        const char* found; // the FaxID of the item found, nullptr for none, "!" for an error
    } rows[] = {
        { R"("%1" = 'IF''7' )", "IF'7" },
        { R"("%1" = 'plain')", "plain" },
        { R"("%1" = 'x'' OR ''''=''')", "x' OR ''='" },
        { R"("%1" = 'nothing')", nullptr },
        { R"("%1" = 'IF'7')", "!" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.restriction);
        std::vector<Variant> args { Variant(QString::fromUtf8(row.restriction).arg(kFaxIdName)) };
        auto r = items->InvokeByName(QStringLiteral("Find"), InvokeKind::Method, args);
        if (row.found && QByteArray(row.found) == "!") {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        if (!row.found) {
            EXPECT_TRUE(r->IsEmpty());
            continue;
        }
        ASSERT_TRUE(r->ToObject());
        EXPECT_EQ(Get(r->ToObject(), "Fields", { Variant(kFaxIdName) }),
            Variant(QString::fromUtf8(row.found)));
    }
}

TEST_F(ObjectModelTest, NamedIdsAreSharedAndEntryIdsSurviveMove)
{
    DispatchPtr a = Session();
    DispatchPtr b = Session();
    const DispatchPtr inbox = Get(a, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    const DispatchPtr m
        = Call(Get(inbox, "Items").ToObject(), "Add", { Variant(QStringLiteral("IPM.Post")) })
              ->ToObject();
    const std::vector<Variant> name { Variant(
                                          QStringLiteral("{00062008-0000-0000-C000-000000000046}")),
        Variant(std::int32_t(0x8514)) };
    const std::int32_t tag = Get(m, "GetIDsFromNames", name).ToInt32().value();
    EXPECT_GE(std::uint32_t(tag) >> 16, 0x8000U);
    EXPECT_EQ(std::uint32_t(tag) & 0xFFFF, 0U);
    Put(m, "Fields", Variant(true), { Variant(std::int32_t(std::uint32_t(tag) | 0x000B)) });
    const QDateTime local(QDate(2023, 7, 1), QTime(12, 0));
    Put(m, "ReceivedTime", Variant(local));
    ASSERT_TRUE(Call(m, "Save"));
    const QString entryId = Get(m, "EntryID").ToText().value();

    const DispatchPtr sent = Get(b, "GetDefaultFolder", { Variant(std::int32_t(5)) }).ToObject();
    const DispatchPtr inB = Get(b, "GetMessageFromID", { Variant(entryId) }).ToObject();
    EXPECT_EQ(Get(inB, "GetIDsFromNames", name), Variant(tag));
    EXPECT_EQ(
        Get(inB, "Fields", { Variant(std::int32_t(std::uint32_t(tag) | 0x000B)) }), Variant(true));
    EXPECT_EQ(Get(inB, "Fields", { Variant(std::int32_t(tags::kMessageDeliveryTime)) }),
        Variant(local.toUTC()));
    const DispatchPtr moved = Call(inB, "Move", { Variant(sent) })->ToObject();
    ASSERT_TRUE(moved);
    EXPECT_EQ(Get(moved, "EntryID"), Variant(entryId));
    EXPECT_EQ(Get(Get(sent, "Items").ToObject(), "Count"), Variant(std::int32_t(1)));
    EXPECT_EQ(
        Get(Get(Get(a, "GetMessageFromID", { Variant(entryId) }).ToObject(), "Parent").ToObject(),
            "Name"),
        Variant(QStringLiteral("Sent Items")));
}

QVIL_TEST_CHILD(AddOneItem)
{
    auto store = MailStore::Open();
    if (!store)
        return 2;
    MessageData m;
    m.folderId = (*store)->DefaultFolder(kFolderInbox)->id;
    m.SetProp(tags::kSubject, Variant(QStringLiteral("from another process")));
    return (*store)->Save(m) ? 0 : 3;
}

TEST_F(ObjectModelTest, OpenSessionsHearOfItemsAnotherProcessAdds)
{
    DispatchPtr session = Session();
    const DispatchPtr inbox
        = Get(session, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    const DispatchPtr outbox
        = Get(session, "GetDefaultFolder", { Variant(std::int32_t(4)) }).ToObject();
    const DispatchPtr items = Get(inbox, "Items").ToObject();
    const DispatchPtr otherItems = Get(outbox, "Items").ToObject();
    QStringList heard;
    items->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        heard << e.name + u':' + Get(args.at(0).ToObject(), "Subject").ToText().value();
    });
    int otherFolder = 0;
    otherItems->Events()->Advise(
        [&](const platform::com::EventInfo&, std::vector<Variant>&) { ++otherFolder; });
    ASSERT_EQ(qvil::test::RunChild(QStringLiteral("AddOneItem")), 0);
    QDeadlineTimer deadline(10000);
    while (heard.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(heard, QStringList { QStringLiteral("ItemAdd:from another process") });
    EXPECT_EQ(otherFolder, 0);
}

// Counts the timer events this thread delivers, to whichever object.
class TimerEventCount : public QObject {
public:
    TimerEventCount()
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Timers that an earlier test of this process left due (its waits sleep without running
        // the event loop) are delivered first: only what comes after the quiet is counted.
        const QDeadlineTimer bound(10000);
        for (int quiet = 0; quiet < 3 && !bound.hasExpired();) {
            const int before = count;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(30);
            quiet = count == before ? quiet + 1 : 0;
        }
        count = 0;
    }
    ~TimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

TEST_F(ObjectModelTest, ASessionIsToldOfAnotherProcessesItemWithoutLookingOnATimer)
{
    const TimerEventCount timers;
    DispatchPtr session = Session();
    const DispatchPtr inbox
        = Get(session, "GetDefaultFolder", { Variant(std::int32_t(6)) }).ToObject();
    const DispatchPtr items = Get(inbox, "Items").ToObject();
    QStringList heard;
    items->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        heard << e.name + u':' + Get(args.at(0).ToObject(), "Subject").ToText().value();
    });
    ASSERT_EQ(qvil::test::RunChild(QStringLiteral("AddOneItem")), 0);
    QDeadlineTimer deadline(10000);
    while (heard.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(heard, QStringList { QStringLiteral("ItemAdd:from another process") });
    EXPECT_EQ(timers.count, 0) << "the change came through the store's watch, not a timer";
}

} // namespace
} // namespace outlook
