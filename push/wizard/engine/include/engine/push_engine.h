#pragma once
// The per-target push: agent copy, temporary service, drive, setup sources and
// answer file, launch, removal; failures go to the wizard's status mailslot.
// Every step that reaches the target goes through PushSteps, so that tests can
// make any one of them fail; WindowsPushSteps is the real one.
#include <windows.h>

#include <string>

#include "engine/engine_paths.h"
#include "records.h"

namespace pushwiz {

// What the wizard's settings and plug-in say for every target of one push.
struct PushSettings {
  std::string hostComputer;   // the wizard's computer, for HOST.INI
  long sizeKB = 24204;        // [Product] SizeKB
  std::string silentCmdLine;  // [Product] SilentCmdLine
  bool hasSettings = false;   // the plug-in's HasSettings
};

// From pushwiz.INI ([Product] SizeKB, SilentCmdLine), the plug-in's block and
// the wizard's computer name.
PushSettings MakePushSettings(const char* profilePath, const ConfigProductInfo& product, const char* hostComputer);

class PushSteps {
 public:
  virtual ~PushSteps() = default;
  virtual DWORD ConnectAdminShare(const TargetRecord& target) = 0;
  virtual void CancelAdminShare(const char* computer) = 0;
  virtual bool IsLocal(const char* computer) = 0;
  // The setup sources for that target, ending in "\".
  virtual std::string SourceFolderFor(const char* computer) = 0;
  // 0 or the Win32 error; overwrites.
  virtual DWORD CopyOneFile(const char* from, const char* to) = 0;
  virtual void ClearReadOnly(const char* file) = 0;
  virtual BOOL StartService(const char* computer) = 0;
  virtual DWORD RemoveService(const char* computer) = 0;
  // 0 and the letter, or 1.
  virtual int FindDrive(const TargetRecord& target, long requiredKB, char* letter) = 0;
  // Creates a work folder (through the administrative share) that only
  // Administrators and SYSTEM may change; 0, or the error that keeps the
  // setup from being started from it.
  virtual DWORD CreateWorkFolder(const char* path) = 0;
  virtual DWORD CopyTree(const char* from, const char* to) = 0;
  // The target's preparation folder, and whether it holds at least one file.
  virtual std::string ConfigDir(const char* computer) = 0;
  virtual bool HasAnyFile(const char* folder) = 0;
  virtual void DeleteTree(const char* folder) = 0;
  virtual int Launch(const char* host, const char* setupDir, const char* setupCommand, const TargetRecord& target) = 0;
  virtual BOOL PostStatus(const char* computer, int phase, int status) = 0;
};

// Pushes one target. Returns the phase posted for it, 5 when none was
// posted (the setup then reports for itself).
int InstallOnTarget(const TargetRecord& target, const PushSettings& settings, PushSteps& steps);

// Every target in array order; a failure on one never keeps the next from
// being pushed. The preparation dialog calls this on the GUI thread.
void RunPush(const TargetRecord* targets, int count, const PushSettings& settings, PushSteps& steps);

// The agent copy (with one more try after removing a running agent) and the
// setup sources with the answer file; the phase is set in every case.
bool CopyServiceBinary(const TargetRecord& target, PushSteps& steps, int* phase);
bool CopySetupSources(const TargetRecord& target, const PushSettings& settings, const std::string& workFolder,
                      const std::string& sourcesFolder, PushSteps& steps, int* phase);

// A launch the agent did not take ends the row as failed; a status message
// of the setup itself still replaces it.
constexpr int kPhaseLaunchFailed = 9;

// Copies a folder's files and sub-folders into another (created as needed),
// overwriting, read-only cleared on the copies; links inside the source are
// not followed. 0, 110 for a null or empty argument, or the first error met
// (a full disk, 112, ends the copy at once). An empty source gives 0, a
// missing one its error.
DWORD CopyTree(const char* source, const char* destination);

// 0 to 3 from the computer's PROCESSOR_ARCHITECTURE, 0xFFFF when unknown or
// unreadable.
unsigned GetProcessorArchitecture(const char* computer);

bool IsLocalComputer(const char* computer);

// The setup sources for a target from the program folder and the settings'
// [x86_path] and [alpha_path].
std::string GetSourceFolderFor(const char* computer, const char* profilePath);

// The real steps: share connections and service through pushwiz_remote, the
// agent calls through launcher_client, files through the administrative shares.
class WindowsPushSteps : public PushSteps {
 public:
  explicit WindowsPushSteps(const char* profilePath) : profilePath_(profilePath != nullptr ? profilePath : "") {}
  DWORD ConnectAdminShare(const TargetRecord& target) override;
  void CancelAdminShare(const char* computer) override;
  bool IsLocal(const char* computer) override;
  std::string SourceFolderFor(const char* computer) override;
  DWORD CopyOneFile(const char* from, const char* to) override;
  void ClearReadOnly(const char* file) override;
  BOOL StartService(const char* computer) override;
  DWORD RemoveService(const char* computer) override;
  int FindDrive(const TargetRecord& target, long requiredKB, char* letter) override;
  DWORD CreateWorkFolder(const char* path) override;
  DWORD CopyTree(const char* from, const char* to) override;
  std::string ConfigDir(const char* computer) override;
  bool HasAnyFile(const char* folder) override;
  void DeleteTree(const char* folder) override;
  int Launch(const char* host, const char* setupDir, const char* setupCommand, const TargetRecord& target) override;
  BOOL PostStatus(const char* computer, int phase, int status) override;

 private:
  std::string profilePath_;
};

// Creates `path` owned by Administrators with a DACL of Administrators and
// SYSTEM only (inherited by what is put in it). An existing folder is accepted
// only when IsProtectedDescriptor holds for it. 0 or the error
// (ERROR_ACCESS_DENIED for a looser one).
DWORD CreateProtectedFolder(const char* path);

// Whether a folder's descriptor leaves it to Administrators, SYSTEM and `own`
// (this process's account; may be null): its owner is one of them, and its
// DACL grants nobody else anything. An owner keeps WRITE_DAC whatever the DACL
// says, so a folder that a plain user owns is never taken.
bool IsProtectedDescriptor(PSECURITY_DESCRIPTOR sd, PSID own);

}  // namespace pushwiz
