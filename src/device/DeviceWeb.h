#pragma once

#include "platform/DeviceDocument.h"

#include <QString>

namespace talvoris::platform {
class HttpClient;
}

namespace talvoris::device {

// The device's web interface: how request URLs are formed from the station's
// device address, its endpoints, and the two kinds of exchange.

namespace DevicePaths {
inline const QString StatusDocument = QStringLiteral("/Status_cfg.xml");
inline const QString OutputModeDocument = QStringLiteral("/Pages/STGen_cfg.xml");
} // namespace DevicePaths

// "http://" in front of the address unless its first five characters are
// exactly "http:" (case-sensitive). The address is used unchanged otherwise:
// not trimmed, validated or escaped.
QString deviceBaseUrl(const QString &deviceAddress);

// deviceBaseUrl followed directly by the path; no separator is added or removed.
QString deviceUrl(const QString &deviceAddress, const QString &path);

// "/syscmd.cgi?curPST=" and the device preset number as lower-case
// hexadecimal, at least two digits ("%02x"; a negative number is printed as
// its 32-bit unsigned pattern, as that conversion does).
QString presetCommandPath(int devicePresetNumber);

// "/dspcmd.cgi?STG_MONO=01" for mono, "/dspcmd.cgi?STG_MONO=00" for stereo.
QString monoCommandPath(bool mono);

// GET the url and parse the answer into a fresh document (an empty body gives
// one without a root element). Every failure of the request or of the parse
// is raised as Failure.
platform::DeviceDocument fetchDeviceDocument(platform::HttpClient &client, const QString &url);

// GET the url and drop the answer. Every failure is raised as Failure.
void sendDeviceCommand(platform::HttpClient &client, const QString &url);

} // namespace talvoris::device
