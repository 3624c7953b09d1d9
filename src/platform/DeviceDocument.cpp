#include "platform/DeviceDocument.h"

#include "platform/Failure.h"

#include <QXmlStreamReader>

namespace talvoris::platform {

namespace {

// Whether the elements nest deeper than the limit. The streaming reader keeps
// no tree, so this costs little even for a body nested a hundred thousand
// levels deep, which the tree builder would take minutes over and then
// overflow the stack freeing. Errors are left to the tree builder to report.
bool nestsDeeperThan(const QByteArray &body, int limit)
{
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > limit)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

DeviceDocument DeviceDocument::parse(const QByteArray &body)
{
    DeviceDocument doc;
    if (body.isEmpty())
        return doc;
    if (nestsDeeperThan(body, MaxDepth))
        throw Failure(QStringLiteral("The XML nests deeper than %1 levels").arg(MaxDepth));
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.m_document.setContent(body, &error, &line, &column))
        throw Failure(QStringLiteral("Malformed XML at line %1, column %2: %3")
                          .arg(line)
                          .arg(column)
                          .arg(error));
    doc.m_root = doc.m_document.documentElement();
    return doc;
}

QDomElement DeviceDocument::findNode(const QString &name) const
{
    if (m_root.isNull())
        return {};
    for (QDomNode n = m_root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.nodeName() == name)
            return n.toElement();
    }
    return {};
}

bool DeviceDocument::isTextElement(const QDomElement &element)
{
    if (element.isNull())
        return false;
    const QDomNodeList children = element.childNodes();
    return children.size() == 1 && children.at(0).isText();
}

QString DeviceDocument::text(const QDomElement &element)
{
    if (!isTextElement(element))
        throw Failure(QStringLiteral("Element \"%1\" does not hold text").arg(element.nodeName()));
    return element.firstChild().nodeValue();
}

} // namespace talvoris::platform
