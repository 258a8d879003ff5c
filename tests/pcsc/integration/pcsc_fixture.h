// The manager over the PC/SC bridge and the isolated pcscd with the virtual
// card (.ci/pcsc-env.sh): configuration, sessions and exchanges in short.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "harness.h"
#include "ini_builder.h"
#include "virtual_card.h"

namespace mirva::test {

using vcard::Bytes;

// The reader that holds the virtual card.
inline std::string VirtualReader() {
  const char* name = std::getenv("MIRVA_PCSC_READER");
  return name != nullptr && *name != '\0' ? name : "Virtual PCD 00 00";
}

inline std::string BridgeFile() {
  return std::string("mirvapcsc") + LibrarySuffix();
}

// One channel of the bridge, one PAD, LADs CARTE and CARTE2, both on the
// virtual card's reader; the first use waits up to 3 s for the card.
inline Ini TwoLadIni() {
  return Ini()
      .Set("CONFIG", "PropagErrABMAT", "0")
      .Set("CONFIG", "NbCanaux", "1")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "7")
      .Set("Canal1", "NbPAD", "1")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "2")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "CARTE")
      .Set("Canal1.PAD1.LAD2", "LAD", "2")
      .Set("Canal1.PAD1.LAD2", "NomLAD", "CARTE2")
      .Set("Protocole7", "NomLib", BridgeFile())
      .Set("PCSC", "AttenteCarte", "3000")
      .Set("PCSC", "NbLecteurs", "1")
      .Set("PCSC.Lecteur1", "Tcanal", "2")
      .Set("PCSC.Lecteur1", "Nom", VirtualReader());
}

inline const Bytes kOurSelect =
    vcard::SelectByName(Bytes(std::begin(vcard::kAid), std::end(vcard::kAid)));

class PcscFixture : public ::testing::Test {
 protected:
  void Start(const Ini& ini) {
    dir.CopyBuilt("protocols/pcsc/" + BridgeFile(), BridgeFile());
    dir.Write("mirva.ini", ini.Text());
    PointLibraryAt(dir);
    lib = std::make_unique<LoadedLibrary>();
    ASSERT_TRUE(lib->loaded());
  }

  void TearDown() override {
    if (lib) {
      EXPECT_TRUE(lib->Unload());
    }
  }

  // A session's number, 0 when it could not be opened.
  uint16_t Open(const char* client, const char* lad) {
    uint16_t session = 0;
    uint8_t ladNumber = 0;
    uint16_t code = lib->OuvrirSession(client, lad, &session, &ladNumber);
    EXPECT_EQ(code, MIRVA_OK) << client << " on " << lad;
    return code == MIRVA_OK ? session : 0;
  }

  void Close(uint16_t session) {
    uint16_t held = 0;
    EXPECT_EQ(lib->FermerSession(session, &held), MIRVA_OK) << session;
  }

  // An exclusivity's number, 0 when it was refused.
  uint16_t Take(const std::string& list) {
    char holder[17] = {};
    char holderLad[9] = {};
    uint16_t exclusivity = 0;
    uint16_t code = lib->DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity);
    EXPECT_EQ(code, MIRVA_OK) << list;
    return code == MIRVA_OK ? exclusivity : 0;
  }

  // Sends an APDU; the response's hex text, or the code as "code XXXX".
  std::string Send(uint16_t session, const Bytes& apdu, uint32_t capacity = 300,
                   uint16_t parameter = 0) {
    Bytes reply(capacity);
    uint32_t length = capacity;
    uint32_t sendLength = static_cast<uint32_t>(apdu.size());
    uint16_t code =
        lib->Echange(session, parameter, apdu.data(), &sendLength, reply.data(), &length);
    if (code != MIRVA_OK) {
      char text[32];
      std::snprintf(text, sizeof text, "code %04X", code);
      return text;
    }
    return Hex(reply.data(), length);
  }

  ScratchDir dir;
  std::unique_ptr<LoadedLibrary> lib;
};

}  // namespace mirva::test
