// The --help texts.
#include "commands/help.h"

namespace mirvactl {

// Lists the exit codes as bare numbers, so a change to the constants in exit_codes.h has to be
// repeated here by hand. The same goes for the command list: a new command needs its line here as
// well as its own help text. The texts of pcsc and reader-conf are kept beside those commands, in
// pcsc.cpp and reader_conf.cpp. The result is a string literal, valid for the whole run, so
// callers must not free it.
const char* MainHelp() {
  return "usage: mirvactl COMMAND [OPTIONS]\n"
         "\n"
         "Commands:\n"
         "  tree    show the readers a configuration gives, or why initialisation fails\n"
         "  run     drive sessions from a script or interactively\n"
         "  trace   decode a trace file (text, --json or --dot)\n"
         "  codes   list the result codes with their names and meanings\n"
         "  demo    run the bundled example configuration on the reader simulator\n"
         "  check   name what is wrong in a configuration, and whether it initialises\n"
         "  pcsc    PC/SC readers, the reader each bridge rule picks, and their events\n"
         "  reader-conf  reader.conf entries that make pcscd offer the LADs (Linux)\n"
         "\n"
         "'mirvactl help COMMAND' (or 'mirvactl COMMAND --help') describes each command;\n"
         "'mirvactl --version' (-V) gives the versions of the tool and of the library\n"
         "without initialising it.\n"
         "Exit codes: 0 success, 1 a call returned an unexpected code or initialisation failed,\n"
         "2 bad command line or script, 3 the library or directory cannot be used,\n"
         "4 an input file cannot be read or is malformed.\n";
}

// Tells the user that a session is opened for client 'mirvactl' even though the command only shows
// things, because that session can be seen by whoever watches the library. The --json line
// promises one object on one line, which is also what ShowTree's json parameter states; scripts
// may read it line by line, so the two have to change together.
const char* TreeHelp() {
  return "usage: mirvactl tree [--dir DIR] [--lib LIBRARY] [--json]\n"
         "\n"
         "Initialises the library from DIR/mirva.ini (without --dir: the mirva.ini the\n"
         "library itself reads, in the Windows directory or the per-user directory) and\n"
         "prints the library version, the protocol libraries that identified themselves and\n"
         "the resource tree: channels (type, index, protocol, in or out of service,\n"
         "characteristics), their PADs, and the LADs with all their names. To read the tree\n"
         "it opens, and closes again, a session of client 'mirvactl' on the first LAD it can.\n"
         "When initialisation fails it prints the code, its name and what to fix (exit 1).\n"
         "\n"
         "  --dir DIR      configuration directory (protocol libraries are loaded from it)\n"
         "  --lib LIBRARY  the library to load (default: beside mirvactl, then the build)\n"
         "  --json         the same as one JSON object on one line\n";
}

// Ends with the bare heading "Steps:", so it is not complete by itself: whoever prints it has to
// add the list of steps after it. Keep the heading and its newline last when adding text. The rule
// that a script with a syntax error runs no step rests on ParseScript reading the whole script
// before RunSteps gets the steps.
const char* RunHelp() {
  return "usage: mirvactl run [--dir DIR] [--lib LIBRARY] [--keep-going] [--json] [SCRIPT | -]\n"
         "\n"
         "Runs the steps of SCRIPT (or standard input) against the library initialised from\n"
         "DIR/mirva.ini (without --dir: the file the library itself reads, named on stderr),\n"
         "one step per line; each step prints its result code by name (--json: one JSON\n"
         "object per step and line). Waits longer than a second count down on a terminal. The\n"
         "run stops at the first step whose result is not the expected one (exit 1) unless\n"
         "--keep-going is given. From a terminal, without SCRIPT, it reads steps interactively\n"
         "('help' lists them, 'quit' ends). A syntax error names the line and what was expected\n"
         "(exit 2); a script with one runs no step.\n"
         "\n"
         "Steps:\n";
}

// The quotes around sessionTree and resourceTree are escaped because they belong to the text: they
// are the JSON keys a reader of the output looks for, so renaming a key means changing it here
// too. The --dot line is a whole command that can be pasted into a shell.
const char* TraceHelp() {
  return "usage: mirvactl trace FILE [--json | --dot]\n"
         "\n"
         "Decodes a trace file (mirva.trc) into the session tree and the resource tree.\n"
         "  --json  one JSON object with \"sessionTree\" and \"resourceTree\"\n"
         "  --dot   a Graphviz digraph: mirvactl trace mirva.trc --dot | dot -Tpng -o trees.png\n"
         "A file that is not a trace (a byte that is no record tag, a record cut short, a\n"
         "record without its parent) is reported with its offset (exit 4).\n";
}

// The shape of the JSON depends on the options: "codes" for a list, "library" with "protocols" for
// a single CODE, and "protocol" with either "codes" or "entry" under --protocol. A null marks a
// code without an entry. As the names in quotes are what scripts look up, a changed key has to be
// changed here as well.
const char* CodesHelp() {
  return "usage: mirvactl codes [--protocol pcsc|simulator] [--json] [CODE]\n"
         "\n"
         "Lists every result code of the library with its name, its meaning and what to\n"
         "look at; with CODE (a number such as 0x2000 or a name such as MIRVA_E_UNKNOWN_LAD\n"
         "or UNKNOWN_LAD) only that one. A value the library does not define is a protocol\n"
         "library's own: mirvactl says what the project's protocol libraries mean by it,\n"
         "and exits 1 when none uses it.\n"
         "  --protocol P   the codes of protocol library P (pcsc, simulator) instead\n"
         "  --json         one JSON object: \"codes\" (code, name, meaning, fix); with CODE\n"
         "                 \"library\" (its entry or null) and \"protocols\" (what each\n"
         "                 protocol library means by it); with --protocol \"protocol\" and\n"
         "                 its \"codes\", or with CODE its \"entry\" or null\n";
}

// The options named here must match the specs DemoCommand gives to StartCommand, dir and lib, both
// with a value. The sequence described follows DemoScript, so a step added or dropped there may
// need a change here.
const char* DemoHelp() {
  return "usage: mirvactl demo [--dir DIR] [--lib LIBRARY]\n"
         "\n"
         "Runs the bundled example configuration (DIR, default the build's examples\n"
         "directory) on the reader simulator, in a scratch copy: prints the tree, opens\n"
         "sessions under a main and an alias name, takes an exclusivity, exchanges commands\n"
         "with the simulated card, stores and reads a context, decodes the trace, closes.\n";
}

// Promises that the library is neither initialised nor loaded, which lets the command work when
// the configuration is broken. Code that answers --version by calling into the library would break
// that promise, and this text with it.
const char* VersionHelp() {
  return "usage: mirvactl --version [--lib LIBRARY]   (or -V)\n"
         "\n"
         "Prints the version of mirvactl and the version the library file carries (the DLL's\n"
         "version resource, the .so's version note), the one its LireVersion reports. The\n"
         "library is neither initialised nor loaded, so no configuration is read; the\n"
         "protocol libraries identify themselves at initialisation ('mirvactl tree').\n"
         "\n"
         "  --lib LIBRARY  the library file (default: beside mirvactl, then the build)\n";
}

// Sets out what counts as an error and what as a warning, since the exit code depends on it:
// warnings alone keep 0, and 0x800C moves from warning to error only under --strict. A script that
// gates on the exit code relies on this, so a finding that changes its severity changes the
// command's contract. With --no-connect no session is opened, so a missing reader cannot be
// noticed that way.
const char* CheckHelp() {
  return "usage: mirvactl check [--dir DIR] [--lib LIBRARY] [--json] [--no-connect] [--strict]\n"
         "\n"
         "Reads mirva.ini by the library's rules and names the section, key and value behind\n"
         "the code the library gives for it; tries each protocol library named by NomLib as\n"
         "the library loads and initialises it (the loader's error text, the missing entry\n"
         "points, ProInit's own code named by that library's table); names every channel\n"
         "whose LADs cannot be used, with its LADs and the cause; warns about sections and\n"
         "keys the library does not read (with the closest name it reads), text after a\n"
         "value that looks like a comment, a DirExe without its trailing separator or that\n"
         "does not exist or cannot be written, a mirva.ini in the Windows directory hiding\n"
         "the per-user one, names used twice or differing only by case, and counts larger\n"
         "than the sections present. Then the library initialises for real, and a session is\n"
         "opened and closed on the first LAD of each channel, to name a channel whose reader\n"
         "or service is missing.\n"
         "\n"
         "Exit 0 when the library initialises and no finding is an error (warnings keep 0);\n"
         "1 when it does not, or a configured LAD cannot be used because of the\n"
         "configuration or a protocol library's refusal; a service down at check time\n"
         "(0x800C) is a warning unless --strict.\n"
         "\n"
         "  --dir DIR      configuration directory (default: where the library looks by itself:\n"
         "                 the Windows directory, WINDIR natively, then the per-user directory)\n"
         "  --lib LIBRARY  the library to load (default: beside mirvactl, then the build)\n"
         "  --json         one JSON object: configuration, passes, status, findings\n"
         "  --no-connect   open no session: no reader is touched\n"
         "  --strict       a service down at check time is an error too\n";
}

}  // namespace mirvactl
