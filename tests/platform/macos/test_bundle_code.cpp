// The executable of the test bundle: a shared object loaded through CFBundleGetFunctionPointerForName.
// It links the platform library itself, as a plug-in bundle does, so what it sees of bundles is
// what the host sees.

#include <CoreFoundation/CoreFoundation.h>

extern "C" __attribute__((visibility("default"))) int TestBundleAnswer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) CFBundleRef TestBundleFindBundle(CFStringRef identifier) {
    return CFBundleGetBundleWithIdentifier(identifier);
}
