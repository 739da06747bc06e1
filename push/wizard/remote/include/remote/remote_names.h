#pragma once
// Names the wizard uses to reach a target: the agent's service and file, the
// share connection's remote name and account. Free of Windows calls.
#include <string>

namespace pushwiz {

constexpr const char kAgentFile[] = "pushagent.exe";
constexpr const char kAgentServiceName[] = "TidewellXTpushwizService";
constexpr const char kAgentDisplayName[] = "TidewellXT Farpush";
constexpr const char kAgentLoadOrderGroup[] = "TidewellXT";
constexpr unsigned long kAgentStartType = 3;  // demand start
constexpr const char kRemoteLoginComment[] = "TidewellXT Remote Install Login";
constexpr const char kRemoteErrorCaption[] = "Farpush";

// "\\computer\share", or "\\computer" when the share is empty.
std::string MakeRemoteName(const std::string& computer, const std::string& share);

// The account of a share connection: a user name that names its authority
// ("DOMAIN\user") is used as it is; otherwise the alternative domain, or the
// computer itself when that is empty, becomes its authority.
std::string MakeConnectionUser(const std::string& computer, const std::string& altDomain,
                               const std::string& user);

// "folder\pushagent.exe", or the bare file name for an empty folder (the
// target's service control manager then finds it in its Windows folder).
std::string MakeAgentBinaryPath(const std::string& folder);

// The agent's copy on the target: "\\computer\ADMIN$\pushagent.exe".
std::string MakeAgentCopyPath(const std::string& computer);

// The service type for the wizard's own Windows version: own process and
// interactive (272) from 3.51 on, own process (16) before.
unsigned long AgentServiceType(unsigned long major, unsigned long minor);

}  // namespace pushwiz
