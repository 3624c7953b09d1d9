// The device's XML answers: one document per answer, only the root's direct
// children, the first of equal names, text only where there is exactly text.
#include "platform/DeviceDocument.h"
#include "platform/Failure.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace talvoris::platform;

namespace {

DeviceDocument parse(const char *xml)
{
    return DeviceDocument::parse(QByteArray(xml));
}

// Each level takes 7 bytes around a single x: nested(2) is <e><e>x</e></e>, 15 bytes long.
QByteArray nested(int depth)
{
    return QByteArray("<e>").repeated(depth) + "x" + QByteArray("</e>").repeated(depth);
}

} // namespace

// An empty body is no error: it parses to a document without a root, in which every search finds a
// null element. A body of blanks, in contrast, is refused by the next test.
TEST(DeviceDocumentTest, EmptyBodyIsAnAnswerWithoutRoot)
{
    const DeviceDocument doc = parse("");
    EXPECT_FALSE(doc.hasRoot());
    EXPECT_TRUE(doc.findNode(QStringLiteral("CUR_PST")).isNull());
}

TEST(DeviceDocumentTest, NotWellFormedBodiesFail)
{
    // Besides broken tags, this covers blanks alone, two roots, an entity nobody declared and an
    // element name that starts with a digit.
    for (const char *body : {"not xml", "<Status>", "<Status><a></b></Status>", "   \n", "<a/><b/>",
                             "<Status>&undefined;</Status>", "<Status><1/></Status>"}) {
        EXPECT_THROW(parse(body), Failure) << body;
    }
}

TEST(DeviceDocumentTest, FindsOnlyDirectChildrenOfAnyRootFirstOfEqualNames)
{
    // The root's own name does not matter and is not found by a search. PSTN0 is a grandchild, so
    // it is not found either. Of the two CUR_PST the first wins, and its text keeps the leading
    // zero.
    const DeviceDocument doc = parse("<?xml version=\"1.0\"?>\n"
                                     "<Whatever a=\"1\">\n"
                                     "<!-- comment -->\n"
                                     "<CUR_PST x=\"y\">05</CUR_PST>\n"
                                     "<CUR_PST>07</CUR_PST>\n"
                                     "<Inner><PSTN0>deep</PSTN0></Inner>\n"
                                     "</Whatever>\n");
    ASSERT_TRUE(doc.hasRoot());
    EXPECT_EQ(DeviceDocument::text(doc.findNode(QStringLiteral("CUR_PST"))), QStringLiteral("05"));
    EXPECT_TRUE(doc.findNode(QStringLiteral("PSTN0")).isNull());
    EXPECT_TRUE(doc.findNode(QStringLiteral("Whatever")).isNull());
    EXPECT_TRUE(doc.findNode(QStringLiteral("cur_pst")).isNull()); // names are case-sensitive
}

TEST(DeviceDocumentTest, TextElementsAndTheirText)
{
    struct Case
    {
        const char *xml;
        bool isText;
        const char *text;
    };
    // An element is text when it holds characters and nothing else. Entities are resolved and
    // CDATA counts as characters; a child element or a comment spoils it even beside text, and an
    // empty element has no text at all.
    const Case cases[] = {
        {"<r><e>Rock</e></r>", true, "Rock"},
        {"<r><e>A &amp; B &#13;&#10;C</e></r>", true, "A & B \r\nC"},
        {"<r><e><![CDATA[<b>]]></e></r>", true, "<b>"},
        {"<r><e/></r>", false, nullptr},
        {"<r><e></e></r>", false, nullptr},
        {"<r><e><x>1</x></e></r>", false, nullptr},
        {"<r><e>a<x/></e></r>", false, nullptr},
        {"<r><e>a<!--c--></e></r>", false, nullptr},
        {"<r><e><!--c--></e></r>", false, nullptr},
    };
    for (const Case &c : cases) {
        const DeviceDocument doc = parse(c.xml);
        const QDomElement e = doc.findNode(QStringLiteral("e"));
        ASSERT_FALSE(e.isNull()) << c.xml;
        EXPECT_EQ(DeviceDocument::isTextElement(e), c.isText) << c.xml;
        // text() throws for exactly the elements that isTextElement() turns down, so code that can
        // do without a value asks isTextElement() first.
        if (c.isText)
            EXPECT_EQ(DeviceDocument::text(e), QString::fromUtf8(c.text)) << c.xml;
        else
            EXPECT_THROW(DeviceDocument::text(e), Failure) << c.xml;
    }
    EXPECT_FALSE(DeviceDocument::isTextElement(QDomElement()));
    // findNode() returns a null element for a missing name, so reading its text at once ends in a
    // Failure, not in an empty string.
    EXPECT_THROW(DeviceDocument::text(QDomElement()), Failure);
}

