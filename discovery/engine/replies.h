#pragma once
// Every send of the engine: SendCommand stores the computer's own packets,
// joins the configuration packets and routes the set either to the broadcast
// keeper or, one target after the other, to the servers that asked
// (SendPeer). Also the bye-bye and the client side of the TCP echo service.
#include <winsock2.h>
#include <windows.h>

#include "packet_set.h"
#include "receivers.h"

namespace beaconet {

// The configuration packets (command 104), built by BuildConfigList.
PacketSet& ConfigSet();

int SendCommand(int command, const char* computerName, const char* domain, DWORD serverProductCode, int cause);
int RouteCommand(const PacketSet& set, size_t count, int cause);
void SendByeBye(const char* computerName, DWORD serverProductCode);
int SendPeer(const PacketSet& set, DWORD replyTransports, ReplyQueue& queue);

int EchoConnect(uint32_t address, uint16_t port, SOCKET* connected);
int EchoSend(SOCKET s, const uint8_t* bytes, int length);

}  // namespace beaconet
