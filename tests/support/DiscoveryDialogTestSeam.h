#pragma once

#include "ui/DiscoveryDialog.h"

// What a test of the discovery dialog cannot do through its controls: hand
// it an answer from any sender address, and look at the listener it keeps.
class DiscoveryDialogTestSeam
{
public:
    // As if the listener had read this datagram from peerIP.
    static void receiveAnswer(talvoris::ui::DiscoveryDialog &dialog, const QByteArray &data,
                              const QString &peerIP)
    {
        dialog.onAnswerReceived(data, peerIP);
    }

    static const talvoris::discovery::DiscoveryService &
    discoveryService(const talvoris::ui::DiscoveryDialog &dialog)
    {
        return dialog.m_discoveryService;
    }
};