TEST(DeviceDocumentTest, DeclaredEncodingIsHonoured)
{
    // The single byte E9 is é in ISO-8859-1 but not valid UTF-8 here, so the right text only comes
    // out if the declaration is followed.
    const DeviceDocument doc = DeviceDocument::parse(
        QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><S><P>Caf\xe9</P></S>"));
    EXPECT_EQ(DeviceDocument::text(doc.findNode(QStringLiteral("P"))),
              QString::fromUtf8("Caf\xc3\xa9"));
}

TEST(DeviceDocumentTest, EntityExpansionStaysBounded)
{
    // Nested entities that would expand to gigabytes if followed blindly.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE S [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    char previous = 'a';
    // Each entity names the one before it ten times: a is 10 characters, b 100, and j would be 10
    // to the power of 10.
    for (char name = 'b'; name <= 'j'; ++name) {
        bomb += "<!ENTITY " + QByteArray(1, name) + " \"";
        for (int i = 0; i < 10; ++i)
            bomb += "&" + QByteArray(1, previous) + ";";
        bomb += "\">\n";
        previous = name;
    }
    bomb += "]>\n<S><P>&j;</P></S>\n";
    QElapsedTimer timer;
    timer.start();
    // Three outcomes pass: a Failure, an element that is not text, or a text below 1 MiB. The time
    // limit after the block holds for all of them.
    try {
        const DeviceDocument doc = DeviceDocument::parse(bomb);
        const QDomElement p = doc.findNode(QStringLiteral("P"));
        if (DeviceDocument::isTextElement(p)) {
            EXPECT_LT(DeviceDocument::text(p).size(), 1024 * 1024);
        }
    } catch (const Failure &) {
        // Refusing it is just as good.
    }
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(DeviceDocumentTest, DeeplyNestedBodiesAreRefusedQuickly)
{
    // A status document with a little nesting below the root's children reads as ever.
    const DeviceDocument doc =
        parse("<Status><CUR_PST>05</CUR_PST><Extra><Sub>1</Sub></Extra></Status>");
    EXPECT_EQ(DeviceDocument::text(doc.findNode(QStringLiteral("CUR_PST"))), QStringLiteral("05"));

    struct Case
    {
        int depth;
        bool refused;
    };
    // The root counts as a level, so nested(MaxDepth) is the deepest body accepted and one level
    // more is refused.
    const Case cases[] = {{3, false},
                          {DeviceDocument::MaxDepth, false},
                          {DeviceDocument::MaxDepth + 1, true},
                          {140000, true}};
    for (const Case &c : cases) {
        const QByteArray body = nested(c.depth);
        // The deepest body is 7 * 140000 + 1 = 980001 bytes. It stays below the client's size
        // limit, so a body like this could reach the parser, and the depth limit has to stop it.
        ASSERT_LT(body.size(), HttpClient::DefaultMaxAnswerBytes);
        QElapsedTimer timer;
        timer.start();
        if (c.refused)
            EXPECT_THROW(DeviceDocument::parse(body), Failure) << c.depth;
        else
            EXPECT_TRUE(DeviceDocument::parse(body).hasRoot()) << c.depth;
        // Accepted and refused bodies share the limit, so a refusal may not take longer just
        // because the body is deep.
        EXPECT_LT(timer.elapsed(), 100) << c.depth;
    }
    // Unclosed as well as deep: refused just the same.
    EXPECT_THROW(DeviceDocument::parse(QByteArray("<e>").repeated(140000)), Failure);
}
