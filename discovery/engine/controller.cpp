#include <winsock2.h>

#include "controller.h"

#include <process.h>

#include <cstdio>
#include <cstring>

#include "broadcast.h"
#include "config.h"
#include "echo.h"
#include "engine.h"
#include "log.h"
#include "network.h"
#include "packet_set.h"
#include "products.h"
#include "receivers.h"
#include "registry.h"
#include "replies.h"
#include "security.h"
#include "targets.h"

namespace beaconet {

namespace {

// Milliseconds of one wait. The controller reads it once at start, so a later SetControllerTick
// does not change a running loop.
volatile DWORD g_tick = 60000;
DWORD g_serverProductCode = 0;
char g_domain[16] = {};

constexpr DWORD kKillBound = 10000;
constexpr DWORD kBroadcastBound = 1500;
constexpr DWORD kStopPause = 3000;

// Runs the stop sequence on a thread of its own, so that StopThroughKiller can put a bound on it.
class KillDscvrThread : public DiscoveryThread {
 public:
  int OnStart() override { return 1; }
  DWORD Run() override {
    DebugTrace("KillDscvr Thread started ", 0);
    const DWORD r = DeInitDiscovery(nullptr);
    DebugTrace("KillDscvr Thread stopped ", long(r));
    return r;
  }
};

// What the controller has acquired, null or false until then, which lets Teardown run from any
// stage of start-up. The order of events is tied to the case numbers in RunController; when
// several are signalled the lowest index wins, so shutdown comes first.
struct Controller {
  HANDLE mutex = nullptr;
  HANDLE events[6] = {};  // the wait array: shutdown, sync, watcher, old watcher, by user, configuration
  HANDLE stop = nullptr;
  HKEY watchKey = nullptr;
  DWORD localMask = 0;
  uint8_t command = 0;
  bool receivers = false;
  bool echo = false;
  IPSocketSet* sockets = nullptr;

