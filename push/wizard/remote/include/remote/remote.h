#pragma once
// The two channels the wizard uses to reach a target as its administrator: a
// network connection to one of its shares, and its service control manager,
// through which the agent pushagent is registered, started, stopped and
// removed as a temporary service. GUI thread; every call blocks until the
// target answers.
#include <windows.h>
#include <winsvc.h>

#include "remote/remote_names.h"

namespace pushwiz {

// The agent's start is polled every 4000 ms, at most this many times (one
// minute: longer than the service control manager itself waits for a start).
constexpr DWORD kServicePollMs = 4000;
constexpr int kServicePollBound = 15;

// A stopping service is asked again every so often, for at most this long
// in all; the agent reports stop-pending with a wait hint of 0. Its process
// ends a few hundred ms after the stop: a finer poll sees that sooner.
constexpr DWORD kStopPollMinMs = 50;
constexpr DWORD kStopPollMaxMs = 1000;
constexpr DWORD kStopWaitBoundMs = 30000;

// The agent's file stays locked for a moment after its service has stopped.
constexpr int kAgentDeleteTries = 10;
constexpr DWORD kAgentDeleteRetryMs = 500;

// Connects to \\computer\share (or \\computer) with the account built by
// MakeConnectionUser; a null or empty user connects with the caller's own
// account. cancelAtOnce: a successful connection is cancelled (forced) before
// returning. errorBox: a failure shows the system's text for the error.
// Returns 0 or the error of WNetAddConnection2A; ERROR_INVALID_PARAMETER
// without a computer or a password.
DWORD ConnectRemoteShare(const char* computer, const char* altDomain, const char* user, const char* password,
                         const char* share, BOOL cancelAtOnce, BOOL errorBox);

// Registers the agent on the computer under its service name (a leftover
// registration of an earlier push is stopped and removed first), starts it
// and polls it until it runs. agentFolder: the agent file's folder on the
// target, empty for the target's Windows folder. A registration whose start
// failed is removed again; the agent's file stays.
BOOL StartRemoteService(const char* computer, const char* agentFolder);

// 0, or the Win32 error of opening the computer's service control manager or
// of the creation.
DWORD CreateRemoteService(const char* computer, const char* serviceName, const char* displayName,
                          const char* binaryPath, DWORD startType);

// Stops and deletes the service, then deletes the agent's copy in the
// computer's ADMIN$ (a few tries; a file still held stays). 0, or the Win32
// error of the first step that failed (the file is then left alone).
DWORD RemoveRemoteService(const char* computer, const char* serviceName);

// Stops an open service and waits, for at most kStopWaitBoundMs of elapsed
// time, until it reports stopped. The handle needs SERVICE_QUERY_STATUS and SERVICE_STOP.
void StopServiceAndWait(SC_HANDLE service);

// Every wait of the operations above goes through this function (Sleep unless
// replaced), so that tests see the polls without their real length. Returns
// the previous one; nullptr restores Sleep.
using RemoteWaitFunction = void (*)(DWORD milliseconds);
RemoteWaitFunction SetRemoteWaitFunction(RemoteWaitFunction wait);

// The clock that the stop wait measures its bound with, in milliseconds
// (GetTickCount unless replaced). Returns the previous one; nullptr restores
// GetTickCount.
using RemoteClockFunction = DWORD (*)();
RemoteClockFunction SetRemoteClockFunction(RemoteClockFunction clock);

}  // namespace pushwiz
