#include "links/linkserial.h"

#include "links/uartline.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr uint16_t kParityErrors = 0x002B;  // "ParityErrorCounter_UART"
constexpr uint16_t kStopBitErrors = 0x002C; // "StopbitErrorCounter_UART"
constexpr auto kTimerResolution = std::chrono::milliseconds(1);

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// One direction of the line: bytes queued with the time each one has
// crossed it. Bytes follow each other without a gap while the line is busy.
class LineQueue {
public:
    struct Byte {
        uint8_t value;
        Clock::time_point arrives;
        size_t chunk; // bytes of one chunk share their settings
    };

    // Queues bytes that enter the line now, each taking byteTime.
    void add(const uint8_t* p, size_t n, Clock::duration byteTime, size_t chunk, bool paced)
    {
        const auto now = Clock::now();
        Clock::time_point t = std::max(now, m_freeAt);
        for (size_t i = 0; i < n; ++i) {
            if (paced)
                t += byteTime;
            m_bytes.push_back(Byte{p[i], paced ? t : now, chunk});
        }
        m_freeAt = paced ? t : now;
    }
    bool empty() const { return m_bytes.empty(); }
    Clock::time_point nextArrival() const { return m_bytes.front().arrives; }
    size_t frontChunk() const { return m_bytes.front().chunk; }
    // The bytes of one chunk that have arrived by now, from the front.
    std::vector<uint8_t> takeArrived(Clock::time_point now, size_t& chunk)
    {
        std::vector<uint8_t> out;
        if (m_bytes.empty())
            return out;
        chunk = m_bytes.front().chunk;
        while (!m_bytes.empty() && m_bytes.front().arrives <= now && m_bytes.front().chunk == chunk) {
            out.push_back(m_bytes.front().value);
            m_bytes.pop_front();
        }
        return out;
    }

private:
    std::deque<Byte> m_bytes;
    Clock::time_point m_freeAt{};
};

} // namespace

class SerialChannel : public CommandChannel {
public:
    SerialChannel(Simulator& sim, const std::string& link, Bus& bus, int master, int slave)
        : CommandChannel(sim, link, &bus), m_bus(bus), m_slave(slave),
          m_stream(std::make_shared<StreamConnection>(sim.loop(), master, false))
    {
        ::tcgetattr(m_slave, &m_restingSettings); // as a new terminal has them
    }
    void open()
    {
        std::weak_ptr<CommandChannel> weak = shared_from_this();
        m_stream->open(
            [weak](const uint8_t* p, size_t n) {
                if (auto self = weak.lock())
                    static_cast<SerialChannel&>(*self).fromPc(p, n);
            },
            {});
    }

    void setStalled(bool stalled) override { m_stream->setReading(!stalled); }
    void setPaced(bool paced) { m_paced = paced; }

protected:
    void sendReply(const std::vector<uint8_t>& reply) override
    {
        m_toPc.add(reply.data(), reply.size(), seconds(kCardByteSeconds), 0, m_paced);
        toPc(Clock::now() + kTimerResolution);
        arm();
    }

private:
    // Bytes the PC wrote: they cross the line at the settings its terminal
    // had when they were written. While the PC holds the port open
    // exclusively (as QSerialPort does) it has them now. A close puts the
    // settings the terminal had before back, before it ends the exclusive
    // hold: bytes that come with those, or after the close, took the
    // settings last seen while the port was open.
    void fromPc(const uint8_t* p, size_t n)
    {
        termios settings{};
        ::tcgetattr(m_slave, &settings);
        int exclusive = 0;
        ::ioctl(m_slave, TIOCGEXCL, &exclusive);
        const bool closing = m_openSettings && (!exclusive || sameSettings(settings, m_restingSettings));
        if (closing) {
            m_checks.push_back(*m_openSettings);
        } else {
            m_checks.push_back(checkUartLine(settings));
            if (exclusive)
                m_openSettings = m_checks.back();
        }
        const size_t chunk = m_firstCheck + m_checks.size() - 1;
        m_fromPc.add(p, n, seconds(m_checks.back().byteSeconds), chunk, m_paced);
        serve();
    }

    static bool sameSettings(const termios& a, const termios& b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
    }

