#pragma once

// Inside of the Core Foundation stand-in: every CF value is an Object subclass. A reference handed
// out is the address of the Object base (reinterpret_cast to the opaque Ref type), so any Ref or
// CFTypeRef converts back to `const Object*` directly and from there, after its type ID is
// checked, to the subclass.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cf {

enum TypeID : CFTypeID {
    kStringType = 1,
    kNumberType,
    kBooleanType,
    kDataType,
    kArrayType,
    kDictionaryType,
    kURLType,
    kErrorType,
    kRunLoopType,
    kRunLoopTimerType,
    kBundleType,
    kDateType,
};

struct Object {
    Object(CFTypeID type, bool isImmortal) : typeID(type), immortal(isImmortal) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    const CFTypeID typeID;
    const bool immortal; // never freed; retain and release leave it alone
    mutable std::atomic<CFIndex> retainCount{1};
};

inline const Object* object(CFTypeRef ref) {
    return static_cast<const Object*>(ref);
}

// The subclass behind ref, or nullptr when ref is NULL or of another type.
template <typename T> T* as(CFTypeRef ref) {
    const Object* base = object(ref);
    if (base == nullptr || base->typeID != T::kTypeID)
        return nullptr;
    return static_cast<T*>(const_cast<Object*>(base));
}

// The CFTypeRef of an object: the address of its Object base.
inline CFTypeRef ref(const Object* base) {
    return base;
}

template <typename Ref> Ref toRef(const Object* base) {
    return reinterpret_cast<Ref>(const_cast<Object*>(base));
}

struct String final : Object {
    static constexpr CFTypeID kTypeID = kStringType;
    String(std::string text, bool isImmortal = false) : Object(kTypeID, isImmortal), utf8(std::move(text)) {}
    const std::string utf8;
};

struct Number final : Object {
    static constexpr CFTypeID kTypeID = kNumberType;
    explicit Number(SInt64 value) : Object(kTypeID, false), isFloat(false), integer(value) {}
    explicit Number(Float64 value) : Object(kTypeID, false), isFloat(true), real(value) {}
    const bool isFloat;
    const SInt64 integer = 0;
    const Float64 real = 0.0;
};

struct BooleanValue final : Object {
    static constexpr CFTypeID kTypeID = kBooleanType;
    explicit BooleanValue(bool v) : Object(kTypeID, true), value(v) {}
    const bool value;
};

struct Data final : Object {
    static constexpr CFTypeID kTypeID = kDataType;
    explicit Data(std::vector<UInt8> content) : Object(kTypeID, false), bytes(std::move(content)) {}
    const std::vector<UInt8> bytes;
};

struct Date final : Object {
    static constexpr CFTypeID kTypeID = kDateType;
    explicit Date(CFAbsoluteTime time) : Object(kTypeID, false), absoluteTime(time) {}
    const CFAbsoluteTime absoluteTime;
};

struct Array final : Object {
    static constexpr CFTypeID kTypeID = kArrayType;
    Array() : Object(kTypeID, false) {}
    ~Array() override;
    std::vector<CFTypeRef> values; // each retained
};

struct Dictionary final : Object {
    static constexpr CFTypeID kTypeID = kDictionaryType;
    Dictionary() : Object(kTypeID, false) {}
    ~Dictionary() override;
    void set(const String* key, CFTypeRef value);
    CFTypeRef find(std::string_view key) const;

    std::vector<std::pair<const String*, CFTypeRef>> entries; // insertion order, both retained
    std::unordered_map<std::string_view, size_t> indexByKey;  // views into the retained keys
};

struct URL final : Object {
    static constexpr CFTypeID kTypeID = kURLType;
    URL(std::string filePath, bool directory)
        : Object(kTypeID, false), path(std::move(filePath)), isDirectory(directory) {}
    const std::string path;
    const bool isDirectory;
};

struct Error final : Object {
    static constexpr CFTypeID kTypeID = kErrorType;
    Error(CFIndex errorCode, std::string text)
        : Object(kTypeID, false), code(errorCode), description(std::move(text)) {}
    const CFIndex code;
    const std::string description;
};

// Owned references from C++ values (callers release them).
CFStringRef makeString(std::string utf8);
CFErrorRef makeError(CFIndex code, std::string description);
bool isValidUtf8(std::string_view bytes);

// Releases a CF reference at scope end.
template <typename Ref> class Owned {
  public:
    explicit Owned(Ref ref = nullptr) : ref_(ref) {}
    Owned(Owned&& other) noexcept : ref_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Owned() { CFRelease(ref_); }
    void reset(Ref ref = nullptr) { CFRelease(std::exchange(ref_, ref)); }
    Ref get() const { return ref_; }
    Ref release() { return std::exchange(ref_, nullptr); }
    explicit operator bool() const { return ref_ != nullptr; }

  private:
    Ref ref_;
};

} // namespace cf
