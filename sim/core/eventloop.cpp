#include "core/eventloop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>

namespace kavrisim {

namespace {
// A card answers within microseconds however busy the PC is. The loop that
// stands for it asks for a larger share of the processor than the programs
// it serves, so that a loaded machine does not make the card late; without
// the right to it (not root) the loop runs at the usual share.
constexpr int kLoopNice = -20;

void raiseThisThreadsShare()
{
    const auto thread = id_t(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, thread, kLoopNice);
}
}

EventLoop::EventLoop() { m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

EventLoop::~EventLoop()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void EventLoop::watch(int fd, short events, Handler handler) { m_watches[fd] = Watch{events, std::move(handler)}; }

void EventLoop::setEvents(int fd, short events)
{
    auto it = m_watches.find(fd);
    if (it != m_watches.end())
        it->second.events = events;
}

void EventLoop::unwatch(int fd) { m_watches.erase(fd); }

void EventLoop::at(Clock::time_point when, std::function<void()> task) { m_timers.emplace(when, std::move(task)); }

void EventLoop::wake()
{
    uint64_t one = 1;
    ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    (void)r;
}

void EventLoop::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_posted.push_back(std::move(task));
    }
    wake();
}

void EventLoop::call(const std::function<void()>& task)
{
    if (!m_thread.joinable() || onLoopThread()) {
        task();
        return;
    }
    std::promise<void> done;
    post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void EventLoop::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void EventLoop::stop()
{
    if (!m_thread.joinable())
        return;
    post([this] { m_stop = true; });
    m_thread.join();
}

void EventLoop::run()
{
    raiseThisThreadsShare();
    std::vector<pollfd> fds;
    while (!m_stop) {
        fds.clear();
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        for (const auto& [fd, w] : m_watches)
            fds.push_back(pollfd{fd, w.events, 0});

        int timeoutMs = -1;
        if (!m_timers.empty()) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_timers.begin()->first - Clock::now());
            timeoutMs = int(std::max<long long>(0, wait.count() + 1));
        }
        int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0 && errno != EINTR)
            break;

        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t n;
            while (::read(m_wakeFd, &n, sizeof n) > 0) {
            }
        }
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            posted.swap(m_posted);
        }
        for (auto& task : posted)
            task();

        for (size_t i = 1; r > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto it = m_watches.find(fds[i].fd);
            if (it == m_watches.end())
                continue; // removed by an earlier handler in this round
            Handler handler = it->second.handler; // the handler may unwatch itself
            handler(fds[i].revents);
        }

        const auto now = Clock::now();
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            auto task = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            task();
        }
    }
}

} // namespace kavrisim