    // Hands over every byte that has crossed the line by now, either way,
    // to within the loop's timer resolution: a short frame costs no wake-up
    // of its own.
    void serve()
    {
        auto keepAlive = shared_from_this();
        const auto now = Clock::now() + kTimerResolution;
        while (!m_fromPc.empty() && m_fromPc.nextArrival() <= now) {
            size_t chunk = 0;
            const std::vector<uint8_t> bytes = m_fromPc.takeArrived(now, chunk);
            const UartLineCheck check = m_checks[chunk - m_firstCheck];
            if (check.ok) {
                receive(bytes.data(), bytes.size());
                continue;
            }
            // One journal entry for what the PC wrote at once.
            m_lineErrorBytes.insert(m_lineErrorBytes.end(), bytes.begin(), bytes.end());
            if (m_fromPc.empty() || m_fromPc.frontChunk() != chunk) {
                lineError(m_lineErrorBytes, check);
                m_lineErrorBytes.clear();
            }
        }
        while (!m_checks.empty() && (m_fromPc.empty() || m_firstCheck < m_fromPc.frontChunk())) {
            m_checks.pop_front();
            ++m_firstCheck;
        }
        toPc(now);
        arm();
    }

    // The card's bytes that have crossed the line by then.
    void toPc(Clock::time_point then)
    {
        while (!m_toPc.empty() && m_toPc.nextArrival() <= then) {
            size_t chunk = 0;
            const std::vector<uint8_t> bytes = m_toPc.takeArrived(then, chunk);
            m_stream->send(bytes.data(), bytes.size());
        }
    }

    // Sets the timer for the next byte due on either side.
    void arm()
    {
        Clock::time_point next = Clock::time_point::max();
        if (!m_fromPc.empty())
            next = std::min(next, m_fromPc.nextArrival());
        if (!m_toPc.empty())
            next = std::min(next, m_toPc.nextArrival());
        if (next == Clock::time_point::max() || next >= m_wakeAt)
            return;
        m_wakeAt = next;
        std::weak_ptr<CommandChannel> weak = shared_from_this();
        auto wake = [weak, next] {
            if (auto self = weak.lock()) {
                auto& channel = static_cast<SerialChannel&>(*self);
                if (channel.m_wakeAt == next)
                    channel.m_wakeAt = Clock::time_point::max();
                channel.serve();
            }
        };
        if (next <= Clock::now())
            m_sim.loop().post(wake);
        else
            m_sim.loop().at(next, wake);
    }

    // The card cannot read these bytes: the journal keeps them, the card's
    // error counters count what its UART would see.
    void lineError(const std::vector<uint8_t>& bytes, const UartLineCheck& check)
    {
        if (check.counter != UartLineCheck::Counter::None) {
            const uint16_t counter = check.counter == UartLineCheck::Counter::Parity ? kParityErrors : kStopBitErrors;
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            for (Card* card : m_bus.cards(0xFF))
                card->setReg(counter, uint16_t(std::min<size_t>(card->reg(counter) + bytes.size(), 0xFFFF)));
        }
        JournalEntry entry{Clock::now(), linkName(), Frame{}, check.problem};
        entry.frame.raw = bytes;
        m_sim.journal().add(std::move(entry));
    }

    Bus& m_bus;
    int m_slave;
    std::shared_ptr<StreamConnection> m_stream;
    bool m_paced = true;
    LineQueue m_fromPc, m_toPc;
    std::deque<UartLineCheck> m_checks; // one per chunk the PC wrote, from m_firstCheck on
    termios m_restingSettings{};                 // before the PC first set the port
    std::optional<UartLineCheck> m_openSettings; // as last seen while the PC held the port open
    std::vector<uint8_t> m_lineErrorBytes;        // of the chunk crossing the line
    size_t m_firstCheck = 1;
    Clock::time_point m_wakeAt = Clock::time_point::max();
};

SerialLink::SerialLink(Simulator& sim, std::string name, Bus& bus) : m_sim(sim), m_name(std::move(name)), m_bus(bus)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char buf[128];
    if (::ptsname_r(m_master, buf, sizeof buf) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_path = buf;
    // The terminal keeps the settings a new one has until the library sets its own.
    m_slaveHold = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0)
        throw std::runtime_error("cannot open " + m_path);
}

SerialLink::~SerialLink()
{
    m_channel.reset();
    if (m_master >= 0) {
        m_sim.loop().unwatch(m_master);
        ::close(m_master);
    }
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void SerialLink::refresh()
{
    if (m_channel)
        m_channel->setStalled(m_sim.faults().active(FaultKind::Stall, m_channel->linkName()));
}

void SerialLink::setPaced(bool paced)
{
    m_paced = paced;
    if (m_channel)
        m_channel->setPaced(paced);
}

void SerialLink::start()
{
    auto channel = std::make_shared<SerialChannel>(m_sim, "uart:" + m_name, m_bus, m_master, m_slaveHold);
    channel->setPaced(m_paced);
    channel->open();
    m_channel = channel;
}

} // namespace kavrisim
