#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace talvoris::platform {

// The number a text begins with, the way C's atoi would read it but without
// its overflow: white space skipped, an optional "+" or "-", then decimal
// digits up to the first other character. A text with no digits there gives
// 0; a number beyond the range of int is held at its limits. Only ASCII
// digits and signs count. There is no length limit of its own: a reader that
// takes at most so many characters cuts the text before it asks.

// What counts as white space before the sign.
enum class LeadingSpace {
    Ascii,   // blank, tab, CR, LF, vertical tab and form feed only
    Unicode, // also every other character QChar::isSpace() accepts (no-break space, …)
};

int leadingNumber(QStringView text, LeadingSpace spaces);
// Bytes: the ASCII white space only.
int leadingNumber(QByteArrayView text);

} // namespace talvoris::platform
