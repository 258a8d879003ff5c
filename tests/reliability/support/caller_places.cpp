/*
 * Finds memory that is awkward to hand to a library: protected pages in the caller's own stack,
 * and writable static data inside a loaded module. The stack pages exist only while the callback
 * runs, because they are part of a live frame and regain normal access before it ends. The module
 * search walks the loaded image's own headers, program segments through dl_iterate_phdr or PE
 * sections on Windows, and gives null when nothing matches.
 */
#include "caller_places.h"

#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <link.h>
#include <sys/mman.h>
#endif

#include "guarded_page.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace mirva::test {
namespace {

#if !defined(_WIN32)
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Search {
  const char* fileName;
  void* found;
};

// Returning 0 makes dl_iterate_phdr go on to the next module, 1 stops it at the first name match.
// A later writable segment overwrites an earlier one, so the last one counts.
int FindWritable(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (info->dlpi_name == nullptr || !EndsWith(info->dlpi_name, search->fileName)) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    // The segment's last bytes: .bss, writable after relocation. Under
    // AddressSanitizer, the last 64 bytes there that lie in no red zone (the
    // call spy reads what the library then refuses).
    auto* at =
        reinterpret_cast<unsigned char*>(info->dlpi_addr + segment.p_vaddr + segment.p_memsz - 64);
#if defined(__SANITIZE_ADDRESS__)
    const auto* first = reinterpret_cast<unsigned char*>(info->dlpi_addr + segment.p_vaddr);
    while (at > first && __asan_region_is_poisoned(at, 64) != nullptr) at -= 8;
#endif
    search->found = at;
  }
  return 1;
}
#endif

}  // namespace

// The body is skipped silently when either protection is refused, so a caller that must know it
// ran has to record that itself.
__attribute__((noinline)) void WithStackPages(const std::function<void(const StackPages&)>& body) {
  alignas(kGuardPage) unsigned char pages[3 * kGuardPage];
  std::memset(pages, 0, sizeof pages);
  const StackPages places{pages, pages + kGuardPage, pages + 2 * kGuardPage};
  if (Protect(places.readOnly, Protection::kRead) && Protect(places.noAccess, Protection::kNone)) {
    body(places);
  }
  // Restored even after a partial failure, since later calls will reuse this stack memory and
  // would fault on it.
  Protect(places.readOnly, Protection::kReadWrite);
  Protect(places.noAccess, Protection::kReadWrite);
}

void* WritableDataOf(const char* fileName) {
#if defined(_WIN32)
  HMODULE module = GetModuleHandleA(fileName);
  if (module == nullptr) return nullptr;
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // A section name fills up to 8 bytes and has no terminator when it uses them all.
    const std::string name(reinterpret_cast<const char*>(section->Name),
                           strnlen(reinterpret_cast<const char*>(section->Name), 8));
    if (name == ".data" || name == ".bss") return base + section->VirtualAddress;
  }
  return nullptr;
#else
  Search search{fileName, nullptr};
  dl_iterate_phdr(FindWritable, &search);
  return search.found;
#endif
}

}  // namespace mirva::test
