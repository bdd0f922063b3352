#pragma once
// One endpoint that carries command frames to a chain of cards: a TCP
// connection to a module, a pseudo-terminal, a USB session. The protocol is
// the same on all of them; the channels only move bytes.
#include "model/protocol.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class Simulator;
struct FaultRule;

class CommandChannel : public std::enable_shared_from_this<CommandChannel> {
public:
    CommandChannel(Simulator& sim, std::string linkName, Bus* bus);
    virtual ~CommandChannel() = default;

    const std::string& linkName() const { return m_link; }
    void setLink(std::string linkName, Bus* bus);
    // Bytes of command frames arrived from the PC.
    void receive(const uint8_t* data, size_t n);
    // A stalled link takes no more bytes from the PC (its buffers fill up).
    virtual void setStalled(bool) {}

protected:
    virtual void sendReply(const std::vector<uint8_t>& reply) = 0;
    virtual void drop() {}
    // A USB session turns a read fault into a failed pipe read; returns true when it did.
    virtual bool failReplyRead() { return false; }

    Simulator& m_sim;

private:
    void answer(const Frame& frame, std::vector<uint8_t> reply);

    std::string m_link;
    Bus* m_bus;
    FrameAssembler m_assembler;
};

} // namespace kavrisim
