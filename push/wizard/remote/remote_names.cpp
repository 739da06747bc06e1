/*
 * Builds the names and the service type the wizard reaches a target with, using only its arguments
 * and the constants of the header, so it can be tested without a target.
 */
#include "remote/remote_names.h"

namespace pushwiz {

std::string MakeRemoteName(const std::string& computer, const std::string& share) {
  // Two backslashes always go in front, so the computer name must come without its own.
  std::string name = "\\\\" + computer;
  if (!share.empty()) name += "\\" + share;
  return name;
}

std::string MakeConnectionUser(const std::string& computer, const std::string& altDomain,
                               const std::string& user) {
  // A backslash at either end counts too: "\admin" comes back unchanged and altDomain is ignored.
  if (user.find('\\') != std::string::npos) return user;
  return (altDomain.empty() ? computer : altDomain) + "\\" + user;
}

std::string MakeAgentBinaryPath(const std::string& folder) {
  if (folder.empty()) return kAgentFile;
  return folder + "\\" + kAgentFile;
}

std::string MakeAgentCopyPath(const std::string& computer) {
  return "\\\\" + computer + "\\ADMIN$\\" + kAgentFile;
}

unsigned long AgentServiceType(unsigned long major, unsigned long minor) {
  const bool interactiveAllowed = major > 3 || (major == 3 && minor > 50);
  return interactiveAllowed ? 0x110 : 0x10;
}

}  // namespace pushwiz
