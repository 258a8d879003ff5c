// Keeps one Windows program running under Wine while the tests run, so that
// the Wine server and its background programs stay up from the first test to
// the last (CMakeLists.txt here says why). It makes the flag file it is
// given, then lives until that file is removed or the bound is reached.
//
//   mirva_wine_anchor.exe <flag file> <bound in seconds>
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* flag = argv[1];
  const ULONGLONG boundMs = std::strtoull(argv[2], nullptr, 10) * 1000u;
  HANDLE file =
      CreateFileA(flag, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(file);
  const ULONGLONG end = GetTickCount64() + boundMs;
  while (GetFileAttributesA(flag) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < end) Sleep(200);
  return 0;
}
