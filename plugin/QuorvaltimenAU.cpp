// The component's entry points: the Audio Component factory, the legacy Component Manager entry,
// and the Cocoa view factory that the unit names in kAudioUnitProperty_CocoaUI.

#include "IPlugAUCocoaViewFactory.h"
#include "Quorvaltimen.h"

#include <new>

namespace {

// One instance on the factory road: eight pointer-sized words, then the plug-in object.
struct InstanceBlock {
    AudioComponentPlugInInterface plugInInterface; // Open, Close, Lookup, reserved
    void* (*construct)(void* storage, AudioComponentInstance instance);
    void (*destruct)(void* storage);
    Quorvaltimen* constructed; // the object once Open has built it, so Close never tears down nothing
    void* unused;
};
static_assert(sizeof(InstanceBlock) == iplug::IPlugAU::kInstanceBlockHeaderBytes);
static_assert(alignof(Quorvaltimen) <= alignof(std::max_align_t));

void* storageOf(void* block) {
    return static_cast<char*>(block) + sizeof(InstanceBlock);
}

void* PlugInConstruct(void* storage, AudioComponentInstance) {
    return MakePlugInstance(storage);
}

void PlugInDestruct(void* storage) {
    static_cast<Quorvaltimen*>(storage)->~Quorvaltimen();
}

OSStatus PlugInOpen(void* self, AudioComponentInstance instance) {
    auto* block = static_cast<InstanceBlock*>(self);
    Quorvaltimen* plug = nullptr;
    try {
        plug = static_cast<Quorvaltimen*>(block->construct(storageOf(block), instance));
    } catch (const std::exception&) {
        return memFullErr;
    }
    plug->SetComponentInstance(instance);
    plug->PruneUninitializedPresets();
    plug->StartIdleTimer();
    block->constructed = plug;
    return noErr;
}

OSStatus PlugInClose(void* self) {
    auto* block = static_cast<InstanceBlock*>(self);
    if (block->constructed != nullptr) {
        if (const OSStatus refused = block->constructed->Close(); refused != noErr) {
            return refused; // the unit goes on as it was
        }
        block->destruct(storageOf(block));
    }
    ::operator delete(block);
    return noErr;
}

AudioComponentMethod PlugInLookup(SInt16 selector) {
    return iplug::IPlugAU::AUMethodLookup(selector);
}

} // namespace

iplug::IPlugAU* MakePlugInstance(void* storage) {
    const iplug::InstanceInfo info{"Quorvaltimen_View"};
    if (storage != nullptr) {
        return new (storage) Quorvaltimen(info);
    }
    return new Quorvaltimen(info); // freed again if the constructor throws
}

extern "C" {

__attribute__((visibility("default"))) AudioComponentPlugInInterface*
Quorvaltimen_Factory(const AudioComponentDescription* /*description*/) {
    void* memory = ::operator new(sizeof(InstanceBlock) + sizeof(Quorvaltimen), std::nothrow);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) InstanceBlock{
        {PlugInOpen, PlugInClose, PlugInLookup, nullptr}, PlugInConstruct, PlugInDestruct, nullptr, nullptr};
    return &block->plugInInterface;
}

__attribute__((visibility("default"))) ComponentResult Quorvaltimen_Entry(ComponentParameters* params,
                                                                          Handle storage) {
    return iplug::IPlugAU::IPlugAUEntry(params, storage);
}

// The view factory class "Quorvaltimen_View", resolved in the bundle by that name.
__attribute__((visibility("default"))) AUCocoaUIBase* Quorvaltimen_View() {
    static iplug::IPlugAUCocoaViewFactory factory(MakeQuorvaltimenConfig().pluginName);
    return &factory;
}

} // extern "C"
