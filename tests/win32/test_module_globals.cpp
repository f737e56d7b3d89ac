// A static library linked into the test module after the module's own code, as the base
// classes are linked into a filter: a global object with a constructor and a destructor, so
// the test can see whether DllMain runs after the module's globals are constructed and before
// they are destroyed, as the Windows C runtime arranges.
#include "test_module_globals.h"

namespace {

int g_state = 0;  // constant-initialized: readable before any constructor runs

struct Sentinel {
    Sentinel() { g_state = kGlobalsConstructed; }
    ~Sentinel() { g_state = kGlobalsDestroyed; }
};

Sentinel g_sentinel;

}  // namespace

int TestModuleGlobalsState() { return g_state; }
