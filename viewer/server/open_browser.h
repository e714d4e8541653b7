// Showing the page in the person's default browser.
#pragma once

#include <string>

namespace hdri_lights::viewer {

/// Starts `xdg-open url` and does not wait for it. Where there is no display to show a
/// browser on, or no xdg-open, it says so on standard error and that the address is to be
/// opened by hand: neither is an error. The opener reads nothing and writes to standard
/// error only, so that standard output keeps only the viewer's own lines.
void OpenBrowser(const std::string& url);

}  // namespace hdri_lights::viewer
