// The --help texts, one per command.
#pragma once

namespace mirvactl {

const char* MainHelp();
const char* TreeHelp();
const char* RunHelp();
const char* TraceHelp();
const char* CodesHelp();
const char* DemoHelp();
const char* VersionHelp();
const char* CheckHelp();

}  // namespace mirvactl
