// Where the viewer listens and how a person reaches it.
#pragma once

#include <string>

namespace hdri_lights::viewer {

/// Whether `host` names only this machine: an IPv4 address in 127.0.0.0/8, ::1 or
/// "localhost".
bool IsLoopbackHost(const std::string& host);

/// The host name of an HTTP Host header ("localhost:8080" → "localhost", "[::1]:80" →
/// "::1"), without its port and brackets.
std::string HostNameOf(const std::string& hostHeader);

/// Whether another socket listens on `host` at `port`, so that binding it fails.
bool IsPortInUse(const std::string& host, int port);

/// The address of the page on `host` at `port` (an IPv6 address in brackets).
std::string PageUrl(const std::string& host, int port);

}  // namespace hdri_lights::viewer
