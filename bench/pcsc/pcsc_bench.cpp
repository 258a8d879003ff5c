// The PC/SC bridge beside raw PC/SC, in one run against the same card: the
// cost of reaching the card (raw context and connect against the manager's
// first OuvrirSession on the channel) and of one APDU (raw SCardTransmit
// against Echange through the bridge). Needs a pcscd with the virtual card:
//
//   bash .ci/pcsc-env.sh build/release build/release/bench/mirva_pcsc_bench
//
// Reads the reader's name from MIRVA_PCSC_READER ("Virtual PCD 00 00" when
// unset); an argument sets the number of exchanges (default 5000). Prints
// markdown rows; run by hand, never by the tests.
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_exchanges = 5000;
constexpr int kConnects = 2000;
const unsigned char kSelect[] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xF0,
                                 0x4D, 0x49, 0x52, 0x56, 0x41, 0x01};

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats {
  double p50 = 0;
  double p99 = 0;
  double mean = 0;
};

Stats Summarise(std::vector<double> samples) {
  Stats stats;
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  stats.p50 = samples[samples.size() / 2];
  stats.p99 = samples[samples.size() * 99 / 100];
  double total = 0;
  for (double value : samples) total += value;
  stats.mean = total / static_cast<double>(samples.size());
  return stats;
}

void Row(const char* measure, const char* path, const Stats& stats, bool failed) {
  std::printf("| %s | %s | %.1f µs | %.1f µs | %.1f µs |%s\n", measure, path, stats.p50, stats.p99,
              stats.mean, failed ? " FAILED" : "");
  std::fflush(stdout);
}

std::string ReaderName() {
  const char* name = std::getenv("MIRVA_PCSC_READER");
  return name != nullptr && *name != '\0' ? name : "Virtual PCD 00 00";
}

// Raw PC/SC: connect and disconnect on one context, then transmit on one
// handle.
void Raw(const std::string& reader) {
  std::vector<double> connects;
  SCARDCONTEXT shared = 0;
  bool failed =
      SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &shared) != SCARD_S_SUCCESS;
  for (int i = 0; i < kConnects && !failed; ++i) {
    SCARDHANDLE card = 0;
    DWORD active = 0;
    auto start = Clock::now();
    failed = SCardConnect(shared, reader.c_str(), SCARD_SHARE_SHARED,
                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &active) != SCARD_S_SUCCESS;
    connects.push_back(Micros(Clock::now() - start));
    if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
  }
  if (shared != 0) SCardReleaseContext(shared);
  Row("connect", "raw SCardConnect", Summarise(connects), failed);

  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD active = 0;
  failed =
      SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
      SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED,
                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &active) != SCARD_S_SUCCESS;
  const SCARD_IO_REQUEST* pci = active == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  std::vector<double> exchanges;
  for (int i = 0; i < g_exchanges && !failed; ++i) {
    unsigned char reply[258];
    DWORD length = sizeof reply;
    auto start = Clock::now();
    failed = SCardTransmit(card, pci, kSelect, sizeof kSelect, nullptr, reply, &length) !=
                 SCARD_S_SUCCESS ||
             length != 2 || reply[0] != 0x90;
    exchanges.push_back(Micros(Clock::now() - start));
  }
  Row("SELECT, 2-byte reply", "raw SCardTransmit", Summarise(exchanges), failed);
  if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
  if (context != 0) SCardReleaseContext(context);
}

// The rule names the reader exactly, or by its first characters (then the
// bridge lists the readers first).
mirva::test::Ini BridgeIni(const char* key, const std::string& reader) {
  return mirva::test::Ini()
      .Set("CONFIG", "NbCanaux", "1")
      .Set("Canal1", "Tcanal", "2")
      .Set("Canal1", "Index", "1")
      .Set("Canal1", "Protocole", "7")
      .Set("Canal1", "NbPAD", "1")
      .Set("Canal1.PAD1", "PAD", "0")
      .Set("Canal1.PAD1", "NbLAD", "1")
      .Set("Canal1.PAD1.LAD1", "LAD", "1")
      .Set("Canal1.PAD1.LAD1", "NomLAD", "CARTE")
      .Set("Protocole7", "NomLib", std::string("mirvapcsc") + mirva::test::LibrarySuffix())
      .Set("PCSC", "NbLecteurs", "1")
      .Set("PCSC.Lecteur1", key, reader);
}

// The same through the manager: the first session on the channel connects
// (ProConnect), the exchange goes through Echange and the bridge.
void Bridge(const std::string& reader, bool byPrefix) {
  mirva::test::ScratchDir dir;
  dir.CopyBuilt(std::string("protocols/pcsc/mirvapcsc") + mirva::test::LibrarySuffix(),
                std::string("mirvapcsc") + mirva::test::LibrarySuffix());
  dir.Write(
      "mirva.ini",
      BridgeIni(byPrefix ? "Prefixe" : "Nom", byPrefix ? reader.substr(0, 7) : reader).Text());
  mirva::test::PointLibraryAt(dir);
  mirva::test::LoadedLibrary lib;
  uint16_t propagErr = 0;
  // Initialises first, so that ProInit's context is not measured.
  bool failed = !lib.loaded() || lib.InitMirva(0, 0, &propagErr) != MIRVA_OK;
  std::vector<double> connects;
  for (int i = 0; i < kConnects && !failed; ++i) {
    uint16_t session = 0;
    uint8_t lad = 0;
    uint16_t held = 0;
    auto start = Clock::now();
    failed = lib.OuvrirSession("BENCH", "CARTE", &session, &lad) != MIRVA_OK;
    connects.push_back(Micros(Clock::now() - start));
    if (!failed) failed = lib.FermerSession(session, &held) != MIRVA_OK;
  }
  Row("connect: first OuvrirSession on the channel",
      byPrefix ? "bridge, reader rule Prefixe" : "bridge, reader rule Nom", Summarise(connects),
      failed);
  if (byPrefix) {
    lib.Unload();
    return;
  }

  uint16_t session = 0;
  uint8_t lad = 0;
  uint16_t exclusivity = 0;
  char holder[17] = {};
  char holderLad[9] = {};
  failed = failed || lib.OuvrirSession("BENCH", "CARTE", &session, &lad) != MIRVA_OK;
  std::string list = std::to_string(session) + ":3";
  failed =
      failed || lib.DebutExclusivite(list.c_str(), holder, holderLad, &exclusivity) != MIRVA_OK;
  std::vector<double> exchanges;
  for (int i = 0; i < g_exchanges && !failed; ++i) {
    unsigned char reply[258];
    uint32_t length = sizeof reply;
    uint32_t sendLength = sizeof kSelect;
    auto start = Clock::now();
    failed = lib.Echange(session, 0, kSelect, &sendLength, reply, &length) != MIRVA_OK ||
             length != 2 || reply[0] != 0x90;
    exchanges.push_back(Micros(Clock::now() - start));
  }
  Row("SELECT, 2-byte reply", "Echange through the bridge", Summarise(exchanges), failed);
  uint16_t held = 0;
  if (exclusivity != 0) lib.FinExclusivite(exclusivity);
  if (session != 0) lib.FermerSession(session, &held);
  lib.Unload();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_exchanges = std::max(1, std::atoi(argv[1]));
  const std::string reader = ReaderName();
  std::printf("| measure | path | p50 | p99 | mean |\n| --- | --- | --- | --- | --- |\n");
  Raw(reader);
  Bridge(reader, false);
  Bridge(reader, true);
  return 0;
}
