/*
 * Checks Init::AutoRecv, which toggles automatic fax reception, against a fax server built from
 * fakes in this process. The fixture registers the server's class name and a factory, so the code
 * under test reaches server, device list and device through their Dispatch members. The results
 * are read back from three places: the fake device's fields, the message prompts and the user's
 * registry key. The test is one sequence in which a run starts from the registry and device state
 * the previous one left, so its steps cannot be reordered.
 */
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "main_services/MainCommandLine.h"
#include "platform/com/Com.h"
#include "platform/forms/Dialogs.h"
#include "platform/kernel/NamedObjects.h"
#include "tests/support/WorldRootTest.h"
#include "wizard_main/Init.h"

#include <gtest/gtest.h>

namespace {

using platform::com::ComError;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

const QString kClsid = QStringLiteral("{6C1E5A10-2F3B-4E7A-9D11-0A5B7C3E9F21}");
const QString kKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The fax service's objects as far as the answer mode needs them: a server whose device list
// the test fills, devices with an answer mode, a ring count and a save counter.
struct FakeDevice : platform::com::Dispatch {
    std::int32_t receiveMode = 2;
    std::int32_t rings = 3;
    int saves = 0;
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        std::int32_t* field = id == 1 ? &receiveMode : id == 2 ? &rings : nullptr;
        // Save is answered before the null check on field, because its id maps to no field and
        // would otherwise end as "member not found".
        if (id == 3) {
            ++saves;
            return Variant();
        }
        if (!field)
            return std::unexpected(ComError { platform::com::kDispEMemberNotFound, {} });
        // A property put carries its new value as the last argument. value() throws when that is
        // no number, so a bad put cannot pass as a stored 0.
        if (kind == InvokeKind::PropertyPut) {
            *field = args.back().ToInt32().value();
            return Variant();
        }
        return Variant(*field);
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"ReceiveMode"_qs, 1 }, { u"RingsBeforeAnswer"_qs, 2 }, { u"Save"_qs, 3 } };
    }
};

struct FakeList : platform::com::Dispatch {
    std::vector<std::shared_ptr<FakeDevice>> devices;
    InvokeResult Invoke(DispId id, InvokeKind, std::vector<Variant>& args) override
    {
        if (id == 1)
            return Variant(static_cast<std::int32_t>(devices.size()));
        // Item counts from 1: with one device, index 1 gives devices[0], while 0 and 2 fall
        // through to the error. A missing or non-numeric index becomes 0 and so fails too.
        const std::int32_t at = args.empty() ? 0 : args[0].ToInt32().value_or(0);
        if (id == 2 && at >= 1 && at <= static_cast<std::int32_t>(devices.size()))
            return Variant(platform::com::DispatchPtr(devices[static_cast<size_t>(at - 1)]));
        return std::unexpected(ComError { platform::com::kDispEException, u"no such device"_qs });
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"Count"_qs, 1 }, { u"Item"_qs, 2 } };
    }
};

struct FakeServer : platform::com::Dispatch {
    std::shared_ptr<FakeList> list = std::make_shared<FakeList>();
    InvokeResult Invoke(DispId id, InvokeKind, std::vector<Variant>&) override
    {
        // Whatever is not Connect answers the list; that is enough because MemberNames offers just
        // one other member.
        if (id == 1)
            return Variant();
        return Variant(platform::com::DispatchPtr(list));
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"Connect"_qs, 1 }, { u"GetDevices"_qs, 2 } };
    }
};

class AutoRecvTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(
            platform::com::WriteClassRegistration(u"FAXCOMEX.faxServer"_qs, kClsid, u"fxscom"_qs),
            0);
        // The factory hands out the fixture's own server, so a device a test adds to m_server is
        // what the next run finds.
        platform::com::RegisterFactory(kClsid, [this] { return m_server; });
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    }
    void TearDown() override
    {
        // The factory holds this fixture's pointer and must be gone before the fixture is
        // destroyed.
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    // Performs one whole run with its own dialogs and Init, so the prompts returned belong to that
    // run alone. An empty list means that no message was shown.
    QStringList Run()
    {
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        const MainCommandLine command = MainCommandLine::Parse(u"autorecv;"_qs);
        Init init(command);
        init.AutoRecv();
        return dialogs.MessagePrompts();
    }

    static QString Setting(const QString& name)
    {
        CWinReg key;
        if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kKey))
            return u"<none>"_qs;
        return key.GetString(name, u"<none>"_qs);
    }

    std::shared_ptr<FakeServer> m_server = std::make_shared<FakeServer>();
};

TEST_F(AutoRecvTest, TheFaxServiceDeviceIsSwitchedAndItsAnswerModeRestored)
{
    const QString on = u"Automatic fax reception is switched on."_qs;
    const QString off = u"Automatic fax reception is switched off."_qs;

    // No device: said so, nothing written; "firstrun" writes "off".
    EXPECT_EQ(Run(), QStringList { u"No fax device was found."_qs });
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"<none>"_qs);
    Init::AutoRecv_InitRegVal();
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"0"_qs);

    auto device = std::make_shared<FakeDevice>();
    m_server->list->devices.push_back(device);
    EXPECT_EQ(Run(), QStringList { on });
    EXPECT_EQ(device->receiveMode, 1);
    EXPECT_EQ(device->rings, 1);
    EXPECT_EQ(device->saves, 1);
    // The device's former mode 2 and ring count 3 are kept as text, while the device itself now
    // has 1 and 1.
    EXPECT_EQ(Setting(u"IsReceive"_qs), u"2"_qs);
    EXPECT_EQ(Setting(u"Rings"_qs), u"3"_qs);
    // A value that exists is left alone: this call wrote "0" when there was none, but "1" stays
    // "1".
    Init::AutoRecv_InitRegVal();
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"1"_qs);

    // Changed by hand meanwhile: the setting decides, and the saved mode comes back.
    device->receiveMode = 0;
    EXPECT_EQ(Run(), QStringList { off });
    EXPECT_EQ(device->receiveMode, 2);
    EXPECT_EQ(device->rings, 3);
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"0"_qs);

    // Without saved values: manual answer after four rings.
    EXPECT_EQ(Run(), QStringList { on });
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kKey, true));
    // The run before saved 2 and 3 again. An empty mode and a ring count that is no number make
    // both unusable, and the 4 rings below, not 3, show that the defaults were taken.
    key.SetString(u"IsReceive"_qs, {});
    key.SetString(u"Rings"_qs, u"x"_qs);
    EXPECT_EQ(Run(), QStringList { off });
    EXPECT_EQ(device->receiveMode, 2);
    EXPECT_EQ(device->rings, 4);

    // While another run holds "QvilAuto", a second one does nothing.
    auto held = platform::kernel::NamedEvent::Create(
        u"QvilAuto"_qs, platform::kernel::EventReset::Automatic, true);
    // The event exists as long as this local does, so it must outlive the run below.
    ASSERT_TRUE(held);
    EXPECT_TRUE(Run().isEmpty());
    // A run that had gone through would have switched from "0" to "1".
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"0"_qs);
}

} // namespace
