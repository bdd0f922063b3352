/*
 * Models one chain's hardware. Cards and ASICs each keep 65536 registers, and a Bus holds up to
 * eight of each in slots 1 to 8, together with the behaviours. Each register access through the
 * Bus asks the behaviours in the order they were added. The first behaviour that claims a write or
 * yields a read value wins; otherwise plain memory is used. Whether a card or ASIC answers is
 * asked of every behaviour too, and an ASIC answers only while its card does. Resets restore
 * power-on memory first and then tell each behaviour.
 */
#include "model/cardmodel.h"

#include "model/sciencefifo.h"

#include <algorithm>
#include <stdexcept>

namespace kavrisim {

// 65536 entries let any uint16_t address index the registers directly. Going through
// setPowerOnValue records these values, so powerOn restores them.
Card::Card(int slot, uint16_t id, uint16_t firmwareWord) : m_slot(slot), m_regs(65536, 0)
{
    setPowerOnValue(kFirmwareTypeRegister, firmwareWord);
    setPowerOnValue(kCardIdRegister, id);
    setPowerOnValue(kCardStatusRegister, kCardStatusDefault);
    setPowerOnValue(kPowerControlRegister, kPowerControlDefault);
}

// Keeps at most one entry per address, so a repeated call replaces the value. The live register
// takes the value at once.
void Card::setPowerOnValue(uint16_t address, uint16_t value)
{
    auto it = std::find_if(m_powerOnValues.begin(), m_powerOnValues.end(),
                           [address](const auto& v) { return v.first == address; });
    if (it != m_powerOnValues.end())
        it->second = value;
    else
        m_powerOnValues.emplace_back(address, value);
    m_regs[address] = value;
}

// Registers without a recorded power-on value return to 0. firmwareWord overrides the recorded
// value of the firmware type register, including the one given to the constructor.
void Card::powerOn(uint16_t firmwareWord)
{
    std::fill(m_regs.begin(), m_regs.end(), 0);
    for (const auto& [address, value] : m_powerOnValues)
        m_regs[address] = value;
    m_regs[kFirmwareTypeRegister] = firmwareWord;
}

Asic::Asic(int slot, int cardSlot) : m_slot(slot), m_cardSlot(cardSlot), m_regs(65536, 0) {}

void Asic::clear() { std::fill(m_regs.begin(), m_regs.end(), 0); }

// Each Bus owns one science FIFO from construction on.
Bus::Bus(std::string name) : m_name(std::move(name)), m_fifo(std::make_unique<ScienceFifo>()) {}

Bus::~Bus() = default;

// Behaviours are consulted in the order they were added here, so an earlier behaviour can claim an
// access before a later one sees it.
void Bus::addBehaviour(std::shared_ptr<Behaviour> behaviour)
{
    m_behaviours.push_back(behaviour);
    behaviour->attach(*this);
}

// Slots are 1-based; the arrays use slot - 1.
static void checkSlot(int slot)
{
    if (slot < 1 || slot > 8)
        throw std::invalid_argument("slot must be 1 to 8");
}

Card& Bus::addCard(int slot, uint16_t id, uint16_t firmwareWord)
{
    checkSlot(slot);
    // Adding to an occupied slot destroys the previous card, and references to it become invalid.
    m_cards[slot - 1] = std::make_unique<Card>(slot, id, firmwareWord);
    return *m_cards[slot - 1];
}

Asic& Bus::addAsic(int slot, int cardSlot)
{
    checkSlot(slot);
    // By default ASICs 1-2 belong to card 1, 3-4 to card 2, and so on.
    if (cardSlot == 0)
        cardSlot = (slot + 1) / 2;
    // Slot 5, for example, falls to card 3 by default. The card slot is not checked here: while no
    // card sits there, cardOfAsic gives null and the ASIC never answers.
    m_asics[slot - 1] = std::make_unique<Asic>(slot, cardSlot);
    return *m_asics[slot - 1];
}

void Bus::removeCard(int slot)
{
    checkSlot(slot);
    m_cards[slot - 1].reset();
}

void Bus::removeAsic(int slot)
{
    checkSlot(slot);
    m_asics[slot - 1].reset();
}

// Out-of-range slots give null here instead of throwing as add and remove do.
Card* Bus::card(int slot) const { return slot >= 1 && slot <= 8 ? m_cards[slot - 1].get() : nullptr; }
Asic* Bus::asic(int slot) const { return slot >= 1 && slot <= 8 ? m_asics[slot - 1].get() : nullptr; }
Card* Bus::cardOfAsic(const Asic& asic) const { return card(asic.cardSlot()); }

// When a behaviour returns true, memory is not written unless that behaviour stored the value
// itself.
void Bus::writeCard(Card& card, uint16_t address, uint16_t value, Clock::time_point now)
{
    for (auto& b : m_behaviours)
        if (b->writeCard(*this, card, address, value, now))
            return;
    card.setReg(address, value);
}

// A behaviour that returns an empty optional passes the read on to the next. If none answers,
// memory supplies the value.
uint16_t Bus::readCard(Card& card, uint16_t address, Clock::time_point now)
{
    for (auto& b : m_behaviours)
        if (auto v = b->readCard(*this, card, address, now))
            return *v;
    return card.reg(address);
}

// Falling back to memory, setReg keeps only the low 24 bits of the value.
void Bus::writeAsic(Asic& asic, uint16_t address, uint32_t value, Clock::time_point now)
{
    for (auto& b : m_behaviours)
        if (b->writeAsic(*this, asic, address, value, now))
            return;
    asic.setReg(address, value);
}

uint32_t Bus::readAsic(Asic& asic, uint16_t address, Clock::time_point now)
{
    for (auto& b : m_behaviours)
        if (auto v = b->readAsic(*this, asic, address, now))
            return *v;
    return asic.reg(address);
}

// Bit i of the mask selects slot i + 1. With mask 0x06, slot 2 is returned if present, else slot
// 3.
Card* Bus::firstCard(uint8_t mask) const
{
    for (int i = 0; i < 8; ++i)
        if ((mask >> i & 1) && m_cards[i])
            return m_cards[i].get();
    return nullptr;
}

Asic* Bus::firstAsic(uint8_t mask) const
{
    for (int i = 0; i < 8; ++i)
        if ((mask >> i & 1) && m_asics[i])
            return m_asics[i].get();
    return nullptr;
}

std::vector<Card*> Bus::cards(uint8_t mask) const
{
    std::vector<Card*> out;
    for (int i = 0; i < 8; ++i)
        if ((mask >> i & 1) && m_cards[i])
            out.push_back(m_cards[i].get());
    return out;
}

std::vector<Asic*> Bus::asicsOfCard(const Card& card) const
{
    std::vector<Asic*> out;
    for (const auto& a : m_asics)
        if (a && a->cardSlot() == card.slot())
            out.push_back(a.get());
    return out;
}

// Any single behaviour can silence a card. With no behaviours, every present card answers.
bool Bus::answers(Card& card, Clock::time_point now)
{
    for (auto& b : m_behaviours)
        if (b->silences(*this, card, now))
            return false;
    return true;
}

// The card is checked first, so an ASIC whose card slot is empty or silenced never answers,
// whatever the ASIC behaviours say.
bool Bus::answers(Asic& asic, Clock::time_point now)
{
    Card* card = cardOfAsic(asic);
    if (!card || !answers(*card, now))
        return false;
    for (auto& b : m_behaviours)
        if (b->silencesAsic(*this, asic, now))
            return false;
    return true;
}

// Silent cards are skipped, so a read with several bits in its mask goes to the lowest-numbered
// card that answers.
Card* Bus::firstAnswering(uint8_t mask, Clock::time_point now)
{
    for (Card* card : cards(mask))
        if (answers(*card, now))
            return card;
    return nullptr;
}

Asic* Bus::firstAnsweringAsic(uint8_t mask, Clock::time_point now)
{
    for (Asic* asic : asics(mask))
        if (answers(*asic, now))
            return asic;
    return nullptr;
}

// Memory is restored before the behaviours are told, so each cardReset sees the power-on
// registers.
void Bus::resetCard(Card& card, uint16_t firmwareWord)
{
    card.powerOn(firmwareWord);
    for (auto& b : m_behaviours)
        b->cardReset(*this, card);
}

// The ASIC's registers are all 0 before asicReset runs, since ASICs keep no power-on values.
void Bus::resetAsic(Asic& asic)
{
    asic.clear();
    for (auto& b : m_behaviours)
        b->asicReset(*this, asic);
}

std::vector<Asic*> Bus::asics(uint8_t mask) const
{
    std::vector<Asic*> out;
    for (int i = 0; i < 8; ++i)
        if ((mask >> i & 1) && m_asics[i])
            out.push_back(m_asics[i].get());
    return out;
}

} // namespace kavrisim
