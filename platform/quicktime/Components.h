// The Component Manager subset the Movie Toolbox clients use: opening the default component of
// a type and subtype, and closing the instance again.
//
// An instance is owned by whoever opened it and lives until CloseComponent.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;
typedef SInt32 ComponentResult;

enum {
    invalidComponentID = -3000,
    badComponentInstance = (SInt32)0x80008001,
    badComponentSelector = (SInt32)0x80008002
};

// The instance of the first registered component of that type and subtype, or null.
ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci);
// noErr, or badComponentInstance for an instance that is not open.
OSErr CloseComponent(ComponentInstance aComponentInstance);

#ifdef __cplusplus
}
#endif
