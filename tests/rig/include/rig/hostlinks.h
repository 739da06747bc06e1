#pragma once
// Host symbolic links for tests of code that must not follow a link. Wine
// shows one as a reparse point (attributes 0x410), as Windows shows a
// junction; the host's ln makes them, and the host's rm takes them away again,
// since Wine's RemoveDirectory acts on the folder behind one.
#include <string>
#include <vector>

#include "rig/network.h"

namespace rig {

class HostLinks {
 public:
  HostLinks() = default;
  HostLinks(const HostLinks&) = delete;
  HostLinks& operator=(const HostLinks&) = delete;
  ~HostLinks() {
    for (const std::string& link : links_) RunHost("/bin/rm", {"-f", link});
  }
  // link (a Windows path whose folder exists) comes to point at target.
  bool Make(const std::string& link, const std::string& target) {
    size_t slash = link.find_last_of('\\');
    std::string folder = UnixPath(link.substr(0, slash));
    std::string unixTarget = UnixPath(target);
    if (folder.empty() || unixTarget.empty()) return false;
    links_.push_back(folder + "/" + link.substr(slash + 1));
    return RunHost("/bin/ln", {"-sfn", unixTarget, links_.back()});
  }

 private:
  std::vector<std::string> links_;
};

}  // namespace rig
