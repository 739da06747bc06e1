#pragma once
// The TCP echo service: a listener and five workers that receive packets from
// peers answering over TCP, dispatch them and acknowledge each batch with the
// computer's name.
#include <windows.h>

#include <cstdint>

namespace beaconet {

constexpr int kEchoWorkers = 5;
constexpr size_t kSessionSlots = 500;
// A peer answers one set at a time; with two sessions at most, one peer
// never holds more than two of the five workers, however long it keeps them.
constexpr size_t kMaxSessionsPerPeer = 2;
constexpr DWORD kEchoBuffer = 8192;

// 0 when the listener and the workers run.
int EchoServerInit(uint32_t localAddress, uint16_t echoPort);
void EchoServerStop();
bool EchoServiceRunning();

// Dispatches the whole packets at the front of bytes; *used is how many bytes
// they took (a packet split across receives stays for the next one). FALSE
// when a bye-bye, an unknown command or an impossible length ends the session.
BOOL ProcessEchoData(const uint8_t* bytes, uint32_t length, uint32_t* used);

// The time one session may hold a worker (0: the default, 30 s); for tests.
void SetEchoSessionLimit(DWORD milliseconds);

}  // namespace beaconet
