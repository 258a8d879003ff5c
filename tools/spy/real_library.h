// The real library behind the spy: loaded on the first call from the path in
// MIRVA_SPY_LIBRARY, or from the spy's own directory under its default name;
// released when the spy is unloaded.
#pragma once

#include <string>

#include "mirva.h"

namespace mirvaspy {

struct RealLibrary {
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
  std::string path;
  std::string error;  // why it is not usable; empty when it is
};

// The library, loaded once (thread-safe); check error before calling.
const RealLibrary& Real();

}  // namespace mirvaspy
