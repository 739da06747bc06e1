#pragma once
// Mailslots between computers for programs under Wine, which only opens
// \\.\mailslot\NAME. A host program installs the relay into the import table
// of a module it loaded: CreateFileA of "\\NAME\mailslot\..." for another
// computer, a domain or "*" then gives a write-only handle whose WriteFile
// sends each message as one UDP datagram to the described computers; a
// receiver thread writes what arrives into the local mailslot of that name.
//
// The description is a text file, one line each ('#' starts a comment):
//   port 41530                  UDP port of the relay (this is the default)
//   SRV1 10.1.0.1 RIGNET        a computer, its address and its domain
// A computer named in no line is looked up through the hosts file.
//
//   \\<this computer>\...       the local mailslot, as \\.\...
//   \\<computer>\...            that computer
//   \\<domain>\...              every computer of that domain, this one too
//   \\*\...                     every computer of this computer's domain
//   a name that is none of these: CreateFileA fails with 53
// As with mailslots on a network, a message to a computer without that
// mailslot is lost without an error.
#include <windows.h>

#include <string>

namespace rig {

// Reads the description, replaces CreateFileA, WriteFile and CloseHandle in
// module's imports and starts the receiver; false and a text on failure.
bool StartMailslotRelay(HMODULE module, const char* description, std::string* error);

// Ends the receiver (the replaced imports stay and keep working).
void StopMailslotRelay();

// The environment variable that names the description for host programs.
constexpr char kMailslotRelayVariable[] = "RIG_MAILSLOTS";

}  // namespace rig
