#pragma once
// The emulated card the science benchmarks read from: one card on chain "A"
// behind an Ethernet module and a USB device whose chip has two channels (as
// after an earlier two-pipe set-up), made the card list of a KavriInterface
// without discovery. KAVRISIM_DIR names the emulator from then on.
#include "kavriinterface.h"
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void startBenchCard(kavrisim::Simulator& sim, KavriInterface& kavri, uint16_t cardId, const char* module,
                           const char* usbSerial)
{
    sim.addBus("A").addCard(1, cardId, 0xAC1E);
    sim.addModule(module, "A");
    kavrisim::UsbDeviceSpec usb{usbSerial, "A"};
    usb.channelConfig = 1;
    sim.addUsb(usb);
    sim.start();
    ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);
    KAVRI_Card card;
    card.cardId = cardId;
    card.bGigE = card.bUsb = true;
    unsigned int ip[4] = {};
    std::sscanf(module, "%u.%u.%u.%u", &ip[0], &ip[1], &ip[2], &ip[3]);
    for (int i = 0; i < 4; ++i)
        card.ipAddress[i] = uint8_t(ip[i]);
    std::strncpy(card.usbSerial, usbSerial, sizeof card.usbSerial - 1);
    kavri.m_cards = {card};
}
