#include "viewer/server/bounded_http_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "viewer/server/connection_pool.h"

namespace hdri_lights::viewer {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every header of a browser's request arrives in one packet; a client that sends one line a
// second only holds a thread.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
// A thread that has waited this long on a client gives way when a connection waits for it.
constexpr auto kGiveWayAfter = milliseconds(200);
// How often a waiting thread looks at the queue and at a stop of the server.
constexpr auto kWaitSlice = milliseconds(20);
// httplib's own bounds on the request line; the whole head is bounded too.
constexpr std::size_t kLargestRequestLine = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
constexpr std::size_t kLargestHead = 32 * 1024;

bool WaitFor(int fd, short events, Clock::duration timeout) {
    pollfd entry{fd, events, 0};
    const auto ms = std::chrono::duration_cast<milliseconds>(timeout).count();
    return ::poll(&entry, 1, static_cast<int>(std::max<long long>(ms, 0))) > 0;
}

std::string AddressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

/// One client connection: what was read ahead of httplib (the request's head, and whatever
/// followed it), then the socket.
class ConnectionStream : public httplib::Stream {
public:
    enum class Head { Complete, Closed, TooSlow, LineTooLong, TooLarge, GaveWay };

    ConnectionStream(int fd, Clock::duration readTimeout, Clock::duration writeTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    /// Reads until the buffer holds a whole request line and headers. Waits `idle` for the
    /// first byte; `stopped` ends the wait, `giveWay(waited)` too.
    template <typename Stopped, typename GiveWay>
    Head ReadHead(Clock::duration idle, Stopped stopped, GiveWay giveWay) {
        const auto started = Clock::now();
        auto limit = started + idle;
        bool begun = !Unread().empty();
        if (begun) {
            limit = started + kHeadDeadline;
        }
        for (;;) {
            const std::string_view unread = Unread();
            if (unread.find("\r\n\r\n") != std::string_view::npos ||
                unread.find("\n\n") != std::string_view::npos) {
                deadline_ = limit;
                return Head::Complete;
            }
            if (unread.find('\n') == std::string_view::npos &&
                unread.size() > kLargestRequestLine) {
                return Head::LineTooLong;
            }
            if (unread.size() > kLargestHead) {
                return Head::TooLarge;
            }
            const auto now = Clock::now();
            if (now >= limit) {
                return begun ? Head::TooSlow : Head::Closed;
            }
            if (stopped()) {
                return Head::Closed;
            }
            if (giveWay(now - started)) {
                return Head::GaveWay;
            }
            if (!WaitFor(fd_, POLLIN, std::min<Clock::duration>(kWaitSlice, limit - now))) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return Head::Closed;
            }
            Compact();
            buffer_.append(chunk, static_cast<std::size_t>(n));
            if (!begun) {
                begun = true;
                limit = Clock::now() + kHeadDeadline;
            }
        }
    }

    bool is_readable() const override {
        return !Unread().empty() || WaitFor(fd_, POLLIN, readTimeout_);
    }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, writeTimeout_); }

    /// The head first; the rest of a request (no page request has much) by the head's
    /// deadline.
    ssize_t read(char* ptr, size_t size) override {
        const std::string_view unread = Unread();
        if (!unread.empty()) {
            const std::size_t n = std::min(size, unread.size());
            std::copy_n(unread.data(), n, ptr);
            position_ += n;
            return static_cast<ssize_t>(n);
        }
        const auto left = deadline_ - Clock::now();
        if (left <= Clock::duration::zero() ||
            !WaitFor(fd_, POLLIN, std::min<Clock::duration>(left, readTimeout_))) {
            return -1;
        }
        return ::recv(fd_, ptr, size, 0);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            ip = AddressText(address, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            ip = AddressText(address, port);
        }
    }
    socket_t socket() const override { return fd_; }

private:
    std::string_view Unread() const { return std::string_view(buffer_).substr(position_); }
    void Compact() {
        buffer_.erase(0, position_);
        position_ = 0;
    }

    int fd_;
    Clock::duration readTimeout_;
    Clock::duration writeTimeout_;
    std::string buffer_;
    std::size_t position_ = 0;
    Clock::time_point deadline_{};
};

void AnswerAndClose(ConnectionStream& stream, std::string_view status) {
    const std::string answer =
        "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    stream.write(answer.data(), answer.size());
}

/// A multipart answer to `Range: bytes=0-,0-,...` repeats the whole body once per range: the
/// API's answers are whole, the page's files take at most one range.
void KeepOneRangeAtMost(httplib::Request& request) {
    if (request.ranges.size() > 1 || request.path.rfind("/api/", 0) == 0) {
        request.ranges.clear();
    }
}

}  // namespace

BoundedHttpServer::BoundedHttpServer() {
    set_socket_options([](socket_t sock) {
        // Only a port in TIME_WAIT is taken over; a port another server listens on is not.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    new_task_queue = [this] {
        auto* pool = new ConnectionPool(CPPHTTPLIB_THREAD_POOL_COUNT);
        pool_ = pool;
        return pool;
    };
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(
        sock,
        std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    const auto stopped = [this] { return svr_sock_ == INVALID_SOCKET; };
    const auto giveWay = [this](Clock::duration waited) {
        const ConnectionPool* pool = pool_;
        return waited > kGiveWayAfter && pool != nullptr && pool->WaitingConnections() > 0;
    };
    bool served = true;
    Clock::duration idle = std::chrono::seconds(read_timeout_sec_);
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        const ConnectionStream::Head head = stream.ReadHead(idle, stopped, giveWay);
        if (head == ConnectionStream::Head::TooSlow || head == ConnectionStream::Head::GaveWay) {
            AnswerAndClose(stream, "408 Request Timeout");
        } else if (head == ConnectionStream::Head::LineTooLong) {
            AnswerAndClose(stream, "414 URI Too Long");
        } else if (head == ConnectionStream::Head::TooLarge) {
            AnswerAndClose(stream, "431 Request Header Fields Too Large");
        }
        if (head != ConnectionStream::Head::Complete) {
            break;
        }
        bool closedByClient = false;
        const bool last = left == 1 || stopped();
        served = process_request(stream, last, closedByClient, KeepOneRangeAtMost);
        if (!served || closedByClient || last) {
            break;
        }
        idle = std::chrono::seconds(keep_alive_timeout_sec_);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace hdri_lights::viewer
