#pragma once
// Register frames run on an emulated chain as a link would hand them over,
// for the emulator's own tests: on the emulator's loop thread, with the
// model mutex held, at the time the call is made.
#include "model/protocol.h"
#include "simulator.h"

#include <optional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The reply of the chain to one frame, or none (a write, or nobody answers).
inline std::optional<Bytes> frame(kavrisim::Simulator& sim, const std::string& bus, const Bytes& raw)
{
    std::optional<Bytes> reply;
    sim.loop().call([&] {
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        reply = kavrisim::execute(sim.bus(bus), kavrisim::decodeFrame(raw.data(), raw.size()), kavrisim::Clock::now());
    });
    return reply;
}

inline void writeCard(kavrisim::Simulator& sim, const std::string& bus, uint8_t mask, uint16_t address, uint16_t value)
{
    frame(sim, bus, {0x08, mask, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)});
}

// The card register's value as the card answers it, or -1 for no answer.
inline long readCard(kavrisim::Simulator& sim, const std::string& bus, uint8_t mask, uint16_t address)
{
    const auto reply = frame(sim, bus, {0x88, mask, uint8_t(address >> 8), uint8_t(address)});
    return reply ? long((*reply)[3] << 8 | (*reply)[4]) : -1;
}

inline void writeAsic(kavrisim::Simulator& sim, const std::string& bus, uint8_t mask, uint16_t address, uint16_t value)
{
    frame(sim, bus, {0x00, mask, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)});
}

inline long readAsic(kavrisim::Simulator& sim, const std::string& bus, uint8_t mask, uint16_t address)
{
    const auto reply = frame(sim, bus, {0x80, mask, uint8_t(address >> 8), uint8_t(address)});
    return reply ? long((*reply)[3] << 8 | (*reply)[4]) : -1;
}

// A control command that must succeed; its output without the closing "ok".
inline std::string control(kavrisim::Simulator& sim, const std::string& line)
{
    const std::string reply = sim.control(line);
    const std::string ok = "ok\n";
    if (reply.size() < ok.size() || reply.compare(reply.size() - ok.size(), ok.size(), ok) != 0)
        throw std::runtime_error(line + ": " + reply);
    return reply.substr(0, reply.size() - ok.size());
}

} // namespace simtest
