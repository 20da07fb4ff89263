#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/kernel/NamedObjects.h"
#include "service_library/frmManualReceive.h"
#include "transports/frmTelvox.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"
#include "wizard_main/Init.h"

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

constexpr std::int32_t kPhoneFaxTelvox = 4;
const QString kInitFaxRecvProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

void Show(const char* key)
{
    mSetWindowStyle::MsgBoxEx(Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, {}, 0);
}

// Tells the user why the verb could not be carried out; the run then ends with a failure.
void ShowFailure(const char* key)
{
    const QString text = Lang().Item(QLatin1StringView(key));
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
    mMisc::FailureShown(text);
}

void DesktopNotice()
{
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
}

// The verb's named event when this run created it; nothing while another run holds it.
std::unique_ptr<platform::kernel::NamedEvent> Guard(const QString& name)
{
    std::int32_t error = 0;
    auto event = platform::kernel::NamedEvent::Create(
        name, platform::kernel::EventReset::Automatic, true, &error);
    if (!event || error != 0)
        return nullptr;
    return event;
}

// Late-bound calls of the fax service's objects; a failure gives an empty value.
Variant Call(
    const DispatchPtr& object, const char* member, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        return {};
    auto result = object->InvokeByName(QLatin1StringView(member), kind, args);
    return result ? *result : Variant();
}
Variant Get(const DispatchPtr& object, const char* member, std::vector<Variant> args = {})
{
    return Call(object, member, InvokeKind::PropertyGet, std::move(args));
}
void Put(const DispatchPtr& object, const char* member, Variant value)
{
    Call(object, member, InvokeKind::PropertyPut, { std::move(value) });
}
std::int32_t Number(const Variant& v, std::int32_t fallback = 0)
{
    return v.ToInt32().value_or(fallback);
}

// The first fax device (Windows XP and later) or port (before), or nothing when there is none.
DispatchPtr FirstDevice(const DispatchPtr& server, bool xp)
{
    const DispatchPtr list
        = Call(server, xp ? "GetDevices" : "GetPorts", InvokeKind::Method).ToObject();
    if (Number(Get(list, "Count")) <= 0)
        return nullptr;
    return Get(list, "Item", { Variant(std::int32_t { 1 }) }).ToObject();
}

} // namespace

void Init::AutoRecv()
{
    auto guard = Guard(QStringLiteral("QvilAuto"));
    if (!guard)
        return;
    if (mFaxCommon::GetDefaultPhoneFax() == kPhoneFaxTelvox) {
        DesktopNotice();
        mTelvox::SetAutoReceive(!mTelvox::GetAutoReceive());
        Show(mTelvox::GetAutoReceive() ? "LID_AUTO_RECEIVE_ON" : "LID_AUTO_RECEIVE_OFF");
        return;
    }
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    DesktopNotice();
    if (!server) {
        ShowFailure("LID_METHOD_NOT_SUPPORTED");
        return;
    }
    const bool xp = mCommon::IsWinXPOrLater();
    const DispatchPtr device = FirstDevice(server, xp);
    if (!device) {
        ShowFailure("LID_NO_FAXMODEM");
        return;
    }
    if (!xp && !Get(device, "CanModify").ToBool().value_or(false)) {
        ShowFailure("LID_NO_FAXMODEM_RIGHTS");
        return;
    }
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kInitFaxRecvProductKey, true))
        return;
    // The setting decides, not the device: a device changed by hand is still switched back.
    if (key.GetString(QStringLiteral("AutoReceive"), {}) != u"1") {
        key.SetString(QStringLiteral("AutoReceive"), QStringLiteral("1"));
        if (xp) {
            key.SetString(
                QStringLiteral("IsReceive"), QString::number(Number(Get(device, "ReceiveMode"))));
            key.SetString(
                QStringLiteral("Rings"), QString::number(Number(Get(device, "RingsBeforeAnswer"))));
            Put(device, "ReceiveMode", std::int32_t { 1 });
            Put(device, "RingsBeforeAnswer", std::int32_t { 1 });
            Call(device, "Save", InvokeKind::Method);
        } else {
            key.SetString(QStringLiteral("IsReceive"),
                Get(device, "Receive").ToBool().value_or(false) ? u"1"_qs : u"0"_qs);
            key.SetString(QStringLiteral("Rings"), QString::number(Number(Get(device, "Rings"))));
            Put(device, "Receive", true);
            Put(device, "Rings", std::int32_t { 1 });
        }
        Show("LID_AUTO_RECEIVE_ON");
        return;
    }
    key.SetString(QStringLiteral("AutoReceive"), QStringLiteral("0"));
    bool modeOk = false;
    const int mode = key.GetString(QStringLiteral("IsReceive"), {}).trimmed().toInt(&modeOk);
    bool ringsOk = false;
    const int rings = key.GetString(QStringLiteral("Rings"), {}).trimmed().toInt(&ringsOk);
    if (xp) {
        Put(device, "ReceiveMode", std::int32_t { modeOk ? mode : 2 });
        Put(device, "RingsBeforeAnswer", std::int32_t { ringsOk ? rings : 4 });
        Call(device, "Save", InvokeKind::Method);
    } else {
        Put(device, "Receive", modeOk ? mode != 0 : true);
        Put(device, "Rings", std::int32_t { ringsOk ? rings : 4 });
    }
    Show("LID_AUTO_RECEIVE_OFF");
}

