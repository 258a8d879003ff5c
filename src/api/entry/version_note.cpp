// The library's version as an ELF note (readelf -n shows it), so that a
// tool can tell the version of a library file without loading it: loading
// and calling LireVersion would initialise the library.
#include <cstdint>

#include "protocol/ident.h"

namespace mirva::api {

namespace {

// An ELF note: name "mirva", type 1, the version as LireVersion writes it
// with a dot ("03.45"); name and text each padded to four bytes.
struct VersionNote {
  uint32_t nameSize;
  uint32_t textSize;
  uint32_t type;
  char name[8];
  char text[8];
};

constexpr const char* kNoteName = "mirva";
constexpr uint32_t kVersionNoteType = 1;

// Notes are aligned to four bytes; the compiler would align an object this
// size to sixteen.
[[gnu::used, gnu::section(".note.mirva.version")]] alignas(4) constexpr VersionNote kVersionNote = {
    6,
    6,
    kVersionNoteType,
    {kNoteName[0], kNoteName[1], kNoteName[2], kNoteName[3], kNoteName[4], '\0', '\0', '\0'},
    {protocol::kLibraryVersion[0], protocol::kLibraryVersion[1], '.', protocol::kLibraryVersion[2],
     protocol::kLibraryVersion[3], '\0', '\0', '\0'},
};

}  // namespace

}  // namespace mirva::api
