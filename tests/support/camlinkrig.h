#pragma once
// A card on its own emulated bus behind an Ethernet module, made the current
// card of a KavriInterface without discovery, with the Camera Link cable to
// the frame-grabber stand-in (KAVRISIM_DIR names the emulator's folder while
// the rig lives).
#include "journalcheck.h"
#include "kavriinterface.h"
#include "simulator.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

class CamLinkRig {
public:
    static constexpr uint16_t kCardId = 0x0C01;
    static constexpr const char* kBus = "CL";
    static constexpr uint8_t kCardMask = 0x01;

    explicit CamLinkRig(const char* moduleAddress = "127.1.1.7");
    ~CamLinkRig();

    // A control-channel command; the reply without its closing "ok" line.
    // A reply that reports an error fails the calling test.
    std::string control(const std::string& line);
    uint16_t cardReg(uint16_t address) { return sim.cardReg(kBus, 1, address); }
    void setCardReg(uint16_t address, uint16_t value) { sim.setCardReg(kBus, 1, address, value); }
    // Makes the card's Camera Link output send width x height frames
    // (registers set directly, as after a set-up) without the frame grabber.
    void switchOutputOn(uint16_t width, uint16_t height);
    // Frames the emulator has sent over the cable in all.
    uint64_t framesSent();
    // Waits (bounded) until the emulator has sent n frames in all.
    bool waitSent(uint64_t n, int timeoutMs = 20000);
    // Waits until every register write sent before has reached the card.
    void syncLink();

    // A DCF with the frame size lines the digitizer reads, and extra lines.
    QString writeDcf(const QString& name, int width, int height, const QString& extraLines = QString());
    QString path(const QString& name) const { return folder.filePath(name); }

    kavrisim::Simulator sim;
    JournalCheck journalCheck{sim};
    KavriInterface kavri{nullptr};
    QTemporaryDir folder;
};

// Writes a DCF with the frame size lines the digitizer reads, and extra lines.
bool writeDcfFile(const QString& file, int width, int height, const QString& extraLines = QString());

// Whether the frame holds the emulator's test pattern of that frame number.
bool holdsPatternFrame(uint64_t frameNumber, const uint16_t* pixels, uint64_t count);
// Whether the frame holds the card's test pattern of that frame number (the
// Camera Link trigger's frames), 16-bit.
bool holdsCardPattern(uint64_t frameNumber, const uint16_t* pixels, uint64_t count);
