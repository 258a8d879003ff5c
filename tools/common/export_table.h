// The library's ten exports as function pointers, bound by name from a copy
// loaded at run time: what the tools and the tests that load the library
// themselves call through.
#pragma once

#include <type_traits>

#include "mirva.h"

namespace mirva {

struct ExportTable {
  MirvaOuvrirSessionFn OuvrirSession = nullptr;
  MirvaFermerSessionFn FermerSession = nullptr;
  MirvaDebutExclusiviteFn DebutExclusivite = nullptr;
  MirvaFinExclusiviteFn FinExclusivite = nullptr;
  MirvaEcritContexteFn EcritContexte = nullptr;
  MirvaLitContexteFn LitContexte = nullptr;
  MirvaUsDumpFn usDump = nullptr;
  MirvaEchangeFn Echange = nullptr;
  MirvaLireVersionFn LireVersion = nullptr;
  MirvaInitMirvaFn InitMirva = nullptr;

  // Binds every export through symbol(name), which gives the address or
  // null. Returns the name of the first export missing, or null.
  template <class Lookup>
  const char* Bind(Lookup&& symbol) {
    const char* missing = nullptr;
    auto one = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol(name));
      if (slot == nullptr && missing == nullptr) missing = name;
    };
    one(OuvrirSession, "OuvrirSession");
    one(FermerSession, "FermerSession");
    one(DebutExclusivite, "DebutExclusivite");
    one(FinExclusivite, "FinExclusivite");
    one(EcritContexte, "EcritContexte");
    one(LitContexte, "LitContexte");
    one(usDump, "usDump");
    one(Echange, "Echange");
    one(LireVersion, "LireVersion");
    one(InitMirva, "InitMirva");
    return missing;
  }
};

}  // namespace mirva