  HANDLE& shutdown() { return events[0]; }
};

HANDLE CreateNamedEvent(const char* name, BOOL manual, bool usersMaySignal) {
  HANDLE e = CreateEventA(EngineObjectSecurity(usersMaySignal), manual, FALSE, name);
  // A name left behind by someone else must not carry a stale signal.
  if (e != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(e);
  return e;
}

// A registry notification fires once, so this is called again after each signal and reuses the
// open key. A failure is logged and the engine runs on without the watch.
void ArmConfigWatch(Controller& c) {
  if (c.watchKey == nullptr) {
    char base[kHelperPathSize];
    char path[kHelperPathSize + 16];
    FetchRegistryPath(kMsgImplementationKey, base, sizeof base);
    std::snprintf(path, sizeof path, "%s\\Admin\\Watch", base);
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, const_cast<char*>(kKeyClass), 0, KEY_ALL_ACCESS, nullptr,
                              &c.watchKey, nullptr);
    if (rc != ERROR_SUCCESS) {
      c.watchKey = nullptr;
      SetLastError(DWORD(rc));
      DWORD code = 0;
      LogWarning(kMsgOpenKey, kKindError, path, GetErrorText(&code));
      return;
    }
  }
  const LONG rc = RegNotifyChangeKeyValue(c.watchKey, TRUE, REG_NOTIFY_CHANGE_LAST_SET, c.events[5], TRUE);
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    DWORD code = 0;
    LogWarning(kMsgOpenKey, kKindError, "Admin\\Watch", GetErrorText(&code));
  }
}

// The configuration list gets CmdConfigInfo whatever the command, because BuildConfigList leaves
// the set empty for a query or bye-bye.
void BuildBoth(int command, int cause) {
  BuildProductList(command, g_state.computerName, g_domain, g_serverProductCode, cause);
  BuildConfigList(CmdConfigInfo, g_state.computerName, g_domain, g_serverProductCode, cause);
}

// Starts the network targets for the mask (a running thread is asked for a
// pass instead), or stops a running pass when the mask does not want them.
void StartTargets(Controller& c, int cause) {
  CTargetsNT& targets = TargetsNT();
  if (targets.IsTargetsDiscoveryEnabled(c.localMask))
    targets.StartNTDscvr(AnnouncementSet(), c.sockets, c.localMask, cause);
  else
    targets.StopNTDscvr();
}

void Send(int command, int cause) {
  SendCommand(command, g_state.computerName, g_domain, g_serverProductCode, cause);
  Settings().NoteQuerySent(command);
}

// Every way out of the controller passes here, so no thread outlives it and
// the mutex is never left held. Idempotent.
void Teardown(Controller& c) {
  if (c.echo) {
    DebugTrace("Stop TCP server ", 0);
    EchoServerStop();
    c.echo = false;
  }
  // Also after the stop sequence: one that was cut off at its bound may have
  // left receivers behind. Both calls do nothing when all has ended.
  if (c.receivers) {
    if (c.stop) SetEvent(c.stop);
    Keeper().CleanUp();
    StopReceivers();
  }
  Keeper().CleanUp();
  c.receivers = false;
  ResetDispatch();
  CloseProductsKeys();
  // Before the sockets go: the targets thread sends through them.
  TargetsNT().DeinitDscvrThread();
  if (c.sockets) {
    SetSocketSet(nullptr);
    delete c.sockets;
    c.sockets = nullptr;
  }
  if (c.watchKey) RegCloseKey(c.watchKey);
  c.watchKey = nullptr;
  for (HANDLE& e : c.events) {
    if (e) CloseHandle(e);
    e = nullptr;
  }
  if (c.stop) CloseHandle(c.stop);
  c.stop = nullptr;
  if (c.mutex) {
    ReleaseMutex(c.mutex);
    CloseHandle(c.mutex);
    c.mutex = nullptr;
  }
  DebugTrace("Stop Controlling Center", 0);
}

void StopThroughKiller(Controller& c) {
  if (c.echo) {
    DebugTrace("Stop TCP server ", 0);
    EchoServerStop();
    c.echo = false;
  }
  KillDscvrThread killer;
  if (killer.Start()) {
    // Ended by termination, it may hold the dispatcher's locks (the bye-bye
    // removes the computer's own entry through it).
    if (killer.StopWithin(kKillBound)) AbandonDispatch();
  } else {
    DeInitDiscovery(nullptr);
  }
}

// Returns 0 when the products cannot be read, and the callers then end the engine. On success the
// mask goes to the dispatcher and to ConfigSet, where UpdateConfig tests it.
int ReadProducts(Controller& c) {
  HANDLE watch[2] = {c.events[2], c.events[3]};
  if (!ReadLocalProducts(g_state.computerName, &g_serverProductCode, &c.localMask, watch)) return 0;
  EngineDispatcher().SetOwnName(g_state.computerName);
  EngineDispatcher().SetLocalMask(c.localMask);
  ConfigSet().LocalMask = c.localMask;
  return 1;
}

// The next wake-up of the controller's loop: an index of the wait array, a
// time-out or a failure. A reply round that ends by its time bound asks for
// the next round at once, and the sync event comes before the others in the
// array: while rounds continue, the other events (the shut-down first) are
// looked at without waiting before each round, and a tick that ran out
// during the rounds is a time-out. The tick is counted from tickStart.
DWORD NextWake(Controller& c, bool continuing, DWORD timeout, DWORD tickStart) {
  if (continuing) {
    static const DWORD kIndex[5] = {0, 2, 3, 4, 5};
    HANDLE others[5] = {c.events[0], c.events[2], c.events[3], c.events[4], c.events[5]};
    const DWORD r = WaitForMultipleObjects(5, others, FALSE, 0);
    if (r < WAIT_OBJECT_0 + 5) return WAIT_OBJECT_0 + kIndex[r - WAIT_OBJECT_0];
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + 5) return WAIT_ABANDONED_0 + kIndex[r - WAIT_ABANDONED_0];
    if (r == WAIT_FAILED) return r;
    if (timeout != INFINITE && GetTickCount() - tickStart >= timeout) return WAIT_TIMEOUT;
  }
  DWORD wait = timeout;
  if (timeout != INFINITE) {
    const DWORD spent = GetTickCount() - tickStart;
    wait = spent >= timeout ? 0 : timeout - spent;
  }
  return WaitForMultipleObjects(6, c.events, FALSE, wait);
}

