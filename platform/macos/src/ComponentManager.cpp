// Component Manager instances: a record holding the entry function and the instance storage.

#include "ComponentInstance.h"

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) {
    if (instance != nullptr)
        instance->storage = storage;
}

Handle GetComponentInstanceStorage(ComponentInstance instance) {
    return instance == nullptr ? nullptr : instance->storage;
}

// Argument 0 holds the instance. Null parameters, a null instance, or a record without an entry
// function (an Audio Component instance) give badComponentInstance.
ComponentResult CallComponentDispatch(ComponentParameters* params) {
    if (params == nullptr)
        return badComponentInstance;
    const auto instance = ComponentArgument<ComponentInstance>(params, 0);
    if (instance == nullptr || instance->entry == nullptr)
        return badComponentInstance;
    return instance->entry(params, instance->storage);
}

OSStatus OpenComponentWithEntry(ComponentRoutineProcPtr entry, ComponentInstance* outInstance) {
    if (entry == nullptr || outInstance == nullptr)
        return paramErr;
    *outInstance = nullptr;
    auto* instance = new ComponentInstanceRecord{nullptr, nullptr, entry, nullptr};
    // The open selector runs before the record is handed out, so the entry can register its
    // storage during it. On failure the record is deleted and *outInstance stays null.
    const ComponentResult result = CallComponent(instance, kComponentOpenSelect);
    if (result != noErr) {
        delete instance;
        return result;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus CloseComponent(ComponentInstance instance) {
    if (instance == nullptr || instance->entry == nullptr)
        return badComponentInstance;
    // The record is freed only when close returns noErr.
    const ComponentResult result = CallComponent(instance, kComponentCloseSelect);
    if (result == noErr) {
        delete instance; // a unit that refused to close still uses its record
    }
    return result;
}
