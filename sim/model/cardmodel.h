#pragma once
// The emulated hardware behind one link chain: up to eight cards and up to
// eight ASICs, their register memories, and the behaviours that give some
// registers a meaning beyond memory.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrisim {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kFirmwareTypeRegister = 0xFFFB;
constexpr uint16_t kCardIdRegister = 0xFFFC;
constexpr uint16_t kCardStatusRegister = 0x0008; // presence bits 0-1, Ethernet speed bits 3-4
constexpr uint16_t kCardStatusDefault = 0x0009;  // present, 1000 Mbit/s
constexpr uint16_t kAcadiaAddressIncrement = 0x0102; // bit 0: ACADIA block transfers step the address
constexpr uint16_t kSidecarFirmware = 0xAC1E;
constexpr uint16_t kAcadiaFirmware = 0xACDA;
constexpr uint16_t kPowerControlRegister = 0x0300; // bit 0: 5 V rail of the ASIC supplies; bit 1: Ethernet module; bits 8, 9: VDDAUX1, VDDAUX2
constexpr uint16_t kPowerControlDefault = 0x0002; // at power-on only the Ethernet module (bit 1) is powered

struct FirmwareSlot {
    std::string name;      // as the EEPROM name window presents it
    uint16_t kindWord = 0; // the type word 0xFFFB reads after this slot was loaded
    bool markers = true;   // false: the EEPROM holds no name record for this slot
    char padding = ' ';    // fills the 126 name bytes after the name
    int loadMs = 300;      // 0xFFFB reads 0 for this long after the slot was loaded
};

class Card {
public:
    Card(int slot, uint16_t id, uint16_t firmwareWord);

    int slot() const { return m_slot; }
    uint16_t reg(uint16_t address) const { return m_regs[address]; }
    void setReg(uint16_t address, uint16_t value) { m_regs[address] = value; }

    // A register that holds a value other than 0 after power-on (card id,
    // firmware kind, status word); it takes that value now too.
    void setPowerOnValue(uint16_t address, uint16_t value);
    // Every register back at its power-on value, the firmware kind word as given.
    void powerOn(uint16_t firmwareWord);

    FirmwareSlot firmware[2];
    // The Camera Link output's clock format, latched when the output is
    // switched on: two 12-bit pixels per clock when bit 4 of 0x01C0 was clear.
    bool camLinkTwelveBit = false;

private:
    int m_slot;
    std::vector<uint16_t> m_regs;
    std::vector<std::pair<uint16_t, uint16_t>> m_powerOnValues;
};

class Asic {
public:
    Asic(int slot, int cardSlot);

    int slot() const { return m_slot; }
    int cardSlot() const { return m_cardSlot; } // the card that powers and serves this ASIC
    // Which of its card's two ASIC positions it takes: 0 for odd slots, 1 for even ones.
    int position() const { return (m_slot - 1) % 2; }
    uint32_t reg(uint16_t address) const { return m_regs[address]; }
    void setReg(uint16_t address, uint32_t value) { m_regs[address] = value & 0xFFFFFF; }
    // Registers and microcode lost: every register 0.
    void clear();

private:
    int m_slot;
    int m_cardSlot;
    std::vector<uint32_t> m_regs;
};

class Bus;
class ScienceFifo;

// A register behaviour of the card or ASIC. Each behaviour looks at the
// accesses it cares about and leaves the rest to plain memory. Per-card state
// lives in the behaviour, keyed by the card.
class Behaviour {
public:
    virtual ~Behaviour() = default;
    // The emulator is going away, its loop already stopped: threads of the
    // behaviour's own end here, while the chains they may look at still exist.
    virtual void shutDown() {}
    // The behaviour now serves this chain (once per chain, when it is added).
    virtual void attach(Bus&) {}
    // A card (ASIC) that does not answer now: neither reads nor writes reach it.
    virtual bool silences(Bus&, Card&, Clock::time_point) { return false; }
    virtual bool silencesAsic(Bus&, Asic&, Clock::time_point) { return false; }
    // The card (ASIC) went back to its power-on state: state kept for it goes too.
    virtual void cardReset(Bus&, Card&) {}
    virtual void asicReset(Bus&, Asic&) {}
    // Return true when the write was handled (stored or acted on) here.
    virtual bool writeCard(Bus&, Card&, uint16_t /*address*/, uint16_t /*value*/, Clock::time_point) { return false; }
    virtual std::optional<uint16_t> readCard(Bus&, Card&, uint16_t /*address*/, Clock::time_point) { return {}; }
    virtual bool writeAsic(Bus&, Asic&, uint16_t /*address*/, uint32_t /*value*/, Clock::time_point) { return false; }
    virtual std::optional<uint32_t> readAsic(Bus&, Asic&, uint16_t /*address*/, Clock::time_point) { return {}; }
};

// The cards and ASICs that answer on one chain of links. A chain can be
// reached over several links at once (a serial port, a module, a USB device).
class Bus {
public:
    explicit Bus(std::string name);
    ~Bus();

    const std::string& name() const { return m_name; }

    Card& addCard(int slot, uint16_t id, uint16_t firmwareWord);
    Asic& addAsic(int slot, int cardSlot = 0);
    void removeCard(int slot);
    void removeAsic(int slot);
    Card* card(int slot) const;
    Asic* asic(int slot) const;
    Card* cardOfAsic(const Asic& asic) const;

    // Card register access through the behaviours, as a frame would do it.
    void writeCard(Card& card, uint16_t address, uint16_t value, Clock::time_point now);
    uint16_t readCard(Card& card, uint16_t address, Clock::time_point now);
    void writeAsic(Asic& asic, uint16_t address, uint32_t value, Clock::time_point now);
    uint32_t readAsic(Asic& asic, uint16_t address, Clock::time_point now);

    // Lowest-numbered card (ASIC) that the mask selects, or null.
    Card* firstCard(uint8_t mask) const;
    Asic* firstAsic(uint8_t mask) const;
    std::vector<Card*> cards(uint8_t mask) const;
    std::vector<Asic*> asics(uint8_t mask) const;
    std::vector<Asic*> asicsOfCard(const Card& card) const;

    // Whether the card (ASIC) answers now: present, not reconfiguring, an ASIC
    // powered and its card answering.
    bool answers(Card& card, Clock::time_point now);
    bool answers(Asic& asic, Clock::time_point now);
    // Lowest-numbered card (ASIC) that the mask selects and that answers, or null.
    Card* firstAnswering(uint8_t mask, Clock::time_point now);
    Asic* firstAnsweringAsic(uint8_t mask, Clock::time_point now);

    // Back to the power-on state, with every behaviour told.
    void resetCard(Card& card, uint16_t firmwareWord);
    void resetAsic(Asic& asic);

    // The science FIFO of the chain (loop thread; see sciencefifo.h).
    ScienceFifo& scienceFifo() { return *m_fifo; }

    void addBehaviour(std::shared_ptr<Behaviour> behaviour);

private:
    std::string m_name;
    std::array<std::unique_ptr<Card>, 8> m_cards;
    std::array<std::unique_ptr<Asic>, 8> m_asics;
    std::vector<std::shared_ptr<Behaviour>> m_behaviours;
    std::unique_ptr<ScienceFifo> m_fifo;
};

} // namespace kavrisim
