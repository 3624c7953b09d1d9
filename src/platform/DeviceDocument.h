#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace talvoris::platform {

// One XML answer of the device, parsed for one request and dropped after it.
// Only the root element's direct children are ever looked at.
class DeviceDocument
{
public:
    // The device's documents are a root and one level of elements; anything
    // nested deeper than this is refused before a tree is built.
    static constexpr int MaxDepth = 32;

    // Parses the whole body. An empty body is an answer without a root
    // element, not an error; a body that is not well-formed XML, or one whose
    // elements nest deeper than MaxDepth, raises Failure.
    static DeviceDocument parse(const QByteArray &body);

    bool hasRoot() const { return !m_root.isNull(); }

    // The first direct child of the root with that name; a null element when
    // there is none (or no root).
    QDomElement findNode(const QString &name) const;

    // True only when the element has exactly one child node and it is text.
    static bool isTextElement(const QDomElement &element);

    // The text of an element holding text; raises Failure for an element
    // without content or with anything but a single text node.
    static QString text(const QDomElement &element);

private:
    QDomDocument m_document;
    QDomElement m_root;
};

} // namespace talvoris::platform
