#pragma once
// The wizard's side of the SetupLauncher interface: one fresh, authenticated
// binding per call to the agent on a target. Every failure (binding,
// transport, the agent's answer, an exception of the runtime) is result 1.
#include "SetupLauncher.h"  // TargetAccount and the stubs
#include "records.h"        // TargetRecord

// The account that authenticates a call is the target's record: its user name
// ("DOMAIN\USER", or a user alone in the target's own domain) and password.

// 0 and *driveLetter set to the agent's first fixed drive with more than
// requiredKB free; 1 otherwise, *driveLetter untouched.
int RpcFindFirstHardDriveOn(const char* computerName, long requiredKB, char* driveLetter,
                            const TargetRecord* logon);

// Calls the computer named in account->computerName. 0 when the agent took the
// call and answered 0; 1 otherwise (also, without a call, for a null string,
// account or logon).
int RpcLaunchSetupOn(const char* hostComputer, const char* setupDir, const char* setupCommand,
                     const TargetAccount* account, const TargetRecord* logon);

// Zeroes the account and copies computer and user name; the password stays empty.
void PackTargetAccount(TargetAccount* account, const TargetRecord* target);
