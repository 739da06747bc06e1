/*
 * Owns the process's one status mailslot and carries messages through it in both directions.
 * Posting opens the slot by name as a client, while reading uses the handle kept here, so the slot
 * must be created before either can work. A timer tick drains the waiting messages through a
 * callback that applies each to the model and reports finished targets.
 */
#include "status/mailslot.h"

#include <string>
#include <vector>

#include "platform/handles.h"
#include "status/status_report.h"

namespace pushwiz {

namespace {

HANDLE g_mailslot = INVALID_HANDLE_VALUE;
DWORD g_createError = ERROR_INVALID_HANDLE;
bool g_created = false;

}  // namespace

DWORD CreateStatusMailslot() {
  // A failed creation is remembered too: later calls return the same error without a retry until
  // CloseStatusMailslot resets the state.
  if (g_created) return g_createError;
  g_created = true;
  g_mailslot = CreateMailslotA(kStatusMailslotName, 0, 0, nullptr);
  g_createError = g_mailslot == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return g_createError;
}

HANDLE StatusMailslot() { return g_mailslot; }

void CloseStatusMailslot() {
  if (g_mailslot != INVALID_HANDLE_VALUE) CloseHandle(g_mailslot);
  g_mailslot = INVALID_HANDLE_VALUE;
  g_created = false;
  g_createError = ERROR_INVALID_HANDLE;
}

BOOL PostLocalStatus(const char* computer, int phase, int status) {
  const std::string message = FormatStatusReport(computer, phase, status);
  HANDLE slot = CreateFileA(kStatusMailslotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  const BOOL ok = WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
  CloseHandle(slot);
  // A short write counts as failure, since a cut message could be read as another phase or status.
  return ok && written == message.size();
}

int DrainStatusMailslot(HANDLE mailslot, int maxMessages, StatusMessageHandler handle, void* context) {
  if (mailslot == INVALID_HANDLE_VALUE || mailslot == nullptr) return 0;
  std::vector<char> buffer;
  int read = 0;
  while (read < maxMessages) {
    DWORD next = MAILSLOT_NO_MESSAGE;
    DWORD waiting = 0;
    if (!GetMailslotInfo(mailslot, nullptr, &next, &waiting, nullptr)) break;
    // Wine reports a zero-length message as next=0 with a count of 0 and
    // holds every later message behind it, so the size alone decides: only
    // MAILSLOT_NO_MESSAGE means that nothing waits. With nothing there after
    // all, the read fails at once (read time-out 0).
    (void)waiting;
    if (next == MAILSLOT_NO_MESSAGE) break;
    // A zero-length message still gets one byte of buffer, so data() points at real storage.
    buffer.resize(next > 0 ? next : 1);
    DWORD got = 0;
    const BOOL ok = ReadFile(mailslot, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    // Counted before the result is checked, so empty messages also use up maxMessages and cannot
    // keep the loop running.
    ++read;
    // Wine fails the read of a zero-length message (109) but takes it out.
    if (!ok && next != 0) break;
    if (got > 0 && handle != nullptr) handle(context, buffer.data(), got);
  }
  return read;
}

namespace {

struct TickContext {
  StatusModel* model;
  StatusRowList* rows;
  StatusFinishedHandler finished;
  void* context;
};

void ApplyMessage(void* context, const char* data, std::size_t size) {
  auto* tick = static_cast<TickContext*>(context);
  const StatusUpdate update = tick->model->HandleMessage(data, size, *tick->rows);
  // The model has already updated the row and the target's status when the callback runs.
  if (update.finished && tick->finished != nullptr) tick->finished(tick->context, update.target);
}

}  // namespace

int HandleStatusTick(HANDLE mailslot, StatusModel& model, StatusRowList& rows, StatusFinishedHandler finished,
                     void* context) {
  // Without targets nothing is read, and waiting messages stay in the slot.
  if (model.count() < 1) return 0;
  // The context can live on the stack because the drain calls ApplyMessage only before it returns.
  TickContext tick = {&model, &rows, finished, context};
  return DrainStatusMailslot(mailslot, kMaxMessagesPerTick, ApplyMessage, &tick);
}

}  // namespace pushwiz
