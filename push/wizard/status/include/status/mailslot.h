#pragma once
// The wizard's mailslot "status": created once per process at start-up, read
// by the status dialog on the GUI thread, written by every pushed setup and by
// the push engine's own failures.
#include <windows.h>

#include <cstddef>

#include "status/status_model.h"

namespace pushwiz {

// Creates \\.\mailslot\status (any message size, reads never wait, default
// security) once per process; a second call returns the first one's result.
// 0 or the error of CreateMailslotA. The caller shows string 57426 on failure.
DWORD CreateStatusMailslot();
// The handle made by CreateStatusMailslot, or INVALID_HANDLE_VALUE.
HANDLE StatusMailslot();
void CloseStatusMailslot();

// Writes one "computer\phase\status" into the local mailslot. TRUE when the
// whole message was written.
BOOL PostLocalStatus(const char* computer, int phase, int status);

// Reads the waiting messages of a mailslot in arrival order, at most
// maxMessages, and hands each non-empty one to `handle`. Every read is given
// at least the reported size and one byte, so a zero-length message is taken
// out too (under Wine it would hold back all later ones). Returns the number
// of messages read.
using StatusMessageHandler = void (*)(void* context, const char* data, std::size_t size);
int DrainStatusMailslot(HANDLE mailslot, int maxMessages, StatusMessageHandler handle, void* context);

// One tick of the status dialog's timer: with at least one target, up to
// kMaxMessagesPerTick waiting messages are applied to the rows and targets;
// `finished` is called for each message that completed or failed a target
// (the dialog cancels that computer's ADMIN$ and IPC$ connections). Returns
// the number of messages read.
using StatusFinishedHandler = void (*)(void* context, int target);
int HandleStatusTick(HANDLE mailslot, StatusModel& model, StatusRowList& rows, StatusFinishedHandler finished,
                     void* context);

}  // namespace pushwiz
