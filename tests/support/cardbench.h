#pragma once
// An emulated chain of cards that answers over all three links, and the
// means to point a KavriInterface at it without running discovery.
#include "journalcheck.h"
#include "kavriinterface.h"
#include "qtprint.h"
#include "serialreplylimit.h"
#include "simulator.h"

#include <string>

class CardBench {
public:
    static constexpr const char* kModule = "127.1.1.1";
    static constexpr const char* kSerialName = "S1";
    static constexpr const char* kUsbSerial = "KV0101";
    static constexpr uint16_t kCardId = 0x0101;

    // Bus "A": cards in slots 1 (id 0x0101) and 3 (id 0x0303), SIDECAR
    // firmware, ASICs in slots 1, 2 and 5, powered; one module, one serial
    // port and one USB device reach it. KAVRISIM_DIR points at the emulator.
    CardBench();
    ~CardBench();

    SerialReplyLimit replyLimit;
    kavrisim::Simulator sim;
    JournalCheck journalCheck{sim};
    std::string ptyPath;

    // A card record offering every link, as discovery would make it.
    KAVRI_Card record() const;
    // Gives the interface that record, the serial settings discovery gives
    // the port, and makes the card current over the link.
    void attach(KavriInterface& kavri, KAVRI_InterfaceType link) const;
    // Journal prefix of a link.
    std::string linkName(KAVRI_InterfaceType link) const;
    // Raw bytes of the frames the card received over a link.
    std::vector<std::vector<uint8_t>> frames(KAVRI_InterfaceType link) const;
    // The journal of a link once the card took every frame sent before: writes
    // are not answered, so a read of the card id settles them. The journal
    // ends with that read.
    std::vector<kavrisim::JournalEntry> settledJournal(KavriInterface& kavri, KAVRI_InterfaceType link);
    // The frame with this index on the link, waiting for it a little: writes
    // are not answered, so the card may take them in after the call returned.
    std::vector<uint8_t> frameAt(KAVRI_InterfaceType link, size_t index) const;
};

// Printable name of a link for parameterised test names.
std::string linkTestName(KAVRI_InterfaceType link);
