// Dates: a point in time, held as CFAbsoluteTime.

#include "CFObject.h"

using namespace cf;

CFTypeID CFDateGetTypeID(void) {
    return kDateType;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    return toRef<CFDateRef>(new Date(at));
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    const Date* d = as<Date>(date);
    return d == nullptr ? 0 : d->absoluteTime;
}