// returnToCaller is set when the caller gets the result back instead of the
// thread ending with it.
DWORD RunController(DWORD* mode, bool* returnToCaller) {
  Controller c;
  g_state.debugFlags = mode ? *mode : 0;

  // One call decides: whoever creates the mutex runs the engine.
  SECURITY_ATTRIBUTES* security = EngineObjectSecurity(false);
  c.mutex = CreateMutexA(security, FALSE, kEngineMutex);
  const DWORD mutexError = GetLastError();
  if (c.mutex != nullptr && mutexError == ERROR_ALREADY_EXISTS) {
    CloseHandle(c.mutex);
    return 0;
  }
  if (c.mutex == nullptr) return mutexError == ERROR_ACCESS_DENIED ? 0 : DWORD(-1);

  RenewDispatch();  // a run before this one may have ended a thread by termination
  c.shutdown() = OpenEventA(EVENT_ALL_ACCESS, FALSE, kShutdownEvent);
  if (c.shutdown() == nullptr) {
    const DWORD error = GetLastError();
    Teardown(c);
    *returnToCaller = true;
    SetLastError(error);
    return error;
  }
  InstallCrashFilter("beaconet.log", nullptr);

  c.stop = CreateNamedEvent(kStopEvent, TRUE, false);
  c.events[2] = c.stop ? CreateNamedEvent(kWatcherEvent, FALSE, false) : nullptr;
  c.events[3] = c.events[2] ? CreateNamedEvent(kOldWatcherEvent, FALSE, false) : nullptr;
  c.events[5] = c.events[3] ? CreateNamedEvent(kConfigEvent, FALSE, true) : nullptr;
  if (c.events[5]) ArmConfigWatch(c);
  c.events[4] = c.events[5] ? CreateNamedEvent(kByUserEvent, FALSE, true) : nullptr;
  c.events[1] = c.events[4] ? CreateNamedEvent(kSyncEvent, FALSE, false) : nullptr;
  if (!c.stop || !c.events[1] || !c.events[2] || !c.events[3] || !c.events[4] || !c.events[5]) {
    DWORD error = 0;
    const char* text = GetErrorText(&error);
    if (c.events[4] && !c.events[1]) LogWarning(kMsgNoEvent, kKindError, text);
    else LogError(kMsgNoEvent, kKindError, text);
    Teardown(c);
    return error;
  }

  const int frequency = Settings().ReadBroadcastInterval();
  const DWORD timeout = frequency == -1 ? INFINITE : g_tick;
  int intervals = frequency;

  c.sockets = new IPSocketSet();
  SetSocketSet(c.sockets);
  const bool winsock = c.sockets->WinsockStarted();
  const DWORD bcast = Settings().ReadTransport(0, winsock ? 2 : 1);
  const DWORD reply = Settings().ReadTransport(1, winsock ? 3 : 1);
  c.sockets->InitSockets(bcast, reply);
  SetAnnouncementAddress(c.sockets->LocalAddress());
  if (winsock) {
    c.echo = EchoServerInit(c.sockets->LocalAddress(), c.sockets->EchoPort()) == 0;
    DebugTrace(c.echo ? "TCP echo server started" : "TCP echo server failed", 0);
  }

  const DWORD bootDelay = ReadSettingOr("BCastBootDelay", 5000);
  DWORD retries = ReadSettingOr("BCastBootRetry", 12);
  if (retries == 0) retries = 12;
  char domain[64] = {};
  DWORD size = 16;
  BOOL found = GetNTDomainName(nullptr, domain, &size);
  while (!found && retries-- > 0) {
    DebugTrace("Failed to get domain", 0);
    if (WaitForSingleObject(c.shutdown(), bootDelay) == WAIT_OBJECT_0) break;  // a stop during start-up
    size = 16;
    found = GetNTDomainName(nullptr, domain, &size);
  }
  std::snprintf(g_domain, sizeof g_domain, "%.15s", found ? domain : "");

  ClearDiscoveryTable();
  if (!ReadProducts(c)) {
    Teardown(c);
    return 0;
  }
  CommandFromBehaviorMask(c.localMask, &c.command);
  BuildBoth(c.command, 1);
  StartTargets(c, 1);
  StartQuery();  // a receiver that cannot start is logged; the others run
  c.receivers = true;
  if (Settings().ReadEnableQueryAtStart() && c.command != 0) Send(c.command, 1);

  DWORD result = 0;
  // Set while a reply round left targets queued: the next round continues it.
  bool continuing = false;
  DWORD tickStart = GetTickCount();
  for (bool running = true; running;) {
    const DWORD r = NextWake(c, continuing, timeout, tickStart);
    // A round that continues the last one is no new wake-up: under a queue
    // that stays full the periodic step still comes.
    const bool continued = r == WAIT_OBJECT_0 + 1 && continuing;
    if (r == WAIT_TIMEOUT) {
      tickStart = GetTickCount();
      if (--intervals > 0) continue;
    }
    if (!continued) intervals = frequency;
    switch (r) {
      case WAIT_TIMEOUT:
        CommandFromBehaviorMask(c.localMask, &c.command);
        BuildBoth(c.command, 2);
        if (c.command != 0) Send(c.command, 2);
        break;
      case WAIT_OBJECT_0:
        StopThroughKiller(c);
        result = 0;
        running = false;
        break;
      case WAIT_OBJECT_0 + 1:
        c.command = (c.localMask & kMaskAnnounce) ? CmdAnnounce : 0;
        if (c.command == CmdAnnounce) {
          BuildBoth(CmdAnnounce, 0);
          Send(CmdAnnounce, 0);
        } else {
          Replies().Clear();  // a computer that does not answer keeps no queue
        }
        continuing = !Replies().IsEmpty();
        break;
      case WAIT_OBJECT_0 + 2:
      case WAIT_OBJECT_0 + 3:
      case WAIT_OBJECT_0 + 4: {
        const int cause = r == WAIT_OBJECT_0 + 4 ? 0 : 4;
        if (!ReadProducts(c)) {
          // The products cannot be read any more: leave the network as at a stop.
          StopThroughKiller(c);
          result = 0;
          running = false;
          break;
        }
        if ((c.localMask & ~kMaskAnnounce) == 0) ClearDiscoveryTable();
        CommandFromBehaviorMask(c.localMask, &c.command);
        BuildBoth(c.command, cause);
        StartTargets(c, 2);
        if (Settings().ReadEnableQueryAtChange() && c.command != 0) Send(c.command, 4);
        break;
      }
      case WAIT_OBJECT_0 + 5:
        ArmConfigWatch(c);
        ConfigSet().LocalMask = c.localMask;
        BuildBoth(CmdAnnounce, 4);
        Send(CmdAnnounce, 4);
        break;
      case WAIT_FAILED:
        DeInitDiscovery(nullptr);
              result = 2;
        running = false;
        break;
      case WAIT_ABANDONED_0:
      case WAIT_ABANDONED_0 + 1:
      case WAIT_ABANDONED_0 + 2:
      case WAIT_ABANDONED_0 + 3:
        StopThroughKiller(c);
        result = 2;
        running = false;
        break;
      default:
        c.command = 0;
        break;
    }
    if (!continued) tickStart = GetTickCount();
  }
  Teardown(c);
  return result;
}

}  // namespace

