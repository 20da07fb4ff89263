// Answers of the internet fax web service as the SOAP client reads them: envelopes, faults,
// base64 images, lists of items. The first byte picks what the rest is: a service description,
// or the answer to one operation of a fixed description (or an HTTP error's body).
#include "fuzz/FuzzSupport.h"
#include "outside/soap/SoapAnswer.h"

namespace com = platform::com;

namespace {

// Every kind of value an answer can carry, in the shape the service describes its operations.
const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:s="http://www.w3.org/2001/XMLSchema"
  xmlns:tns="http://www.example.com/fax" targetNamespace="http://www.example.com/fax">
<wsdl:types><s:schema elementFormDefault="qualified" targetNamespace="http://www.example.com/fax">
<s:element name="GetList"><s:complexType><s:sequence>
  <s:element name="Username" type="s:string"/></s:sequence></s:complexType></s:element>
<s:element name="GetListResponse"><s:complexType><s:sequence>
  <s:element name="GetListResult" type="s:int"/>
  <s:element name="objMessageItem" type="tns:ArrayOfMessageItem"/></s:sequence></s:complexType></s:element>
<s:element name="GetImage"><s:complexType><s:sequence>
  <s:element name="MessageID" type="s:int"/></s:sequence></s:complexType></s:element>
<s:element name="GetImageResponse"><s:complexType><s:sequence>
  <s:element name="GetImageResult" type="s:int"/>
  <s:element name="Image" type="s:base64Binary"/></s:sequence></s:complexType></s:element>
<s:element name="Status"><s:complexType><s:sequence>
  <s:element name="Count" type="s:long"/></s:sequence></s:complexType></s:element>
<s:element name="StatusResponse"><s:complexType><s:sequence>
  <s:element name="StatusResult" type="tns:MessageItem"/>
  <s:element name="Count" type="s:long"/><s:element name="Flag" type="s:boolean"/>
  <s:element name="Small" type="s:short"/><s:element name="Ratio" type="s:double"/>
  <s:element name="When" type="s:dateTime"/><s:element name="Name" type="s:string"/>
  </s:sequence></s:complexType></s:element>
<s:element name="Items"><s:complexType><s:sequence/></s:complexType></s:element>
<s:element name="ItemsResponse"><s:complexType><s:sequence>
  <s:element name="ItemsResult" type="tns:ArrayOfMessageItem"/></s:sequence></s:complexType></s:element>
<s:complexType name="MessageItem"><s:sequence><s:element name="MessageID" type="s:string"/>
  <s:element name="Pages" type="s:string"/></s:sequence></s:complexType>
<s:complexType name="ArrayOfMessageItem"><s:sequence>
  <s:element maxOccurs="unbounded" name="MessageItem" type="tns:MessageItem"/></s:sequence></s:complexType>
</s:schema></wsdl:types>
<wsdl:message name="GetListSoapIn"><wsdl:part name="parameters" element="tns:GetList"/></wsdl:message>
<wsdl:message name="GetListSoapOut"><wsdl:part name="parameters" element="tns:GetListResponse"/></wsdl:message>
<wsdl:message name="GetImageSoapIn"><wsdl:part name="parameters" element="tns:GetImage"/></wsdl:message>
<wsdl:message name="GetImageSoapOut"><wsdl:part name="parameters" element="tns:GetImageResponse"/></wsdl:message>
<wsdl:message name="StatusSoapIn"><wsdl:part name="parameters" element="tns:Status"/></wsdl:message>
<wsdl:message name="StatusSoapOut"><wsdl:part name="parameters" element="tns:StatusResponse"/></wsdl:message>
<wsdl:message name="ItemsSoapIn"><wsdl:part name="parameters" element="tns:Items"/></wsdl:message>
<wsdl:message name="ItemsSoapOut"><wsdl:part name="parameters" element="tns:ItemsResponse"/></wsdl:message>
<wsdl:portType name="FaxSoap">
<wsdl:operation name="GetList"><wsdl:input message="tns:GetListSoapIn"/><wsdl:output message="tns:GetListSoapOut"/></wsdl:operation>
<wsdl:operation name="GetImage"><wsdl:input message="tns:GetImageSoapIn"/><wsdl:output message="tns:GetImageSoapOut"/></wsdl:operation>
<wsdl:operation name="Status"><wsdl:input message="tns:StatusSoapIn"/><wsdl:output message="tns:StatusSoapOut"/></wsdl:operation>
<wsdl:operation name="Items"><wsdl:input message="tns:ItemsSoapIn"/><wsdl:output message="tns:ItemsSoapOut"/></wsdl:operation>
</wsdl:portType>
<wsdl:service name="fax"><wsdl:port name="FaxSoap" binding="tns:FaxSoap">
<soap:address location="http://127.0.0.1/fax.asmx"/></wsdl:port></wsdl:service>
</wsdl:definitions>)";

// Reads a value as a program would: lists and items walked member by member.
void Use(const com::Variant& value, int depth)
{
    if (depth > 3)
        return;
    if (const auto* list = std::get_if<com::VariantArray>(&value.Raw())) {
        for (std::size_t i = 0; i < list->size() && i < 64; ++i)
            Use((*list)[i], depth + 1);
        return;
    }
    const auto* object = std::get_if<com::DispatchPtr>(&value.Raw());
    if (!object || !*object)
        return;
    std::vector<com::Variant> none;
    const auto length
        = (*object)->InvokeByName(QStringLiteral("length"), com::InvokeKind::PropertyGet, none);
    if (!length) {
        for (const char* member : { "baseName", "Text" }) {
            std::vector<com::Variant> args;
            (void)(*object)->InvokeByName(
                QString::fromLatin1(member), com::InvokeKind::PropertyGet, args);
        }
        return;
    }
    const auto count = length->ToInt32();
    for (std::int32_t i = -1; count && i <= *count && i < 64; ++i) {
        std::vector<com::Variant> args { com::Variant(i) };
        if (const auto item
            = (*object)->InvokeByName(QStringLiteral("Item"), com::InvokeKind::PropertyGet, args))
            Use(*item, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);
    if (data[0] == 0xFF) {
        const auto wsdl = soap::ParseWsdl(rest);
        if (wsdl) {
            for (const soap::WsdlOperation& op : wsdl->operations)
                (void)wsdl->Find(op.name);
        }
        return 0;
    }
    static const auto wsdl = soap::ParseWsdl(QByteArray(kDescription));
    if (!wsdl || wsdl->operations.size() != 4)
        __builtin_trap();
    const soap::WsdlOperation& op = wsdl->operations[data[0] % 4];
    const long status = (data[0] & 0x80) ? 500 : 200;
    const auto answer = soap::ReadSoapAnswer(rest, status, *wsdl, op, op.params.size());
    if (!answer)
        return 0;
    for (const auto& [index, value] : answer->outs) {
        if (index >= op.params.size() || op.params[index].direction == soap::ParamDirection::In)
            __builtin_trap();
        Use(value, 0);
    }
    Use(answer->result, 0);
    return 0;
}
