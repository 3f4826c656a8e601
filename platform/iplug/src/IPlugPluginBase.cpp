/*
 * Keeps a plug-in's parameters and presets and turns the parameter values into state bytes and
 * back. The state is the parameters in index order, eight little-endian bytes each, with no count
 * or header, so the reader must already know how many to expect. StateValuesAreFinite can check
 * data before UnserializeState changes anything. Presets are slots made at construction:
 * MakePreset fills them in order, SelectPreset finds one by name, and PruneUninitializedPresets
 * drops the empty ones, moving the current index with its preset or to 0 when its slot goes.
 */
#include "IPlugPluginBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace iplug {

namespace {

Config WithNamesCut(Config config) {
    // Only these three names are cut; bundleID and channelIOStr are kept whole.
    for (std::string* name : {&config.pluginName, &config.productName, &config.mfrName})
        if (name->size() > kMaxPluginNameLen)
            name->resize(kMaxPluginNameLen);
    return config;
}

// The little-endian double at pos, or nullopt where fewer than eight bytes are left.
std::optional<double> StateValueAt(std::span<const std::uint8_t> data, size_t pos) {
    // Checking pos before the remaining length keeps pos + 8 from overflowing.
    if (pos > data.size() || data.size() - pos < 8)
        return std::nullopt;
    std::uint64_t bits = 0;
    // The bytes are assembled lowest first, so the order is the same on any host byte order.
    for (int byte = 0; byte < 8; ++byte)
        bits |= std::uint64_t{data[pos + static_cast<size_t>(byte)]} << (8 * byte);
    return std::bit_cast<double>(bits);
}

size_t CountOf(int count, const char* what) {
    if (count < 0)
        throw std::invalid_argument(std::string("negative number of ") + what);
    return static_cast<size_t>(count);
}

} // namespace

IPluginBase::IPluginBase(const Config& config)
    : mConfig(WithNamesCut(config)), mParams(CountOf(config.nParams, "parameters")),
      mPresets(CountOf(config.nPresets, "presets")) {}

IParam* IPluginBase::GetParam(int paramIdx) {
    return paramIdx >= 0 && paramIdx < NParams() ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
    return paramIdx >= 0 && paramIdx < NParams() ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
}

void IPluginBase::OnParamReset(EParamSource source) {
    // Each parameter is reported to the plug-in and then to the editor side before the next index.
    for (int i = 0; i < NParams(); ++i) {
        OnParamChange(i, source);
        OnParamChangeUI(i, source);
    }
}

void IPluginBase::OnRestoreState() {
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromDelegate(i, mParams[static_cast<size_t>(i)].GetNormalized());
}

bool IPluginBase::SerializeState(std::vector<std::uint8_t>& data) const {
    for (const IParam& param : mParams) {
        // bit_cast keeps the exact bits: 1.0 has bits 0x3FF0000000000000 and is written 00 00 00
        // 00 00 00 F0 3F.
        const auto bits = std::bit_cast<std::uint64_t>(param.Value());
        for (int byte = 0; byte < 8; ++byte)
            data.push_back(static_cast<std::uint8_t>(bits >> (8 * byte)));
    }
    // The result is always true, and data is appended to rather than cleared, so this can follow
    // other state.
    return true;
}

int IPluginBase::UnserializeState(std::span<const std::uint8_t> data, int startPos) {
    if (startPos < 0)
        return -1;
    size_t pos = static_cast<size_t>(startPos);
    for (IParam& param : mParams) {
        const std::optional<double> value = StateValueAt(data, pos);
        // Parameters before this one already hold their new values; the caller sees only -1.
        if (!value)
            return -1;
        // Set constrains the value and ignores NaN, so a NaN in the data leaves that parameter as
        // it was.
        param.Set(*value);
        pos += 8;
    }
    return static_cast<int>(pos);
}

bool IPluginBase::StateValuesAreFinite(std::span<const std::uint8_t> data, int startPos) const {
    size_t pos = static_cast<size_t>(std::max(startPos, 0));
    for (size_t i = 0; i < mParams.size(); ++i, pos += 8) {
        const std::optional<double> value = StateValueAt(data, pos);
        if (!value)
            return true;
        if (!std::isfinite(*value))
            return false;
    }
    return true;
}

const char* IPluginBase::GetPresetName(int presetIdx) const {
    return presetIdx >= 0 && presetIdx < NPresets() ? mPresets[static_cast<size_t>(presetIdx)].mName.c_str()
                                                    : "";
}

bool IPluginBase::PresetIsInitialized(int presetIdx) const {
    return presetIdx >= 0 && presetIdx < NPresets() && mPresets[static_cast<size_t>(presetIdx)].mInitialized;
}

bool IPluginBase::MakePreset(const char* name) {
    for (IPreset& preset : mPresets) {
        if (!preset.mInitialized) {
            preset.mInitialized = true;
            // A null name gives an empty name, which SelectPreset never matches.
            preset.mName = name ? name : "";
            return true;
        }
    }
    return false;
}

bool IPluginBase::SelectPreset(const char* name) {
    if (!name || !*name)
        return false;
    for (int i = 0; i < NPresets(); ++i) {
        // When names repeat, the first initialised slot with that name wins.
        if (PresetIsInitialized(i) && mPresets[static_cast<size_t>(i)].mName == name) {
            mCurrentPresetIdx.store(i);
            return true;
        }
    }
    return false;
}

void IPluginBase::PruneUninitializedPresets() {
    int kept = 0;
    int current = 0; // the current preset's index once the others are gone, if it stays
    for (int i = 0; i < NPresets(); ++i) {
        if (PresetIsInitialized(i)) {
            // Slots [set, empty, set] with current 2 give current 1; if the current slot was never
            // initialised, current falls to 0.
            if (i == GetCurrentPresetIdx())
                current = kept;
            ++kept;
        }
    }
    // erase_if keeps the order of the remaining slots, so their new indices match the count made
    // above.
    std::erase_if(mPresets, [](const IPreset& preset) { return !preset.mInitialized; });
    mCurrentPresetIdx.store(current);
}

} // namespace iplug
