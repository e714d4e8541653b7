// The threads that serve the viewer's connections, one connection per thread at a time. A
// connection that finds every thread busy waits in a queue; WaitingConnections lets the busy
// threads see it and give way when they only wait on a client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace hdri_lights::viewer {

class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t threads);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> connection) override;
    /// Serves what is queued, then joins the threads.
    void shutdown() override;

    /// Connections accepted and not yet given a thread.
    std::size_t WaitingConnections() const { return waiting_.load(); }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::atomic<std::size_t> waiting_{0};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace hdri_lights::viewer
