// A setup host: fills the setup record the way the real host does (its own
// declaration of the layout, checked field by field), builds the settings from
// it, runs their initialisation and writes every value to a report file.
//
//   setuphost out=<report> [product=N] [batch=0|1] [uninstall=0|1] [mif=0|1]
//             [batchfile=..] [logfile=..] [name=..] [source=..] [group=..]
#include <windows.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "instkit/settings.h"
#include "instkit/setupinf.h"

namespace {

// The host's view of the record: fixed offsets, as the setup library reads them.
struct HostSetupRecord {
  // The text fields take 256 + 5 * 261 + 256 + 263 = 2080 bytes. That is a multiple of four, so
  // the compiler puts no padding before productType, and the six 4-byte numbers end the record at
  // 2104.
  char productName[256];
  char profile[261];
  char traceFile[261];
  char sourcePath[261];
  char batchFile[261];
  char mifFile[261];
  char programGroup[256];
  // Two bytes longer than the other path fields: 1817 + 263 = 2080, which is where productType has
  // to start.
  char logFile[263];
  LONG productType;
  BOOL ignoreErrors;
  BOOL trace;
  BOOL batchOperation;
  BOOL mif;
  BOOL configurationOnly;
};
// These checks stop the build when a field moves. Changing one text size shifts each later offset,
// so the record has to change together with the library's own layout.
static_assert(offsetof(HostSetupRecord, productName) == 0, "record");
static_assert(offsetof(HostSetupRecord, profile) == 256, "record");
static_assert(offsetof(HostSetupRecord, traceFile) == 517, "record");
static_assert(offsetof(HostSetupRecord, sourcePath) == 778, "record");
static_assert(offsetof(HostSetupRecord, batchFile) == 1039, "record");
static_assert(offsetof(HostSetupRecord, mifFile) == 1300, "record");
static_assert(offsetof(HostSetupRecord, programGroup) == 1561, "record");
static_assert(offsetof(HostSetupRecord, logFile) == 1817, "record");
static_assert(offsetof(HostSetupRecord, productType) == 2080, "record");
static_assert(offsetof(HostSetupRecord, ignoreErrors) == 2084, "record");
static_assert(offsetof(HostSetupRecord, trace) == 2088, "record");
static_assert(offsetof(HostSetupRecord, batchOperation) == 2092, "record");
static_assert(offsetof(HostSetupRecord, mif) == 2096, "record");
static_assert(offsetof(HostSetupRecord, configurationOnly) == 2100, "record");
static_assert(sizeof(HostSetupRecord) == 2104, "record");
// The record is handed over through a cast, so the compiler would not notice a difference in size
// between the two types by itself.
static_assert(sizeof(HostSetupRecord) == sizeof(tagSETUP_INFO), "record");

// Cuts a value that is too long to size - 1 characters and ends it with a NUL. The value must not
// be NULL.
void Put(char* field, size_t size, const char* value) {
  strncpy(field, value, size - 1);
  field[size - 1] = '\0';
}

// Returns a pointer into argv, or def itself when the key is absent; nothing is copied. The first
// match wins.
const char* Arg(int argc, char** argv, const char* key, const char* def) {
  size_t n = strlen(key);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  // The only argument without a usable default, so NULL marks it as absent.
  const char* out = Arg(argc, argv, "out", NULL);
  if (out == NULL) {
    fprintf(stderr, "usage: setuphost out=<report> [key=value ...]\n");
    return 2;
  }
  HostSetupRecord record;
  // No argument sets the profile, the trace file, or the ignoreErrors, trace and configurationOnly
  // flags; they reach the settings as empty text and zero.
  memset(&record, 0, sizeof record);
  Put(record.productName, sizeof record.productName, Arg(argc, argv, "name", "TidewellXT - Server"));
  Put(record.sourcePath, sizeof record.sourcePath, Arg(argc, argv, "source", ""));
  Put(record.batchFile, sizeof record.batchFile, Arg(argc, argv, "batchfile", ""));
  Put(record.mifFile, sizeof record.mifFile, Arg(argc, argv, "miffile", ""));
  Put(record.programGroup, sizeof record.programGroup, Arg(argc, argv, "group", ""));
  Put(record.logFile, sizeof record.logFile, Arg(argc, argv, "logfile", ""));
  // Text that is not a number gives 0 here and in the flags below, with no message.
  record.productType = atol(Arg(argc, argv, "product", "24"));
  record.batchOperation = atoi(Arg(argc, argv, "batch", "0"));
  record.mif = atoi(Arg(argc, argv, "mif", "0"));
  // The record has no field for this, so it goes to the constructor as a separate argument.
  int uninstall = atoi(Arg(argc, argv, "uninstall", "0"));

  // The record is declared before the settings and so outlives them, which matters if the class
  // keeps the pointer.
  CSettings settings(reinterpret_cast<const tagSETUP_INFO*>(&record), uninstall);
  settings.Initialize();

  // Opened after the initialisation, so exit code 3 does not mean that nothing ran. A relative
  // report path is resolved against the folder that is current at this point. Binary mode keeps
  // the line ends as a bare "\n".
  FILE* report = fopen(out, "wb");
  if (report == NULL) return 3;
// The macro argument serves as both label and call: REPORT_TEXT(LogFile) writes "LogFile="
// followed by what settings.LogFile() returns. Renaming a getter therefore renames its key in the
// report.
#define REPORT_TEXT(name) fprintf(report, "%s=%s\n", #name, settings.name())
// The cast lets getters of different integer types share the one %ld format.
#define REPORT_NUMBER(name) fprintf(report, "%s=%ld\n", #name, (long)settings.name())
  REPORT_TEXT(ProductName);
  REPORT_TEXT(ProductShortName);
  REPORT_TEXT(Product);
  REPORT_TEXT(ComponentCode);
  REPORT_TEXT(LogFile);
  REPORT_TEXT(BatchFile);
  REPORT_NUMBER(ProductType);
  REPORT_NUMBER(ProductSubType);
  REPORT_NUMBER(BatchOperation);
  REPORT_NUMBER(Uninstall);
  REPORT_NUMBER(RemoteSetup);
  REPORT_TEXT(RemoteHostServer);
  REPORT_NUMBER(CustomSetup);
  REPORT_NUMBER(IsUpgrade);
  REPORT_TEXT(RegisteredUser);
  REPORT_TEXT(RegisteredCompany);
  REPORT_NUMBER(TidewellExists);
  REPORT_NUMBER(SirenExists);
  REPORT_NUMBER(NewSirenExists);
  REPORT_NUMBER(GermscanExists);
  REPORT_NUMBER(ClientAgentExists);
  REPORT_TEXT(CurrentTidewellPath);
  REPORT_TEXT(CurrentSirenPath);
  REPORT_TEXT(CurrentClientAgentPath);
  REPORT_TEXT(TidewellPath);
  REPORT_TEXT(SirenPath);
  REPORT_TEXT(ClientAgentPath);
  REPORT_TEXT(SystemAccountServer);
  REPORT_TEXT(SystemAccountDomain);
  REPORT_TEXT(SystemAccountName);
  REPORT_NUMBER(HSMAvailable);
  REPORT_NUMBER(KVXFWAvailable);
  REPORT_TEXT(KVXFWSetupFileName);
  REPORT_TEXT(LaunchSetupProductName);
  REPORT_TEXT(LaunchSetupFileName);
  REPORT_NUMBER(OverwriteDB);
  REPORT_NUMBER(DBExists);
  REPORT_NUMBER(DeleteQueue);
  REPORT_NUMBER(QueueExists);
  REPORT_NUMBER(ComponentMask);
  REPORT_NUMBER(DatabaseMask);
  REPORT_NUMBER(InstallHSM);
  REPORT_NUMBER(InstallKVX);
  REPORT_NUMBER(InstallSQL);
  REPORT_NUMBER(InstallRAIMA);
  // The password only as its length: a report is no place for it.
  fprintf(report, "SystemAccountPasswordLength=%u\n", (unsigned)strlen(settings.SystemAccountPassword()));
  // What the setup pages read from the media description afterwards.
  CSetupInf inf;
  fprintf(report, "LicenseTextFile=%s\n", inf.GetLicenseTextFileName());
  char current[MAX_PATH] = "";
  // Read after the settings and the media description have done their work, so the report shows
  // the folder they leave current, not necessarily the one the program started in.
  GetCurrentDirectoryA(sizeof current, current);
  fprintf(report, "CurrentFolder=%s\n", current);
  fclose(report);
  return 0;
}
