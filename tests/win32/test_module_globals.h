#pragma once

enum { kGlobalsNotConstructed = 0, kGlobalsConstructed = 1, kGlobalsDestroyed = 2 };

int TestModuleGlobalsState();
