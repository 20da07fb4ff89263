// A program of another subsystem in the tests of the service library's class: it creates
// "QvilOffice.Init" by its ProgID and calls members by name. Its arguments are calls, each
// "call:Member", "get:Member" or "put:Member" followed by that call's arguments: "s:text",
// "i:number", "b:0" or "b:1", "n:" (an empty value) and "a:item|item" (a list; item 0 is added
// empty in front, "a:" is a list without items). One line a call on the standard output:
// "ok <result as text>" or "err <HRESULT in hex>".
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"

#include <QApplication>
#include <cstdio>

namespace com = platform::com;

namespace {

com::Variant Argument(const QString& token)
{
    const QString value = token.mid(2);
    if (token.startsWith(u"s:"))
        return com::Variant(value);
    if (token.startsWith(u"i:"))
        return com::Variant(std::int32_t(value.toInt()));
    if (token.startsWith(u"b:"))
        return com::Variant(value == u"1");
    if (token.startsWith(u"a:")) {
        com::VariantArray items { com::Variant(QString()) };
        if (!value.isEmpty()) {
            for (const QString& item : value.split(u'|'))
                items.emplace_back(item);
        }
        return com::Variant(std::move(items));
    }
    return com::Variant();
}

void Run(com::Dispatch& object, const QString& call, std::vector<com::Variant>& args)
{
    const QString name = call.mid(call.indexOf(u':') + 1);
    com::InvokeKind kind = com::InvokeKind::Method;
    if (call.startsWith(u"get:"))
        kind = com::InvokeKind::PropertyGet;
    else if (call.startsWith(u"put:"))
        kind = com::InvokeKind::PropertyPut;
    auto result = object.InvokeByName(name, kind, args);
    if (!result) {
        std::printf("err %08x\n", unsigned(result.error().code));
    } else {
        auto text = result->ToText();
        std::printf("ok %s\n", text ? text->toUtf8().constData() : "?");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    auto object = com::CreateObject(QStringLiteral("QvilOffice.Init"));
    if (!object) {
        std::printf("create %08x\n", unsigned(object.error().code));
        return 2;
    }
    const QStringList tokens = app.arguments().mid(1);
    QString call;
    std::vector<com::Variant> args;
    for (const QString& token : tokens) {
        if (token.startsWith(u"call:") || token.startsWith(u"get:") || token.startsWith(u"put:")) {
            if (!call.isEmpty())
                Run(**object, call, args);
            call = token;
            args.clear();
        } else {
            args.push_back(Argument(token));
        }
    }
    if (!call.isEmpty())
        Run(**object, call, args);
    return 0;
}
