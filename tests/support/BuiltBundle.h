#pragma once

// Opens the bundle built at QV_BUNDLE_PATH once per program, as a host would, so that an in-process
// plug-in finds its resources by its bundle identifier. nullptr when there is no bundle there.

#include <CoreFoundation/CoreFoundation.h>

inline CFBundleRef registerBuiltBundle() {
    static CFBundleRef bundle = [] {
        CFStringRef path = CFStringCreateWithCString(nullptr, QV_BUNDLE_PATH, kCFStringEncodingUTF8);
        CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
        CFBundleRef created = CFBundleCreate(nullptr, url);
        CFRelease(url);
        CFRelease(path);
        return created;
    }();
    return bundle;
}
