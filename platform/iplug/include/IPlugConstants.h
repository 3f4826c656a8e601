#pragma once

namespace iplug {

// Where a parameter change came from.
enum EParamSource { kReset, kHost, kPresetRecall, kUI, kDelegate, kUnknown };

inline constexpr int kNoParameter = -1;
inline constexpr int kMaxParamTextLen = 31;    // names, labels, groups and display texts
inline constexpr int kMaxParamDisplayLen = 32; // the printed text of a value
inline constexpr int kMaxPluginNameLen = 128;  // plug-in, product and maker names

} // namespace iplug