void SetControllerTick(DWORD milliseconds) { g_tick = milliseconds ? milliseconds : 60000; }

// The bye-bye goes first, while the sockets and receivers still exist; the stop event is set only
// after the pause. Returns 1 when that event cannot be opened, and the remaining threads are then
// left to Teardown.
DWORD DeInitDiscovery(DWORD*) {
  DebugTrace("DeInitDiscovery is started by sending bye-bye", 0);
  SendByeBye(g_state.computerName, g_serverProductCode);
  CloseProductsKeys();
  TargetsNT().StopNTDscvr();
  // Each broadcast thread still present takes the full bound off the pause, even if it ended
  // sooner: none leaves 3000 ms, one 1500, two 0.
  DWORD pause = kStopPause;
  for (int i = 0; i < 2; ++i) {
    CBrdcast* b = Keeper().Slot(i);
    if (b == nullptr || b->Thread() == nullptr) continue;
    Keeper().WaitSlot(i, kBroadcastBound);
    pause = pause > kBroadcastBound ? pause - kBroadcastBound : 0;
  }
  // The rest of the pause lets the bye-bye's datagrams leave before the
  // sockets close; it is cut short by nothing but its own bound.
  if (pause > 0) Sleep(pause);
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEvent);
  if (stop == nullptr) return 1;
  SetEvent(stop);
  CloseHandle(stop);
  TargetsNT().DeinitDscvrThread();
  Keeper().CleanUp();
  StopReceivers();
  return 0;
}

// Makes the controller read the products again and rebuild its packets, with cause 0. Returns 0 or
// the Windows error code, for instance when no engine is running and the event does not exist.
DWORD SetDscvByUser() {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, kByUserEvent);
  if (e == nullptr) {
    const DWORD error = GetLastError();
    DebugTrace("Failed to open szEvInitBrdByUser event in SetDscvByUser", long(error));
    return error;
  }
  DWORD result = 0;
  if (!SetEvent(e)) {
    result = GetLastError();
    DebugTrace("Failed to set szEvInitBrdByUser event in SetDscvByUser", long(result));
  }
  CloseHandle(e);
  return result;
}

}  // namespace beaconet

// Normally ends the calling thread, so it needs a thread of its own; the result comes back only
// when the shutdown event could not be opened. _endthreadex does not unwind the stack, so the
// objects with destructors live in RunController, which has returned by then.
extern "C" DWORD WINAPI InitDiscovery(DWORD* mode) {
  bool returnToCaller = false;
  const DWORD result = beaconet::RunController(mode, &returnToCaller);
  if (returnToCaller) return result;
  _endthreadex(result);
  return result;
}
