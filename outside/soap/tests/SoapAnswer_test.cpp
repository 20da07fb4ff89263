// How the client reads an answer: faults, HTTP errors and foreign envelopes are errors that
// change nothing; values come back by their schema types, whatever the nesting of the answer.
#include "outside/soap/SoapAnswer.h"

#include "outside/soap/SoapClient.h"
#include "tests/support/WorldRootTest.h"

namespace {

using SoapAnswerTest = qvil::test::WorldRootTest;
namespace com = platform::com;

soap::Wsdl Description()
{
    soap::Wsdl wsdl;
    wsdl.location = QStringLiteral("http://127.0.0.1/fax.asmx");
    soap::WsdlOperation op;
    op.name = QStringLiteral("GetImage");
    op.responseElement = QStringLiteral("GetImageResponse");
    op.resultElement = QStringLiteral("GetImageResult");
    op.resultType = QStringLiteral("string");
    op.params = { { QStringLiteral("MessageID"), QStringLiteral("int"), soap::ParamDirection::In },
        { QStringLiteral("Image"), QStringLiteral("base64Binary"), soap::ParamDirection::Out },
        { QStringLiteral("Size"), QStringLiteral("int"), soap::ParamDirection::Out } };
    wsdl.operations.push_back(op);
    return wsdl;
}

QByteArray Envelope(const QByteArray& body)
{
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        + body + "</soap:Body></soap:Envelope>";
}

TEST_F(SoapAnswerTest, BadAnswersAreErrorsAndGiveNothingBack)
{
    const soap::Wsdl wsdl = Description();
    struct Case {
        QByteArray body;
        long status;
        com::HResult code;
        const char* text;
    };
    const Case cases[] = {
        { Envelope("<soap:Fault><faultstring>Server <b>was</b> busy</faultstring></soap:Fault>"),
            500, soap::kSoapEFault, "Server was busy" },
        { Envelope("<GetImageResponse/>"), 500, soap::kSoapEConnector, "HTTP 500" },
        { "not xml", 200, soap::kSoapEConnector, "not a SOAP answer: it is not XML" },
        { "<!DOCTYPE Envelope [<!ENTITY e \"&#60;GetImageResponse/&#62;\">]>" + Envelope("&e;"),
            200, soap::kSoapEConnector, "declares a document type" },
        { Envelope("<OtherResponse/>"), 200, soap::kSoapEConnector, "not a SOAP answer" },
        { Envelope("<GetImageResponse><Image>AAEC</Image><Size>x</Size></GetImageResponse>"), 200,
            com::kDispETypeMismatch, "Type mismatch: x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const auto answer = soap::ReadSoapAnswer(c.body, c.status, wsdl, wsdl.operations[0], 3);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code, c.code);
        EXPECT_TRUE(answer.error().description.contains(QString::fromLatin1(c.text)))
            << answer.error().description.toStdString();
    }
}

TEST_F(SoapAnswerTest, ValuesComeBackByTypeAndDeepNestingIsJustText)
{
    const soap::Wsdl wsdl = Description();
    // Far deeper than a stack of one frame per level would hold.
    constexpr int kDepth = 200000;
    QByteArray deep;
    for (int i = 0; i < kDepth; ++i)
        deep += "<a>";
    deep += "core";
    for (int i = 0; i < kDepth; ++i)
        deep += "</a>";
    const auto answer = soap::ReadSoapAnswer(
        Envelope("<GetImageResponse><GetImageResult>x" + deep
            + "y</GetImageResult><Image>AAEC</Image><Size> 3 </Size></GetImageResponse>"),
        200, wsdl, wsdl.operations[0], 3);
    ASSERT_TRUE(answer.has_value()) << answer.error().description.toStdString();
    EXPECT_EQ(answer->result.ToText().value_or(QString()), QStringLiteral("xcorey"));
    ASSERT_EQ(answer->outs.size(), 2U);
    EXPECT_EQ(answer->outs[0].first, 1U);
    EXPECT_EQ(*answer->outs[0].second.Bytes(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(answer->outs[1].first, 2U);
    EXPECT_EQ(answer->outs[1].second.ToInt32().value_or(0), 3);
}

} // namespace
