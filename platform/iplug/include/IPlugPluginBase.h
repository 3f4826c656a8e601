#pragma once

#include "IGraphicsEditorDelegate.h"
#include "IPlugConstants.h"
#include "IPlugParameter.h"
#include "IPlugStructs.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace iplug {

// What every plug-in has whatever API it is wrapped in: its identity, its host parameters and
// its preset slots, and the default state: the parameter values as little-endian doubles.
class IPluginBase : public igraphics::IGEditorDelegate {
  public:
    // nParams blank parameters, nPresets uninitialised preset slots; names cut to
    // kMaxPluginNameLen characters.
    explicit IPluginBase(const Config& config);
    ~IPluginBase() override = default;
    IPluginBase(const IPluginBase&) = delete;
    IPluginBase& operator=(const IPluginBase&) = delete;

    const Config& GetConfig() const { return mConfig; }
    const char* GetPluginName() const { return mConfig.pluginName.c_str(); }
    const char* GetMfrName() const { return mConfig.mfrName.c_str(); }
    int GetPluginVersion() const { return mConfig.vendorVersion; }
    int GetUniqueID() const { return mConfig.uniqueID; }
    int GetMfrID() const { return mConfig.mfrID; }

    int NParams() const override { return static_cast<int>(mParams.size()); }
    IParam* GetParam(int paramIdx) override; // nullptr for an index out of range
    const IParam* GetParam(int paramIdx) const override;

    // Reports every parameter as changed, in index order: OnParamChange, then the editor side.
    void OnParamReset(EParamSource source);
    // Sends every parameter's normalised value to the editor.
    void OnRestoreState() override;

    // Appends each parameter's value, in index order, as 8 little-endian bytes.
    virtual bool SerializeState(std::vector<std::uint8_t>& data) const;
    // Reads values from startPos on, in index order: each snapped and clamped as a host setting
    // is. Where the data runs out, that parameter and the ones after it keep their values.
    // Returns the position after the last value read, or -1 if the data ran out.
    virtual int UnserializeState(std::span<const std::uint8_t> data, int startPos);
    // Whether every value UnserializeState would take from the data is a finite number.
    bool StateValuesAreFinite(std::span<const std::uint8_t> data, int startPos) const;

    int NPresets() const { return static_cast<int>(mPresets.size()); }
    const char* GetPresetName(int presetIdx) const; // "" for an index out of range
    // Any thread: a host thread may select a preset while another saves the state.
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx.load(); }
    const char* GetCurrentPresetName() const { return GetPresetName(GetCurrentPresetIdx()); }
    bool PresetIsInitialized(int presetIdx) const;
    // Names the first uninitialised slot and marks it initialised; false when none is left.
    bool MakePreset(const char* name);
    // Makes the initialised preset of that name current; false (nothing changes) when there is
    // none or the name is empty.
    bool SelectPreset(const char* name);
    // Removes every slot that was never initialised.
    void PruneUninitializedPresets();

  private:
    struct IPreset {
        bool mInitialized = false;
        std::string mName;
    };

    Config mConfig;
    std::vector<IParam> mParams;
    std::vector<IPreset> mPresets;
    std::atomic<int> mCurrentPresetIdx{0}; // the slots and their names stay as they are after pruning
};

} // namespace iplug
