/*
 * Decides whether a host is local, takes the name out of a Host header, probes a port and builds
 * the page's address. IPv6 addresses lose their brackets in HostNameOf and gain them in PageUrl.
 */
#include "viewer/server/server_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace hdri_lights::viewer {

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostNameOf(const std::string& hostHeader) {
    if (!hostHeader.empty() && hostHeader.front() == '[') {
        const std::size_t close = hostHeader.find(']');
        // For "[::1]:80" the bracket closes at 4, so three characters from 1 give "::1". Without a
        // closing bracket the header is returned whole.
        return close == std::string::npos ? hostHeader : hostHeader.substr(1, close - 1);
    }
    return hostHeader.substr(0, hostHeader.find(':'));
}

bool IsPortInUse(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool inUse = false;
    for (const addrinfo* entry = found; entry != nullptr && !inUse; entry = entry->ai_next) {
        const int probe = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (probe < 0) {
            continue;
        }
        int yes = 1;
        // The same option as BoundedHttpServer sets, so a port merely in TIME_WAIT does not count
        // as in use.
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // errno is read before close can change it. A bind that fails for another reason, such as
        // a missing permission, is not reported as a port in use.
        inUse = bind(probe, entry->ai_addr, entry->ai_addrlen) != 0 && errno == EADDRINUSE;
        close(probe);
    }
    freeaddrinfo(found);
    return inUse;
}

std::string PageUrl(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

}  // namespace hdri_lights::viewer
