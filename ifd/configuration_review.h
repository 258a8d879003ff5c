// What a configuration makes the library load, seen before the library
// reads it: each channel's protocol library file, found the way the library
// finds it, whether root may load that file, and whether it is the PC/SC
// bridge. Shared by the IFD handler (which must decide before it lets the
// library initialise inside pcscd) and mirvactl reader-conf.
#pragma once

#include <string>
#include <vector>

namespace mirva::ifd {

struct ChannelLibrary {
  std::string channel;  // "Canal2"
  unsigned protocol = 0;
  std::string name;     // its NomLib, "?" when the key is missing
  std::string path;     // the file the library would load; empty when none exists
  bool bridge = false;  // the file carries the PC/SC bridge's mark
};

// Every channel counted by NbCanaux with a Protocole key. windowsDir and
// protocolDir end with '/' (protocolDir may be empty: no such folder).
std::vector<ChannelLibrary> ChannelLibraries(const std::string& iniPath,
                                             const std::string& windowsDir,
                                             const std::string& protocolDir);

// "" when only root or the user `owner` can change what path leads to: the
// file and the folder holding it (as named and as resolved) belong to one
// of them and are not writable by group or others, nor are the folders
// above unless sticky (/tmp). Otherwise the reason, as a phrase
// ("/x/mirva.ini is writable by group or others").
std::string ChangeableByOthers(const std::string& path, unsigned owner);

// True when the file holds the PC/SC bridge's identity mark.
bool CarriesBridgeMark(const std::string& path);

}  // namespace mirva::ifd
