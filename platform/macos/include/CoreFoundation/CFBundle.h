#pragma once

// Bundles: a folder such as X.component with Contents/Info.plist, Contents/MacOS/<executable> and
// Contents/Resources/. Every bundle created stays known for the rest of the process (as on the
// Mac, where bundle code is never unloaded), so the plug-in finds the bundle the host opened by
// its identifier.

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>

typedef struct OpaqueCFBundle* CFBundleRef;

extern "C" {

extern const CFStringRef kCFBundleIdentifierKey; // "CFBundleIdentifier"
extern const CFStringRef kCFBundleExecutableKey; // "CFBundleExecutable"

CFTypeID CFBundleGetTypeID(void);
// Reads Contents/Info.plist, whose root must be a dict. NULL when the folder or its Info.plist
// is missing or the Info.plist is not a readable property list. Creating a bundle for a folder
// already opened returns that same bundle, retained once more.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// NULL when no bundle created so far has that identifier; the first one created wins.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// Contents/Resources/[subDirName/]resourceName[.resourceType], or NULL when no such file exists.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// Loads Contents/MacOS/<CFBundleExecutable> (a shared object) on first use and finds an exported
// symbol in it; NULL when either fails.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
}
