// Loads the DLL and checks that each export is reached by the same address
// by name and by its fixed ordinal.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  // Under Wine the build tree is reached through Z:.
  std::string path = MIRVA_LIBRARY_FILE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    std::printf("cannot load %s\n", MIRVA_LIBRARY_FILE);
    return 1;
  }
  const char* const names[] = {
      "OuvrirSession", "FermerSession", "DebutExclusivite", "FinExclusivite", "EcritContexte",
      "LitContexte",   "usDump",        "Echange",          "LireVersion",    "InitMirva"};
  int failures = 0;
  for (int i = 0; i < 10; ++i) {
    FARPROC byName = GetProcAddress(library, names[i]);
    FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(i + 1));
    if (byName == nullptr || byName != byOrdinal) {
      std::printf("%s: by name %p, by ordinal %d %p\n", names[i], reinterpret_cast<void*>(byName),
                  i + 1, reinterpret_cast<void*>(byOrdinal));
      ++failures;
    }
  }
  if (GetProcAddress(library, MAKEINTRESOURCEA(11)) != nullptr) {
    std::printf("an eleventh export exists\n");
    ++failures;
  }
  FreeLibrary(library);
  std::printf("%s\n", failures == 0 ? "ordinals ok" : "ordinals differ");
  return failures == 0 ? 0 : 1;
}
