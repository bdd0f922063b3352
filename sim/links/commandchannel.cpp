/*
 * Carries command bytes from any link: they are cut into frames, run on the bus under the
 * simulator's model lock, journaled, and answered. Planned faults, looked up by link name and
 * frame address, can drop the connection or silence, alter, shorten, delay or trickle a reply.
 * Subclasses supply the transport through sendReply, drop and failReplyRead.
 */
#include "links/commandchannel.h"

#include "simulator.h"

namespace kavrisim {

CommandChannel::CommandChannel(Simulator& sim, std::string linkName, Bus* bus)
    : m_sim(sim), m_link(std::move(linkName)), m_bus(bus)
{
}

void CommandChannel::setLink(std::string linkName, Bus* bus)
{
    m_link = std::move(linkName);
    m_bus = bus;
}

void CommandChannel::receive(const uint8_t* data, size_t n)
{
    if (!m_bus)
        return;
    m_assembler.feed(data, n);
    // Keeps this channel alive for the rest of the loop, even if drop or a reply releases the last
    // outside owner.
    auto keepAlive = shared_from_this();
    while (auto frame = m_assembler.next()) {
        const auto now = Clock::now();
        // On a dropped connection the frame is journaled but not run, and any bytes still buffered
        // are left unprocessed.
        if (m_sim.faults().take(FaultKind::DropConnection, m_link, frame->address)) {
            drop();
            m_sim.journal().add(JournalEntry{now, m_link, *frame, {}});
            return;
        }
        std::optional<std::vector<uint8_t>> reply;
        {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            reply = execute(*m_bus, *frame, now);
        }
        // Journaled once the card has acted on it: whoever sees the entry sees
        // the write's effect, as a card's next reply would show it.
        m_sim.journal().add(JournalEntry{now, m_link, *frame, {}});
        if (reply)
            answer(*frame, std::move(*reply));
    }
}

void CommandChannel::answer(const Frame& frame, std::vector<uint8_t> reply)
{
    FaultPlan& faults = m_sim.faults();
    const int address = frame.address;
    if (faults.take(FaultKind::Silence, m_link, address))
        return;
    if (faults.take(FaultKind::UsbReadFail, m_link, address) && failReplyRead())
        return;
    if (auto wrong = faults.take(FaultKind::WrongStatus, m_link, address))
        reply[0] = uint8_t(wrong->value);
    if (faults.take(FaultKind::WrongEcho, m_link, address)) {
        const uint16_t echoed = uint16_t(frame.address + 1);
        reply[1] = uint8_t(echoed >> 8);
        reply[2] = uint8_t(echoed);
    }
    if (auto cut = faults.take(FaultKind::Short, m_link, address))
        reply.resize(reply.size() > size_t(cut->bytes) ? reply.size() - size_t(cut->bytes) : 0);
    std::weak_ptr<CommandChannel> weak = shared_from_this();
    if (auto late = faults.take(FaultKind::Late, m_link, address)) {
        // The delayed send holds only a weak pointer, so it sends nothing if the channel is gone
        // by then.
        m_sim.loop().at(Clock::now() + std::chrono::milliseconds(late->delayMs), [weak, reply] {
            if (auto self = weak.lock())
                self->sendReply(reply);
        });
        return;
    }
    if (auto trickle = faults.take(FaultKind::Trickle, m_link, address)) {
        for (size_t i = 0; i < reply.size(); ++i)
            m_sim.loop().at(Clock::now() + std::chrono::milliseconds(trickle->delayMs * int(i)), [weak, b = reply[i]] {
                if (auto self = weak.lock())
                    self->sendReply({b});
            });
        return;
    }
    sendReply(reply);
}

} // namespace kavrisim
