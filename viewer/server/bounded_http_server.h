// An HTTP server whose clients cannot hold it: a request's line and headers must arrive in
// full within a few seconds of their first byte, and a thread that only waits on a client
// gives way to a connection that waits for a thread. Otherwise it is httplib's own server,
// without SO_REUSEPORT, so that a second server on the same port fails to bind.
#pragma once

#include <atomic>

#include <httplib.h>

namespace hdri_lights::viewer {

class ConnectionPool;

class BoundedHttpServer : public httplib::Server {
public:
    BoundedHttpServer();

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<ConnectionPool*> pool_{nullptr};
};

}  // namespace hdri_lights::viewer
