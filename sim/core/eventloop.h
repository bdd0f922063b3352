#pragma once
// A poll() loop on one thread: file descriptors with handlers, timers, and
// work posted from other threads.
#include "model/cardmodel.h"

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrisim {

class EventLoop {
public:
    using Handler = std::function<void(short revents)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Only on the loop thread, or before start().
    void watch(int fd, short events, Handler handler);
    void setEvents(int fd, short events);
    void unwatch(int fd);
    void at(Clock::time_point when, std::function<void()> task);

    // From any thread.
    void post(std::function<void()> task);
    // Runs the task on the loop thread and waits for it.
    void call(const std::function<void()>& task);

    void start();
    void stop();
    bool onLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();
    void wake();

    struct Watch {
        short events;
        Handler handler;
    };
    std::map<int, Watch> m_watches;
    std::multimap<Clock::time_point, std::function<void()>> m_timers;
    std::mutex m_postMutex;
    std::vector<std::function<void()>> m_posted;
    int m_wakeFd = -1;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kavrisim
