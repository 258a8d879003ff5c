// The session scenario: configuration, protocol copies and short forms.
#include "scenario.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mirva::test {
namespace {

// Writes everything the manager reads at load and at initialisation; returns
// the library path LoadedLibrary takes (empty: the built manager).
std::string Prepare(const ScratchDir& dir, const Ini& ini, const std::string& library) {
  // The protocol copies, mirva.ini and the environment must all be in place before the library is
  // loaded, which happens as soon as this function's result reaches lib_.
  InstallTestProto(dir, kProto5);
  InstallTestProto(dir, kProto7);
  dir.Write("mirva.ini", ini.Text());
  PointLibraryAt(dir);
  return library;
}

void Fill(char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  // Copying at most size - 1 characters leaves the last zero in place, so the text is terminated
  // even when it is cut. Finding it after a call shows that the call left the buffer alone.
  std::strncpy(buffer, kUntouchedText, size - 1);
}

}  // namespace

// The counts and the numbered sections have to agree: NbPAD 2 goes with Canal1.PAD1 and
// Canal1.PAD2. The number in a section name is only a position, so Canal1.PAD2 describes PAD 3.
// ReaderIni starts from this layout, and a change here reaches its tests too.
Ini TwoChannelIni() {
  Ini ini;
  ini.Set("CONFIG", "PropagErrABMAT", "0")
      .Set("CONFIG", "NbCanaux", "2")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "5")
      .Set("Canal1", "Caracteristiques", "CHARS5")
      .Set("Canal1", "NbPAD", "2")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "LECT1")
      .Set("Canal1.PAD1.LAD1", "NbAlias", "2")
      .Set("Canal1.PAD1.LAD1", "NomAlias1", "CARTE")
      .Set("Canal1.PAD1.LAD1", "NomAlias2", "BADGE")
      .Set("Canal1.PAD1.LAD2", "LAD", "2")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "LECT2")
      .Set("Canal1.PAD1.LAD2", "NbAlias", "1")
      .Set("Canal1.PAD1.LAD2", "NomAlias1", "LECTEUR8")
      .Set("Canal1.PAD2", "PAD", "3")
      .Set("Canal1.PAD2", "NbLAD", "1")
      .Set("Canal1.PAD2.LAD1", "LAD", "4")
      .Set("Canal1.PAD2.LAD1", "NomLAD", "LECT3")
      .Set("Canal2", "Tcanal", "1")
      .Set("Canal2", "Index", "3")
      .Set("Canal2", "Protocole", "7")
      .Set("Canal2", "NbPAD", "1")
      .Set("Canal2.PAD1", "PAD", "5")
      .Set("Canal2.PAD1", "NbLAD", "1")
      .Set("Canal2.PAD1.LAD1", "LAD", "0")
      .Set("Canal2.PAD1.LAD1", "NomLAD", "PINPAD")
      .Set("Protocole5", "NomLib", std::string(kProto5) + LibrarySuffix())
      .Set("Protocole7", "NomLib", std::string(kProto7) + LibrarySuffix());
  return ini;
}

// Prepare writes into dir_, so dir_ has to be declared before lib_ in the class. Destruction then
// runs the other way round, unloading the library before its directory is removed.
Scenario::Scenario(const Ini& ini, const std::string& library)
    : lib_(Prepare(dir_, ini, library)) {}

Opened Scenario::Open(const char* client, const char* lad) const {
  // The outputs start with marker values, so a test of a refused call can check whether they were
  // written.
  Opened opened{0, kUntouched16, kUntouched8};
  opened.code = lib_.OuvrirSession(client, lad, &opened.session, &opened.lad);
  return opened;
}

uint16_t Scenario::MustOpen(const char* client, const char* lad) const {
  const Opened opened = Open(client, lad);
  // EXPECT_EQ records the failure without stopping the test, so the caller carries on with session
  // 0.
  EXPECT_EQ(opened.code, MIRVA_OK) << client << " on " << lad;
  return opened.code == MIRVA_OK ? opened.session : 0;
}

Closed Scenario::Close(uint16_t session) const {
  Closed closed{0, kUntouched16};
  closed.code = lib_.FermerSession(session, &closed.exclusivity);
  return closed;
}

Begun Scenario::Begin(const char* list) const {
  // Exactly the sizes the interface promises to fill.
  char client[MIRVA_CLIENT_NAME_MAX + 1];
  char lad[MIRVA_LAD_NAME_MAX + 1];
  // Both names start as the marker text, which a test finds in holderClient and holderLad if the
  // call reports no holder.
  Fill(client, sizeof client);
  Fill(lad, sizeof lad);
  Begun begun{0, kUntouched16, "", ""};
  begun.code = lib_.DebutExclusivite(list, client, lad, &begun.exclusivity);
  // The conversion to std::string stops at the first zero byte, so whatever the marker text left
  // behind a shorter name is not seen.
  begun.holderClient = client;
  begun.holderLad = lad;
  return begun;
}

uint16_t Scenario::End(uint16_t exclusivity) const {
  return lib_.FinExclusivite(exclusivity);
}

std::string Item(uint16_t session, unsigned level) {
  // Session 3 at level 2 gives \"3:2\".
  return std::to_string(session) + ":" + std::to_string(level);
}

}  // namespace mirva::test
