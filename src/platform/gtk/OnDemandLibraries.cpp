#include "OnDemandLibraries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

#ifdef ZENTRIM_GTK_ON_DEMAND

// The tables of the generated stubs: each function's name, library and slot.
extern "C" {
extern const char* const zentrim_on_demand_libraries[];
extern const char* const zentrim_on_demand_names[];
extern const int zentrim_on_demand_library_of[];
extern void* zentrim_on_demand_slots[];
void* zentrim_on_demand_resolve(unsigned index);
}

namespace platform {

namespace {

constexpr int kMaxLibraries = 8;
constexpr const char* kGtk = "libgtk-3.so.0";

struct Opened {
    std::once_flag once;
    void* handle = nullptr;
    std::string error;
};

Opened opened[kMaxLibraries];

Opened& open(int library)
{
    Opened& lib = opened[library];
    std::call_once(lib.once, [&lib, library] {
        const char* soname = zentrim_on_demand_libraries[library];
        lib.handle = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
        if (!lib.handle) {
            const char* why = dlerror();
            lib.error = why ? why : soname;
        }
    });
    return lib;
}

// GTK's place in the table; -1 when no GTK function is called.
int gtkIndex()
{
    for (int i = 0; i < kMaxLibraries && zentrim_on_demand_libraries[i]; ++i)
        if (std::strcmp(zentrim_on_demand_libraries[i], kGtk) == 0)
            return i;
    return -1;
}

} // namespace

bool loadGtk()
{
    const int gtk = gtkIndex();
    return gtk < 0 || open(gtk).handle != nullptr;
}

std::string gtkLoadError()
{
    const int gtk = gtkIndex();
    return gtk < 0 ? std::string() : open(gtk).error;
}

} // namespace platform

// A stub's first call. GTK's functions are only called once loadGtk() said yes, and the
// drawing libraries are GTK's own dependencies, so a library that cannot be opened or lacks
// the function is a broken installation or one of another version: say which and stop, as
// the dynamic loader would have at the start.
extern "C" void* zentrim_on_demand_resolve(unsigned index)
{
    const int library = zentrim_on_demand_library_of[index];
    const char* name = zentrim_on_demand_names[index];
    platform::Opened& lib = platform::open(library);
    void* found = lib.handle ? dlsym(lib.handle, name) : nullptr;
    if (!found) {
        std::fprintf(stderr, "zentrim: %s: %s\n", zentrim_on_demand_libraries[library],
                     lib.handle ? name : lib.error.c_str());
        std::abort();
    }
    __atomic_store_n(&zentrim_on_demand_slots[index], found, __ATOMIC_RELEASE);
    return found;
}

#else

namespace platform {

bool loadGtk()
{
    return true;
}

std::string gtkLoadError()
{
    return std::string();
}

} // namespace platform

#endif
