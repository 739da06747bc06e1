// The account and names a target is reached with.
#include <gtest/gtest.h>

#include "remote/remote_names.h"

namespace {

using pushwiz::MakeConnectionUser;

TEST(ConnectionUser, AuthorityRule) {
  struct Case {
    const char* computer;
    const char* altDomain;
    const char* user;
    const char* expected;
  } cases[] = {
      {"SERVER1", "", "DOMAIN\\admin", "DOMAIN\\admin"},   // names its authority: unchanged
      {"SERVER1", "OTHER", "DOMAIN\\admin", "DOMAIN\\admin"},
      {"SERVER1", "", "admin", "SERVER1\\admin"},          // the computer itself
      {"SERVER1", "OTHER", "admin", "OTHER\\admin"},       // the alternative domain
      {"SERVER1", "", "\\admin", "\\admin"},               // a backslash anywhere counts
      {"SERVER1", "", "admin\\", "admin\\"},
  };
  for (const Case& c : cases) {
    // User and alternative domain together differ in every row, so the message is enough to find
    // the one that failed.
    EXPECT_EQ(MakeConnectionUser(c.computer, c.altDomain, c.user), c.expected) << c.user << " / " << c.altDomain;
  }
}

// An empty share must leave no trailing backslash, and an empty folder must give the bare file
// name, which StartRemoteService registers when its agentFolder is null or empty.
TEST(RemoteNames, SharesAndAgentPaths) {
  EXPECT_EQ(pushwiz::MakeRemoteName("SERVER1", "ADMIN$"), "\\\\SERVER1\\ADMIN$");
  EXPECT_EQ(pushwiz::MakeRemoteName("SERVER1", ""), "\\\\SERVER1");
  EXPECT_EQ(pushwiz::MakeAgentBinaryPath(""), "pushagent.exe");
  EXPECT_EQ(pushwiz::MakeAgentBinaryPath("C:\\WINNT"), "C:\\WINNT\\pushagent.exe");
  EXPECT_EQ(pushwiz::MakeAgentCopyPath("SERVER1"), "\\\\SERVER1\\ADMIN$\\pushagent.exe");
}

// 3.50 and 3.51 are the two sides of the boundary. 4.0 has a minor number below 51 and still gives
// 272, which shows that the minor counts only under major 3.
TEST(RemoteNames, ServiceTypeFollowsTheWizardsVersion) {
  EXPECT_EQ(pushwiz::AgentServiceType(3, 10), 16u);
  EXPECT_EQ(pushwiz::AgentServiceType(3, 50), 16u);
  EXPECT_EQ(pushwiz::AgentServiceType(3, 51), 272u);
  EXPECT_EQ(pushwiz::AgentServiceType(4, 0), 272u);
  EXPECT_EQ(pushwiz::AgentServiceType(6, 1), 272u);
}

}  // namespace
