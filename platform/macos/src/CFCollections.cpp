// Data blocks, arrays and string-keyed dictionaries that keep their insertion order.

#include "CFObject.h"

namespace cf {

// Each value was retained on append, so one reference per slot is dropped.
Array::~Array() {
    for (CFTypeRef value : values)
        CFRelease(value);
}

// Both key and value were retained in set, so both are released.
Dictionary::~Dictionary() {
    for (const auto& [key, value] : entries) {
        CFRelease(value);
        CFRelease(ref(key));
    }
}

void Dictionary::set(const String* key, CFTypeRef value) {
    // The new value is retained before anything is released. Setting a key to the value it already
    // holds therefore never drops that value's count to zero midway.
    CFRetain(value);
    const auto found = indexByKey.find(key->utf8);
    if (found != indexByKey.end()) {
        // For an existing key, the stored key object is kept and only the value is swapped. The
        // old value's reference is dropped.
        CFRelease(std::exchange(entries[found->second].second, value));
        return;
    }
    CFRetain(ref(key));
    entries.emplace_back(key, value);
    // The index key is a view of the stored key's utf8, valid while the entry's retained key
    // lives. Its position is that of the pair just appended.
    indexByKey.emplace(key->utf8, entries.size() - 1);
}

CFTypeRef Dictionary::find(std::string_view key) const {
    const auto found = indexByKey.find(key);
    return found == indexByKey.end() ? nullptr : entries[found->second].second;
}

} // namespace cf

using namespace cf;

// The callback tables are zeroed and ignored by the creators below, which always retain.
const CFArrayCallBacks kCFTypeArrayCallBacks{0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

CFTypeID CFDataGetTypeID(void) {
    return kDataType;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // A negative length, or null bytes with a positive length, yields null. Null bytes with length
    // 0 give an empty block. The bytes are copied.
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return toRef<CFDataRef>(new Data(std::vector<UInt8>(bytes, bytes + length)));
}

CFIndex CFDataGetLength(CFDataRef data) {
    const Data* d = as<Data>(data);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    const Data* d = as<Data>(data);
    // An empty block reports a null pointer, not an address into storage.
    return d == nullptr || d->bytes.empty() ? nullptr : d->bytes.data();
}

CFTypeID CFArrayGetTypeID(void) {
    return kArrayType;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*) {
    auto* array = new Array();
    // A negative capacity is treated as 0.
    array->values.reserve(static_cast<size_t>(std::max<CFIndex>(capacity, 0)));
    return toRef<CFMutableArrayRef>(array);
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks) {
    if (count < 0 || (values == nullptr && count > 0))
        return nullptr;
    CFMutableArrayRef array = CFArrayCreateMutable(allocator, count, callBacks);
    // Null entries are skipped by CFArrayAppendValue, so the array can end up shorter than count.
    for (CFIndex i = 0; i < count; ++i)
        CFArrayAppendValue(array, values[i]);
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    const Array* a = as<Array>(array);
    return a == nullptr ? 0 : static_cast<CFIndex>(a->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const Array* a = as<Array>(array);
    if (a == nullptr || index < 0 || static_cast<size_t>(index) >= a->values.size())
        return nullptr;
    return a->values[static_cast<size_t>(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    Array* a = as<Array>(array);
    if (a == nullptr || value == nullptr)
        return;
    a->values.push_back(CFRetain(value));
}

CFTypeID CFDictionaryGetTypeID(void) {
    return kDictionaryType;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return toRef<CFMutableDictionaryRef>(new Dictionary());
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    const Dictionary* d = as<Dictionary>(dictionary);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->entries.size());
}

// Keys must be strings; any other key finds nothing. The result is not retained for the caller.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
    const Dictionary* d = as<Dictionary>(dictionary);
    const String* k = as<String>(key);
    return d == nullptr || k == nullptr ? nullptr : d->find(k->utf8);
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value) {
    const void* found = CFDictionaryGetValue(dictionary, key);
    // When the key is absent, *value is left as it was.
    if (found != nullptr && value != nullptr)
        *value = found;
    return found != nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
    Dictionary* d = as<Dictionary>(dictionary);
    const String* k = as<String>(key);
    // A null value is ignored, so no stored value is ever null, which lets find use null to mean
    // missing.
    if (d == nullptr || k == nullptr || value == nullptr)
        return;
    d->set(k, value);
}

// Both arrays must have room for CFDictionaryGetCount entries. They are filled in insertion order,
// without retains.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) {
    const Dictionary* d = as<Dictionary>(dictionary);
    if (d == nullptr)
        return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys != nullptr)
            keys[i] = toRef<CFStringRef>(d->entries[i].first);
        if (values != nullptr)
            values[i] = d->entries[i].second;
    }
}
