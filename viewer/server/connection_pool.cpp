/*
 * A fixed set of threads runs Work, which takes connections from one queue in the order they were
 * enqueued. The mutex guards the queue and the stop flag.
 */
#include "viewer/server/connection_pool.h"

namespace hdri_lights::viewer {

ConnectionPool::ConnectionPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

ConnectionPool::~ConnectionPool() {
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> connection) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(connection));
        // Counted beside the queue in an atomic, so that WaitingConnections can be read without
        // the mutex.
        ++waiting_;
    }
    wake_.notify_one();
}

void ConnectionPool::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        // A joined thread is no longer joinable, so the destructor may call this again after an
        // explicit shutdown.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ConnectionPool::Work() {
    for (;;) {
        std::function<void()> connection;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Empty here means stopping, as the wait ends for nothing else; connections still
            // queued are served first.
            if (queue_.empty()) {
                return;
            }
            connection = std::move(queue_.front());
            queue_.pop_front();
            --waiting_;
        }
        // Runs outside the lock, so a long connection does not hold up the other threads.
        connection();
    }
}

}  // namespace hdri_lights::viewer
