// The RPC server of the SetupLauncher interface and its two procedures.
#include "SetupLauncher.h"
#include "agent.h"
#include "drive_choice.h"
#include "launch_setup.h"

namespace pushagent {
namespace {

// Registered in this order; one of them is enough.
const char* const kProtocolSequences[] = {"ncalrpc", "ncacn_ip_tcp", "ncacn_np", "ncadg_ip_udp"};
constexpr unsigned kCallsPerProtocolSequence = 3;
constexpr unsigned kMinimumListeningThreads = 3;
constexpr unsigned kMaximumConcurrentCalls = 1234;
constexpr DWORD kStartWaitHint = 3000;

bool ReportStarting() { return ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint); }

DWORD ReportError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

// The caller must have authenticated with the Windows NT service at packet
// integrity or higher and be an administrator of this computer. binding is
// the server's own handle of the call, which RpcBindingInqAuthClient and
// RpcImpersonateClient accept like a null handle (the current call). That
// holds only with widl's mixed-mode stubs: its interpreted ones (-Oif and
// -Oicf give the same format string) marshal an explicit handle_t as a long,
// so the request began with the client's handle value and the routine got
// that value as its binding; asking it then gave 1702 or 1701, or faulted.
// Those errors came from the stubs, not from the runtime. The server principal
// is not asked for: Wine answers 14 when it is.
DWORD CheckCaller(handle_t binding) {
  RPC_AUTHZ_HANDLE privileges = nullptr;
  unsigned long level = 0, service = 0, authorization = 0;
  if (RpcBindingInqAuthClientA(binding, &privileges, nullptr, &level, &service, &authorization) !=
      RPC_S_OK)
    return ERROR_ACCESS_DENIED;
  if (service != RPC_C_AUTHN_WINNT || level < RPC_C_AUTHN_LEVEL_PKT_INTEGRITY)
    return ERROR_ACCESS_DENIED;

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &administrators))
    return ERROR_ACCESS_DENIED;
  BOOL member = FALSE;
  BOOL checked = FALSE;
  if (RpcImpersonateClient(binding) == RPC_S_OK) {
    checked = CheckTokenMembership(nullptr, administrators, &member);
    if (RpcRevertToSelf() != RPC_S_OK) checked = FALSE;  // never go on as the caller
  }
  FreeSid(administrators);
  return checked && member ? 0 : ERROR_ACCESS_DENIED;
}

}  // namespace

namespace {

// Authentication, listening, and the wait until listening stops.
DWORD AuthenticateAndListen() {
  if (!ReportStarting()) return ReportError();
  RPC_STATUS status = RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr);
  if (status != RPC_S_OK) return status;

  if (!ReportStarting()) return ReportError();
  status = RpcServerListen(kMinimumListeningThreads, kMaximumConcurrentCalls, TRUE);
  if (status != RPC_S_OK) {
    SetLastError(status);
    LogServiceError("Service Listen Fails");
    return status;
  }
  ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0);
  RpcMgmtWaitServerListen();
  return 0;
}

// The registered interface's endpoints in the endpoint mapper for as long as
// the server listens.
DWORD ServeRegisteredInterface() {
  if (!ReportStarting()) return ReportError();
  RPC_BINDING_VECTOR* bindings = nullptr;
  RPC_STATUS status = RpcServerInqBindings(&bindings);
  if (status != RPC_S_OK) return status;

  DWORD result = 0;
  status = RpcEpRegisterA(SetupLauncher_v1_0_s_ifspec, bindings, nullptr, nullptr);
  if (status != RPC_S_OK) {
    SetLastError(status);
    LogServiceError("RPCEpRegister Failss");
    result = status;
  } else {
    result = AuthenticateAndListen();
    RpcEpUnregister(SetupLauncher_v1_0_s_ifspec, bindings, nullptr);
  }
  RpcBindingVectorFree(&bindings);
  return result;
}

}  // namespace

DWORD RunRpcServer() {
  bool anyProtocol = false;
  RPC_STATUS status = RPC_S_NO_PROTSEQS;
  for (const char* sequence : kProtocolSequences) {
    if (!ReportStarting()) return ReportError();
    const RPC_STATUS used = RpcServerUseProtseqA(
        reinterpret_cast<RPC_CSTR>(const_cast<char*>(sequence)), kCallsPerProtocolSequence, nullptr);
    if (used == RPC_S_OK)
      anyProtocol = true;
    else
      status = used;
  }
  if (!anyProtocol) {
    SetLastError(status);
    LogServiceError("RpcServerUseProtseq() failed\n");
    return status;
  }

  if (!ReportStarting()) return ReportError();
  status = RpcServerRegisterIf(SetupLauncher_v1_0_s_ifspec, nullptr, nullptr);
  if (status != RPC_S_OK) return status;
  const DWORD result = ServeRegisteredInterface();
  // Waits for calls still running, so nothing of the interface outlives the server.
  RpcServerUnregisterIf(SetupLauncher_v1_0_s_ifspec, nullptr, TRUE);
  return result;
}

void StopRpcServer() { RpcMgmtStopServerListening(nullptr); }

}  // namespace pushagent

// The procedures, run on the runtime's threads.

error_status_t __cdecl RPCLaunchSetup(handle_t binding, const char* hostComputer,
                                      const char* setupDir, const char* setupCommand, TargetAccount) {
  if (const DWORD denied = pushagent::CheckCaller(binding)) return denied;
  return pushagent::LaunchSetup(hostComputer, setupDir, setupCommand);
}

error_status_t __cdecl RPCFindFirstHardDrive(handle_t binding, LONG requiredKB, char* driveLetter) {
  *driveLetter = 0;
  if (const DWORD denied = pushagent::CheckCaller(binding)) return denied;
  return pushagent::FindFirstHardDrive(requiredKB, driveLetter, pushagent::SystemDriveProbe());
}
