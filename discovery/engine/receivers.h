#pragma once
// The mailslot and UDP receivers, the engine's dispatcher over the discovery
// table, the reply queue that the receivers fill and the table's clearing.
#include <winsock2.h>
#include <windows.h>

#include <deque>

#include "dispatch.h"
#include "packet_set.h"
#include "threads.h"

namespace beaconet {

constexpr DWORD kReceiveBuffer = 4096;
constexpr DWORD kDefaultMailslotPoll = 3000;

// First in, first out, under its own lock. Bounded: a flood of queries cannot
// grow it without limit; a target already waiting is not queued twice, and
// one address that came by UDP (where each answer may cost a TCP connection)
// has at most kMaxTargetsPerAddress targets waiting, whatever names it sends.
class ReplyQueue {
 public:
  static constexpr size_t kMaxTargets = 1024;
  static constexpr size_t kMaxTargetsPerAddress = 8;
  bool Push(const ReplyTarget& target);
  bool Pop(ReplyTarget* target);
  bool IsEmpty() const;
  ReplyTarget Front() const;
  size_t Count() const;
  void Clear();

 private:
  mutable CriticalSectionLock lock_;
  std::deque<ReplyTarget> targets_;
};

ReplyQueue& Replies();
Dispatcher& EngineDispatcher();

// After a thread that may have been inside the dispatch (a receiver, an echo
// worker, the stopper) was ended by termination: nothing enters the dispatcher
// or the reply queue again, received packets are dropped, until
// RenewDispatch gives both anew, which it does only once no receiver and no
// echo thread runs (true when it did).
void AbandonDispatch();
bool DispatchAbandoned();
bool RenewDispatch();
// At the end of a run: a new dispatcher after a termination, else the reply
// queue emptied.
void ResetDispatch();

int UpdateServer(const uint8_t* bytes, uint32_t length, int transport, uint32_t fromAddress);
int UpdateProduct(const uint8_t* packet, uint32_t length, int operation);
// Removes a server's entry from the table and the sender map.
int DeleteServerEntry(const char* name);
int ClearDiscoveryTable();
BOOL DeleteKeyTree(HKEY root, const char* path);
void SetLocalProductInfo(const PacketSet& set, size_t count);
void SignalReplyPending();

DWORD StartQuery();
void StopReceivers();

}  // namespace beaconet