void Init::AutoRecv_InitRegVal()
{
    if (mFaxCommon::GetDefaultPhoneFax() == kPhoneFaxTelvox) {
        mTelvox::GetAutoReceive();
        return;
    }
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    if (!server)
        return;
    const bool xp = mCommon::IsWinXPOrLater();
    bool on = false;
    if (const DispatchPtr device = FirstDevice(server, xp))
        on = xp ? Number(Get(device, "ReceiveMode")) == 1
                : Get(device, "Receive").ToBool().value_or(false);
    CWinReg key;
    if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kInitFaxRecvProductKey, true))
        key.SetString(QStringLiteral("AutoReceive"), on ? u"1"_qs : u"0"_qs);
}

void Init::FaxRecv()
{
    FaxRecv_TelvoxJr();
}

void Init::FaxRecv_TelvoxJr()
{
    const QString source = QStringLiteral("Init.FaxRecv_TelvoxJr");
    DesktopNotice();
    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    if (!ctl) {
        mLogger::LogError(0, u"the fax-modem engine control cannot be had"_qs, source);
        return;
    }
    auto count = ctl->Get(30);
    if (!count) {
        mLogger::LogError(count.error().code, count.error().description, source);
        return;
    }
    const std::int32_t devices = count->ToInt32().value_or(0);
    std::vector<std::int32_t> ports;
    std::vector<std::int32_t> classes;
    std::vector<QString> names;
    const auto flag = [&ctl](platform::com::DispId id, std::int16_t device) {
        auto v = ctl->Get(id, { Variant(device) });
        return v && v->ToBool().value_or(false);
    };
    for (std::int16_t i = 0; i < devices; ++i) {
        if (!flag(93, i))
            continue;
        auto port = ctl->Get(108, { Variant(i) });
        ports.push_back(port ? port->ToInt32().value_or(0) : 0);
        auto name = ctl->Get(92, { Variant(i) });
        names.push_back(name ? name->ToText().value_or(QString()) : QString());
        classes.push_back(flag(110, i) ? 4
                : flag(95, i)          ? 1
                : flag(96, i)          ? 2
                : flag(97, i)          ? 3
                                       : 0);
    }
    if (ports.empty()) {
        Show(devices > 0 ? "LID_MANUAL_RECV_NO_MODEMS2" : "LID_MANUAL_RECV_NO_MODEMS1");
        return;
    }
    // Before automatic answering is asked or switched: asking stores the engine's answer.
    if (RefuseWindowNobodyCanAnswer(u"window 'Receive a Fax'"_qs))
        return;
    const bool autoReceive = mTelvox::GetAutoReceive();
    // The engine's answer says it has switched: no call is answered automatically after it.
    if (autoReceive && !mTelvox::SetAutoReceive(false))
        mLogger::LogError(0, u"automatic answering could not be switched off"_qs, source);
    FaxRecv_TelvoxJr_ShowForm(ports, classes, names);
    if (autoReceive)
        mTelvox::SetAutoReceive(true);
}

void Init::FaxRecv_TelvoxJr_ShowForm(const std::vector<std::int32_t>& ports,
    const std::vector<std::int32_t>& classes, const std::vector<QString>& names)
{
    frmManualReceive form;
    form.Load();
    if (!form.IsLoaded()) {
        mLogger::LogError(
            0, u"the window cannot be loaded"_qs, QStringLiteral("Init.FaxRecv_TelvoxJr_ShowForm"));
        return;
    }
    mCommon::SetFormOwner(form.Window());
    form.Init(ports, classes, names);
    if (form.IsLoaded())
        form.Show(platform::forms::Form::Modality::Modal);
}
