/*
 * Turns command text into WM_COPYDATA bytes and back, under the same limits both ways, so what
 * EncodeCommand yields passes DecodeCommand's checks. SendCommand encodes and hands the bytes to
 * the window layer; ReceiveCommand decodes, then splits with SplitCommand, which asks
 * FreeTextFieldCount where to stop cutting. Nothing is remembered between calls.
 */
#include "main_services/WmCopyDataCommand.h"

#include "foundation/mLogger.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/windows/WindowTable.h"

namespace WmCopyDataCommand {

QByteArray EncodeCommand(const QString& text)
{
    QByteArray data = platform::ToAnsi(text);
    // The bound applies to the converted bytes plus the NUL: 8191 bytes of text still fit, 8192 do
    // not.
    if (data.contains('\0') || data.size() + 1 > kMaxCommandBytes)
        return {};
    data.append('\0');
    return data;
}

std::optional<QString> DecodeCommand(std::uint32_t dwData, const QByteArray& data, QString* why)
{
    const auto refuse = [why](const char* reason) -> std::optional<QString> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (dwData != 0)
        return refuse("dwData is not 0");
    if (data.isEmpty())
        return refuse("no data");
    if (data.size() > kMaxCommandBytes)
        return refuse("longer than the bound");
    if (!data.endsWith('\0'))
        return refuse("no terminating NUL");
    // The last byte is known to be a NUL here, so the first one must be that same byte: "A\0B\0"
    // has it at 1, not 3, and is refused.
    if (data.indexOf('\0') != data.size() - 1)
        return refuse("a NUL inside the text");
    return platform::FromAnsi(data.chopped(1));
}

int FreeTextFieldCount(const QString& name)
{
    struct Rule {
        const QString& name;
        int fields;
    };
    static const Rule rules[] = {
        { kReloadOutbox, 3 },
        { kNewInterfaxFaxesDetected, 2 },
        { kLoginInterfaxAccount, 2 },
        { kOnDerOroualReceived, 2 },
        { kOnDerOroualReceivedFailed, 2 },
        { kOnFaxNotPrinted, 2 },
        { kAddScan, 2 },
        { kSetRecipientNumber, 2 },
        { kSetRecipientName, 2 },
        { kPrintJobHeld, 3 },
        { kPrintJobNotTaken, 2 },
    };
    for (const Rule& rule : rules) {
        if (platform::EqualsNoCase(rule.name, name))
            return rule.fields;
    }
    return 0;
}

QStringList SplitCommand(const QString& text)
{
    QStringList fields = text.split(u',');
    const int count = FreeTextFieldCount(fields.first());
    // A command with fewer fields is not padded, so callers must check the size before reading a
    // parameter. "ReloadOutbox,Interfax,a,b" has four fields against a count of 3: the last two
    // become "a,b".
    if (count > 0 && fields.size() > count) {
        const QString rest = fields.mid(count - 1).join(u',');
        fields = fields.mid(0, count - 1);
        fields << rest;
    }
    return fields;
}

std::optional<QStringList> ReceiveCommand(
    std::uint32_t dwData, const QByteArray& data, const QString& source)
{
    QString why;
    const std::optional<QString> text = DecodeCommand(dwData, data, &why);
    if (!text) {
        mLogger::LogWarning(
            source, QStringLiteral("refused a command of %1 bytes: %2").arg(data.size()).arg(why));
        return std::nullopt;
    }
    return SplitCommand(*text);
}

std::int32_t SendCommand(platform::Hwnd window, const QString& text, int timeoutMs)
{
    const QByteArray data = EncodeCommand(text);
    // Empty text still encodes to one NUL byte, so empty data here can only mean a refused text.
    if (data.isEmpty())
        return platform::kErrorInvalidParameter;
    return platform::windows::SendCopyData(window, 0, 0, data, nullptr, timeoutMs);
}

platform::Hwnd FindTray()
{
    return platform::windows::FindWindow(kFormWindowClass, kTrayCaption);
}

} // namespace WmCopyDataCommand
