#include "engine/push_engine.h"

#include <cstring>

#include "remote/remote_names.h"

namespace pushwiz {

namespace {

constexpr int kStatusFailedValue = 3;

// The length is bounded by the field, so a name that fills it without a terminator is still read
// correctly.
std::string NameOf(const TargetRecord& target) {
  return std::string(target.ComputerName, strnlen(target.ComputerName, sizeof target.ComputerName));
}

}  // namespace

bool CopyServiceBinary(const TargetRecord& target, PushSteps& steps, int* phase) {
  *phase = kPhaseInProgressValue;
  const std::string computer = NameOf(target);
  const std::string to = MakeAgentCopyPath(computer);
  const std::string from = steps.SourceFolderFor(computer.c_str()) + kAgentFile;
  DWORD error = steps.CopyOneFile(from.c_str(), to.c_str());
  if (error != 0) {
    *phase = CopyErrorToPhase(error);
    // Only this error earns a second try, and the second result replaces the first: 32 then 0
    // gives phase 5, 32 then 112 gives 7.
    if (error == ERROR_SHARING_VIOLATION) {
      // An agent of an earlier push still runs from that file.
      steps.RemoveService(computer.c_str());
      *phase = CopyErrorToPhase(steps.CopyOneFile(from.c_str(), to.c_str()));
    }
  }
  if (*phase != kPhaseInProgressValue) return false;
  steps.ClearReadOnly(to.c_str());
  return true;
}

bool CopySetupSources(const TargetRecord& target, const PushSettings& settings, const std::string& workFolder,
                      const std::string& sourcesFolder, PushSteps& steps, int* phase) {
  *phase = kPhaseInProgressValue;
  const std::string computer = NameOf(target);
  const bool local = steps.IsLocal(computer.c_str());
  const std::string work = MakeAdminSharePath(computer, workFolder, local);
  const std::string sources = MakeAdminSharePath(computer, sourcesFolder, local);
  // The agent starts the setup from here as LocalSystem: a folder that others
  // may change is never used.
  DWORD error = steps.CreateWorkFolder(work.c_str());
  if (error == 0) error = steps.CreateWorkFolder(sources.c_str());
  if (error != 0) {
    *phase = CopyErrorToPhase(error);
    return false;
  }
  *phase = CopyErrorToPhase(steps.CopyTree(steps.SourceFolderFor(computer.c_str()).c_str(), sources.c_str()));
  if (*phase != kPhaseInProgressValue) return false;

  if (settings.hasSettings) {
    // No folder of the target's own: nothing of another target's is sent.
    std::string config = steps.ConfigDir(computer.c_str());
    if (!config.empty() && steps.HasAnyFile(config.c_str())) {
      if (config.back() != '\\') config += '\\';
      const DWORD copied = steps.CopyTree(config.c_str(), sources.c_str());
      steps.DeleteTree(config.c_str());
      *phase = CopyErrorToPhase(copied);
      if (*phase != kPhaseInProgressValue) return false;
    }
  }
  return true;
}

int InstallOnTarget(const TargetRecord& target, const PushSettings& settings, PushSteps& steps) {
  int phase = kPhaseInProgressValue;
  int status = kStatusFailedValue;
  const std::string computer = NameOf(target);
  steps.ConnectAdminShare(target);  // a failed connection shows in the agent copy

  if (CopyServiceBinary(target, steps, &phase)) {
    if (!steps.StartService(computer.c_str())) {
      phase = kPhaseServiceFailedValue;
    } else {
      char letter = 0;
      std::string work, sources;
      if (steps.FindDrive(target, settings.sizeKB, &letter) != 0 || !BuildRemotePaths(letter, &work, &sources)) {
        // No drive with room, the agent unreachable, or an answer that names no drive.
        phase = kPhaseNoSpaceValue;
      } else if (CopySetupSources(target, settings, work, sources, steps, &phase)) {
        const std::string command = MakeSetupCommand(sources, settings.silentCmdLine);
        if (steps.Launch(settings.hostComputer.c_str(), sources.c_str(), command.c_str(), target) != 0)
          phase = kPhaseLaunchFailed;
      }
      // Reached on every outcome after a successful start, including a missing drive or a refused
      // launch.
      steps.RemoveService(computer.c_str());
    }
  }
  if (phase != kPhaseInProgressValue) steps.PostStatus(computer.c_str(), phase, status);
  steps.CancelAdminShare(computer.c_str());
  return phase;
}

void RunPush(const TargetRecord* targets, int count, const PushSettings& settings, PushSteps& steps) {
  if (targets == nullptr) return;
  for (int i = 0; i < count; ++i) InstallOnTarget(targets[i], settings, steps);
}

}  // namespace pushwiz
