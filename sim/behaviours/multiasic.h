#pragma once
// The card's multi-ASIC FIFO block mode: 0x01B5 bit 12 switches it on (the
// control program writes 0x10FF; the other bits are kept as written), 0x01B6
// holds the block size - 1. A chain's engines use the mode of its first card.
//
// Control command: multiasic BUS CARD stuck VALUE|off — the card's 0x01B6
// keeps VALUE whatever is written (a fault; the card then works with VALUE).
#include "simulator.h"

namespace kavrisim {

struct MultiAsicMode {
    bool on = false;
    uint64_t block = 0; // pixels; 0 when off

    static MultiAsicMode of(const Bus& bus); // model mutex held
};

void installMultiAsicFifo(Simulator& sim);

} // namespace kavrisim
